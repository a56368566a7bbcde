// A window that draws strokes: it covers every monitor, shows its picture (the frozen screen or
// the white board, kept by its PictureKeeper) with the strokes drawn into it, and routes input to
// strokes: the mouse as a captured window would, the pen, every finger, palms and the pen's
// nearness, and the taps of fingers and the pen on its strip. The picture has the display's device
// pixels and its pixel ratio: it is shown one to one, and strokes land in logical coordinates at
// device resolution. Its strip sits at the top right of the primary monitor.
//
// The mouse, the pen and every finger draw, each its own stroke from its own last point. Ctrl+Z
// takes back the last stroke to end, Ctrl+Shift+Z puts it back; Escape leaves the window as its
// leave button does.
#pragma once

#include "drawing/picture_keeper.h"
#include "drawing/pointer_strokes.h"
#include "strip/strip_window.h"

#include <QEvent>
#include <QEventPoint>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class QTabletEvent;
class QTouchEvent;

class DrawingWindow : public StripWindow {
    Q_OBJECT

public:
    explicit DrawingWindow(PictureSource source, QWidget *parent = nullptr);

    const QImage &Surface() const { return picture_.Image(); }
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

    // The pen for the buttons held, with the strip's width read afresh: the strip's colour for
    // them (ToolStrip::ColourFor), none where they draw nothing. A width box that does not hold a
    // whole number is an error.
    static std::optional<StrokePen> StripPen(const ToolStrip &strip, Qt::MouseButtons buttons,
                                             qreal pressure = 1.0);

protected:
    // The window's stroke handler: one call per mouse move that reaches the window itself.
    virtual void FormMouseMove(QObject *Sender, Qt::MouseButtons Shift, int X, int Y) = 0;
    // Draws the mouse's move by the stroke rule, with this window's strip read afresh.
    void MouseStroke(Qt::MouseButtons buttons, QPoint position);
    // Escape does this: what the window's leave button does.
    void LeaveOnEscape(std::function<void()> leave) { leave_ = std::move(leave); }
    PictureKeeper &Picture() { return picture_; }

    // Every showing starts from a new picture of every monitor as they are now.
    void BeforeShown() override;
    // Every monitor keeps what it showed and what was drawn on it; what newly appears comes from
    // the picture source.
    void ScreenChanged() override;
    // The monitors' bounding box.
    QRect PlacedArea() const override;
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
    // Escape: what the window's leave button does.
    void Leave();
    // One pointer's move: drawn into the picture by the stroke rule, and shown.
    void Draw(PointerStrokes::Key key, const std::optional<StrokePen> &pen, QPoint to);
    // Shows this part of the picture again on the window (logical pixels).
    void Repaint(const QRect &painted);

    PictureKeeper picture_;
    std::function<void()> leave_;
    // The left button went down on the window itself: it holds the mouse until release.
    bool leftCapture_ = false;
    // The pen's tip went down on the strip: the strip has the pen until the tip lifts.
    bool penOnStrip_ = false;
    // Fingers put down on the strip's controls while others draw, and the control each taps.
    QHash<PointerStrokes::Key, QPointer<QWidget>> stripTaps_;
    // Counts the times the taps were called off: a tap sent after a change of it is stale.
    quint64 tapsCalledOff_ = 0;
    PointerStrokes pointers_{picture_.History()};
};
