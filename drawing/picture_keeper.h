// The picture a drawing window shows and keeps in step with the monitors: the surface (the frozen
// screen or the white board, with the strokes drawn into it), the record of strokes behind Ctrl+Z
// with what it keeps of the picture they were drawn on, and the pictures still to come of
// monitors new to it. The window that owns it gives it its picture source and routes the
// pointers' strokes into it.
//
// Memory: the surface, one picture of the monitors' bounding box; the record keeps of the
// picture beneath the strokes only the tiles they reached (nothing on the whiteboard), and a
// whole copy only once the monitors change or a stroke leaves the record.
#pragma once

#include "drawing/monitor_surface.h"
#include "drawing/stroke_history.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <functional>
#include <optional>

class QTimer;

// Where the pictures of a drawing window come from.
struct PictureSource {
    // The picture of this part of the display (device pixels), of its size, before anything is
    // drawn on it: the frozen screen, or white. May throw.
    std::function<QImage(const QRect &onDisplay)> picture;
    // Whether a picture asked for now takes its time (the screen beneath the shown window): a
    // monitor that comes in shows black and takes no strokes until its picture comes, once the
    // monitors have not changed for a moment. Empty: never.
    std::function<bool()> later;
    // The one colour every picture is (the whiteboard's), if so: the record of strokes then keeps
    // no copy of the picture its strokes were drawn on, and paints that colour again instead.
    // Empty: pictures of their own.
    std::function<QColor()> plain;
};

class PictureKeeper : public QObject {
    Q_OBJECT

public:
    explicit PictureKeeper(PictureSource source, QObject *parent = nullptr);

    // A picture for every monitor as they are now, from the source; the record starts over it.
    void Start();
    // Forgets the picture and the record: a hidden window keeps no picture of the screen.
    void Drop();
    // Every monitor takes the colour; the record starts over.
    void Fill(const QColor &colour);
    // Follows the monitors as the display has them now: every monitor keeps what it showed and
    // what was drawn on it; what newly appears comes from the source.
    void FollowMonitors();

    bool IsNull() const { return surface_.IsNull(); }
    // The surface strokes are drawn into, in logical pixels at the display's pixel ratio.
    QImage &Image() { return surface_.Image(); }
    const QImage &Image() const { return surface_.Image(); }
    // Where strokes may land: null for anywhere; an empty region for nowhere.
    const QRegion *StrokeClip() const { return strokeClip_ ? &*strokeClip_ : nullptr; }
    StrokeHistory &History() { return history_; }
    // What the picture was made for; the display as it is now while there is none.
    DesktopArea Desktop() const;

    // Takes back the last stroke to end; puts back the last one taken back. Returns where the
    // picture changed (logical pixels), empty for nowhere.
    QRect Undo();
    QRect Redo();

signals:
    // The picture changed here (logical pixels); a null rectangle for all of it.
    void Changed(const QRect &area);
    // A new record started: the strokes under way end, and go on in it.
    void RecordStarted();
    // The monitors moved under the strokes of the record: pointers down lift.
    void MonitorsMoved();

private:
    // The source's picture, or black where it cannot be read: the window must follow the display
    // all the same.
    QImage PictureOrBlack(const QRect &onDisplay);
    // PictureOrBlack, or null where the picture comes later.
    QImage PictureOrLater(const QRect &onDisplay);
    // Gives the monitors whose picture was to come later their picture.
    void CompleteSurface();
    // The surface is new or changed with the monitors: where strokes may land, and, for a new
    // record of strokes, the record.
    void SurfaceChanged(bool newRecord = true);
    // The record of strokes starts over the surface as it is now.
    void StartHistory();

    PictureSource source_;
    MonitorSurface surface_;
    DesktopArea desktop_; // what the surface was made for
    // Where strokes may land, in logical pixels: none, anywhere (the monitors cover the whole
    // box and every picture is in); empty, nowhere yet (every monitor's picture is to come).
    std::optional<QRegion> strokeClip_;
    // Brings the pictures that come later.
    QTimer *later_ = nullptr;
    StrokeHistory history_;
    MonitorSurface base_; // the surface without the strokes in the record
};
