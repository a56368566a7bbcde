// A window that draws strokes: it covers every monitor, shows its surface picture (the frozen
// screen or the white board) with the strokes drawn into it, and routes the pointer as a
// captured window would. The surface has the display's device pixels and its pixel ratio: it is
// shown one to one, and strokes land in logical coordinates at device resolution. Its strip
// sits at the top right of the primary monitor.
//
// The mouse, the pen and every finger draw, each its own stroke from its own last point. Ctrl+Z
// takes back the last stroke to end, Ctrl+Shift+Z puts it back; Escape leaves the window as its
// leave button does.
#pragma once

#include "drawing/monitor_surface.h"
#include "drawing/pointer_strokes.h"
#include "drawing/stroke_history.h"
#include "strip/strip_window.h"

#include <QEvent>
#include <QEventPoint>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <optional>
#include <vector>

class QTabletEvent;
class QTimer;
class QTouchEvent;

class DrawingWindow : public StripWindow {
    Q_OBJECT

public:
    explicit DrawingWindow(QWidget *parent = nullptr);

    const QImage &Surface() const { return surface_.Image(); }
    // The mouse's last point, kept for the window's life: (0, 0) before its first move.
    QPoint MouseLastPoint() const { return pointers_.Last(PointerStrokes::kMouse); }

    // Takes back the last stroke to end; puts back the last one taken back.
    void Undo();
    void Redo();

    // A touch point with a contact wider than this (its larger diameter, in millimetres) is a
    // palm or the side of a hand, and draws nothing. Fingertips touch 7 to 15 mm wide; a palm
    // 30 mm and more.
    static constexpr qreal kPalmMillimetres = 25.0;
    // Whether a pen was near the screen (between its entering and leaving proximity) at this
    // time of the window system: an input event's timestamp.
    static bool PenNear(quint64 time);

protected:
    // The window's stroke handler: one call per mouse move that reaches the window itself.
    virtual void FormMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y) = 0;
    // Draws the mouse's move by the stroke rule, with this window's strip read afresh.
    void MouseStroke(Qt::MouseButtons buttons, QPoint position);
    // Escape: what the window's leave button does.
    virtual void LeaveByKey() = 0;

    // Starts a surface for every monitor as they are now: their device pixels, the ratio, and
    // the picture a subclass gives for them (NewArea).
    void StartSurface();
    // The picture of a new surface for this part of the display (device pixels), of its size,
    // before anything is drawn on it: the frozen screen, or white.
    virtual QImage NewArea(const QRect &onDisplay) = 0;
    // Whether NewArea takes its time now (the screen beneath the shown window): a monitor that
    // comes in shows black and takes no strokes until its picture comes, once the monitors have
    // not changed for a moment, and the window follows the monitors at once.
    virtual bool NewAreaLater() const { return false; }
    MonitorSurface &Monitors() { return surface_; }
    // Shows the whole surface again after it was cleared; the record of strokes starts over.
    void Invalidate();

    // Every monitor keeps what it showed and what was drawn on it; what newly appears comes from
    // NewArea.
    void ScreenChanged() override;
    // The monitors' bounding box.
    QRect MaximisedGeometry() const override;
    // The strip goes by the primary monitor.
    QRect AnchorArea() const override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    bool event(QEvent *event) override;

private:
    void Touch(QTouchEvent *event);
    // A press or release a finger's tap gives a strip control.
    struct Tap {
        PointerStrokes::Key key;
        QPointer<QWidget> control;
        QEvent::Type type;
        QPointF global;
    };
    // Gives the strip's controls the taps of one touch event, once its points have drawn. Each
    // tap may run a nested loop (a dialog, another mode): what it finds afterwards is read anew,
    // and once the taps were called off since the count `calledOff` was read, what is left of
    // them clicks nothing.
    void SendTaps(const std::vector<Tap> &taps, quint64 calledOff);
    // The fingers on the strip are lifted elsewhere (the touch was cancelled, the window hidden):
    // each control they hold lets go without a click.
    void CallOffTaps();
    // Sends a strip control the mouse's press or release at a point on the screen.
    static void TapControl(QWidget *control, QEvent::Type type, QPointF global);
    // Whether a touch point is a palm by its contact size.
    bool IsPalm(const QSizeF &diameters) const;
    // Paints the touched rectangle of the surface again on the window.
    void Touched(const QRect &touched);
    // Where strokes may land: null for anywhere; an empty region for nowhere.
    const QRegion *StrokeClip() const { return strokeClip_ ? &*strokeClip_ : nullptr; }
    // The record of strokes starts over the surface as it is now.
    void StartHistory();

    // NewArea, where a picture that cannot be read shows black: the window must follow the
    // display all the same.
    QImage NewAreaOrBlack(const QRect &onDisplay);
    // NewAreaOrBlack, or null where the picture comes later.
    QImage NewAreaOrLater(const QRect &onDisplay);
    // Gives the monitors whose picture was to come later their picture.
    void CompleteSurface();
    // The surface is new or changed with the monitors: where strokes may land, and, for a new
    // record of strokes, the record.
    void SurfaceChanged(bool newRecord = true);

    MonitorSurface surface_;
    DesktopArea desktop_; // what the surface was made for
    // Where strokes may land, in logical pixels: none, anywhere (the monitors cover the whole
    // box and every picture is in); empty, nowhere yet (every monitor's picture is to come).
    std::optional<QRegion> strokeClip_;
    // Brings the pictures that come later.
    QTimer *later_ = nullptr;
    // The left button went down on the window itself: it holds the mouse until release.
    bool leftCapture_ = false;
    // The pen's tip went down on the strip: the strip has the pen until the tip lifts.
    bool penOnStrip_ = false;
    // Fingers put down on the strip's controls while others draw, and the control each taps.
    QHash<PointerStrokes::Key, QPointer<QWidget>> stripTaps_;
    // Counts the times the taps were called off: a tap sent after a change of it is stale.
    quint64 tapsCalledOff_ = 0;
    StrokeHistory history_;
    MonitorSurface base_; // the surface without the strokes in the record
    PointerStrokes pointers_{history_};
};
