// The pointers that draw on a window, each with its own last point and its own stroke: the
// mouse, the pen, and every finger on a touch screen. A stroke is what one pointer draws from
// its first drawing move until it stops drawing (a button or the pen's tip released, a finger
// lifted); each is one stroke in the window's history.
#pragma once

#include "drawing/stroke.h"
#include "drawing/stroke_history.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <optional>

class PointerStrokes {
public:
    using Key = quint64;
    static constexpr Key kMouse = 0;
    static constexpr Key kPen = 1;
    // A finger: a touch point's id on its device.
    static Key Finger(qint64 device, int id) { return (quint64(device) << 32 | quint32(id)) + 2; }

    explicit PointerStrokes(StrokeHistory &history) : history_(history) {}

    // Where the pointer last was; (0, 0) before its first move.
    QPoint Last(Key key) const { return pointers_.value(key).last; }

    // A finger lands: its first segment starts here. One that lands where it must not draw (on
    // the strip, a palm, beside the pen) draws nothing until it lifts.
    void Land(Key key, QPoint at, bool draws);
    // The pointer draws nothing more until it lifts; its stroke ends.
    void Stop(Key key);

    // A move to the position: with a pen, and if the pointer draws, one segment from its last
    // point, clipped to `clip` (null: anywhere) and recorded in the history under its stroke;
    // with none, the stroke ends. A segment that would land wholly outside the clip (there a
    // monitor's picture is still to come) is neither painted nor recorded, and the stroke goes
    // on from there. The last point follows either way. Returns the rectangle the segment
    // touched.
    QRect Move(Key key, QImage &surface, const std::optional<StrokePen> &pen, QPoint to,
               const QRegion *clip);
    // The pointer stops drawing (its button or tip released): its stroke ends.
    void EndStroke(Key key);
    // A finger lifted: its stroke ends and it is forgotten.
    void Lift(Key key);
    // Every finger lifted; every stroke ends. The mouse and the pen keep their last points.
    void LiftAll();
    // Every stroke ends; the fingers down stay down, and the next move of each starts a stroke
    // from where it is.
    void EndAll();

    int Fingers() const;

private:
    struct Pointer {
        QPoint last;
        bool draws = true;
        int stroke = -1; // the stroke it is drawing, -1 for none
    };

    StrokeHistory &history_;
    QHash<Key, Pointer> pointers_;
};
