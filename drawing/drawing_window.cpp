#include "drawing/drawing_window.h"

#include "base/error.h"
#include "drawing/stroke.h"
#include "platform/platform.h"
#include "strip/strip.h"
#include "toolkit/application.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScreen>
#include <QShortcut>
#include <QTabletEvent>
#include <QTouchEvent>

#include <utility>

namespace {
// Proximity comes to the application alone, not to a window: a filter on it follows the pen.
class PenProximity : public QObject {
public:
    using QObject::QObject;

    // Whether the pen was near at this time of the window system. On X11 the toolkit may hand
    // over the pen's leaving, which is no input event of its own, ahead of touches queued before
    // it: a touch made while the pen was near is judged by when it was made.
    bool NearAt(quint64 time) const {
        if (near_)
            return true;
        // The window system's clock is 32 bits of milliseconds, and wraps.
        const auto notBefore = [](quint64 a, quint64 b) { return qint32(quint32(a - b)) >= 0; };
        return left_ && notBefore(time, entered_) && !notBefore(time, leftAt_);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::TabletEnterProximity) {
            near_ = true;
            entered_ = static_cast<QInputEvent *>(event)->timestamp();
        } else if (event->type() == QEvent::TabletLeaveProximity) {
            // A pen first heard of as leaving was near for no time this program knows of.
            if (near_) {
                left_ = true;
                leftAt_ = static_cast<QInputEvent *>(event)->timestamp();
            }
            near_ = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool near_ = false;
    bool left_ = false; // the pen has left after it came: entered_ and leftAt_ hold
    quint64 entered_ = 0;
    quint64 leftAt_ = 0;
};

PenProximity *penProximity = nullptr;
} // namespace

DrawingWindow::DrawingWindow(PictureSource source, QWidget *parent)
    : StripWindow(parent), picture_(std::move(source), this) {
    // The keeper is a member, gone before the window's children are; as a child it is found
    // among the window's objects like the rest of it.
    // The surface covers every pixel: no background is painted under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    // Every finger comes as a point of its own, and the pen with its pressure, also hovering.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TabletTracking);
    if (!penProximity) {
        penProximity = new PenProximity(qApp);
        qApp->installEventFilter(penProximity);
    }
    const auto key = [this](QKeySequence keys, void (DrawingWindow::*action)()) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this,
                [this, action] { application::Guard([&] { (this->*action)(); }); });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Z), &DrawingWindow::Undo);
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &DrawingWindow::Redo);
    key(QKeySequence(Qt::Key_Escape), &DrawingWindow::Leave);
    connect(&picture_, &PictureKeeper::Changed, this, [this](const QRect &area) {
        if (area.isNull())
            update();
        else
            Repaint(area);
    });
    connect(&picture_, &PictureKeeper::RecordStarted, this, [this] { pointers_.EndAll(); });
    connect(&picture_, &PictureKeeper::MonitorsMoved, this, [this] { pointers_.LiftAll(); });
}

bool DrawingWindow::PenNear(quint64 time) {
    return penProximity && penProximity->NearAt(time);
}

std::optional<StrokePen> DrawingWindow::StripPen(const ToolStrip &strip, Qt::MouseButtons buttons,
                                                 qreal pressure) {
    const std::optional<QColor> colour = strip.ColourFor(buttons);
    if (!colour)
        return std::nullopt;
    return StrokePen{*colour, strip.WidthFromBox(), pressure};
}

void DrawingWindow::MouseStroke(Qt::MouseButtons buttons, QPoint position) {
    // The pen is read first: a width that cannot be read draws nothing and moves nothing.
    Draw(PointerStrokes::kMouse, StripPen(Strip(), buttons), position);
}

void DrawingWindow::Draw(PointerStrokes::Key key, const std::optional<StrokePen> &pen, QPoint to) {
    Repaint(pointers_.Move(key, picture_.Image(), pen, to, picture_.StrokeClip()));
}

void DrawingWindow::Repaint(const QRect &painted) {
    if (!painted.isEmpty())
        update(painted);
}

void DrawingWindow::Undo() {
    Repaint(picture_.Undo());
}

void DrawingWindow::Redo() {
    Repaint(picture_.Redo());
}

void DrawingWindow::Leave() {
    if (leave_)
        leave_();
}

void DrawingWindow::BeforeShown() {
    picture_.Start();
}

void DrawingWindow::ScreenChanged() {
    picture_.FollowMonitors();
}

QRect DrawingWindow::PlacedArea() const {
    return ThePlatform().Desktop().logical;
}

QRect DrawingWindow::AnchorArea() const {
    const DesktopArea desktop = picture_.Desktop();
    return desktop.primary.logical.translated(-desktop.logical.topLeft());
}

void DrawingWindow::paintEvent(QPaintEvent *) {
    // The painter is clipped to the region to repaint; at the surface's own ratio the picture
    // lands one to one on the window's device pixels, even at ratios such as 1.5 where a
    // logical rectangle does not start on a whole device pixel.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), picture_.Image());
}

void DrawingWindow::hideEvent(QHideEvent *event) {
    // Every showing starts from a new surface; a hidden window keeps no picture of the screen.
    // A hide by the window system (iconified) comes back without a new showing: keep it then.
    if (!event->spontaneous()) {
        picture_.Drop();
        // Fingers still down lift elsewhere: they start anew when the window shows again.
        pointers_.LiftAll();
        CallOffTaps();
    }
    StripWindow::hideEvent(event);
}

void DrawingWindow::mousePressEvent(QMouseEvent *event) {
    // Presses the strip's controls pass on land here too; only a left press on the window's
    // own area holds the mouse for the window.
    if (event->button() == Qt::LeftButton)
        leftCapture_ = childAt(event->position().toPoint()) == nullptr;
    event->accept();
}

void DrawingWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        leftCapture_ = false;
    if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton)))
        pointers_.EndStroke(PointerStrokes::kMouse);
    event->accept();
}

void DrawingWindow::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    const QPoint position = event->position().toPoint();
    // The hold ends with the left button, even when its release went to another window.
    if (!(event->buttons() & Qt::LeftButton))
        leftCapture_ = false;
    if (!leftCapture_) {
        // Without the capture a move reaches the window only over its own area: not over the
        // strip, not beyond the edge, and never during a left press that began on the strip.
        if (event->buttons() & Qt::LeftButton)
            return;
        if (!rect().contains(position) || childAt(position) != nullptr)
            return;
    }
    application::Guard([&] { FormMouseMove(this, event->buttons(), position.x(), position.y()); });
}

bool DrawingWindow::IsPalm(const QSizeF &diameters) const {
    const qreal widest = std::max(diameters.width(), diameters.height());
    if (widest <= 0)
        return false; // the device tells no contact size
    const qreal dotsPerInch = screen() ? screen()->physicalDotsPerInch() : 96.0;
    return widest * 25.4 / dotsPerInch > kPalmMillimetres;
}

bool DrawingWindow::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        Touch(static_cast<QTouchEvent *>(event));
        return true;
    default:
        return StripWindow::event(event);
    }
}

void DrawingWindow::Touch(QTouchEvent *event) {
    if (event->type() == QEvent::TouchCancel) {
        // Qt cancels the touch when the last finger lifts over a window blocked by a modal one
        // (a dialog a tap opened, another mode).
        pointers_.LiftAll();
        CallOffTaps();
        event->accept();
        return;
    }
    if (event->type() == QEvent::TouchBegin && pointers_.Fingers() == 0) {
        // A touch that begins on the strip alone works it as a tap of the mouse does: left
        // unaccepted, it comes to the strip's controls as mouse events.
        const QList<QEventPoint> &points = event->points();
        if (std::all_of(points.begin(), points.end(), [this](const QEventPoint &point) {
                return childAt(point.position().toPoint()) != nullptr;
            })) {
            event->ignore();
            return;
        }
    }
    event->accept();
    const qint64 device = event->pointingDevice() ? event->pointingDevice()->systemId() : 0;
    // Every point draws first; the taps on the strip come last, since a control's click may run
    // a nested loop, after which nothing read here holds.
    std::vector<Tap> taps;
    // An error box over a failed point runs a loop too.
    const quint64 calledOff = tapsCalledOff_;
    application::Guard([&] {
        for (const QEventPoint &point : event->points()) {
            const PointerStrokes::Key key = PointerStrokes::Finger(device, point.id());
            const QPoint at = point.position().toPoint();
            if (point.state() == QEventPoint::Pressed) {
                QWidget *control = childAt(at);
                pointers_.Land(key, at,
                               control == nullptr && !PenNear(event->timestamp()) &&
                                   !IsPalm(point.ellipseDiameters()));
                // A finger put down on the strip while others draw taps it as a mouse would.
                if (control) {
                    stripTaps_.insert(key, control);
                    taps.push_back(
                        {key, control, QEvent::MouseButtonPress, point.globalPosition()});
                }
                continue;
            }
            if (stripTaps_.contains(key)) {
                if (point.state() == QEventPoint::Released) {
                    taps.push_back({key, stripTaps_.take(key), QEvent::MouseButtonRelease,
                                    point.globalPosition()});
                    pointers_.Lift(key);
                }
                continue;
            }
            if (PenNear(event->timestamp()) || IsPalm(point.ellipseDiameters()))
                pointers_.Stop(key);
            if (point.state() == QEventPoint::Stationary)
                continue;
            if (at != pointers_.Last(key)) {
                // A finger draws as the mouse's left button does.
                Draw(key, StripPen(Strip(), Qt::LeftButton), at);
            }
            if (point.state() == QEventPoint::Released)
                pointers_.Lift(key);
        }
    });
    SendTaps(taps, calledOff);
}

void DrawingWindow::SendTaps(const std::vector<Tap> &taps, quint64 calledOff) {
    for (size_t i = 0; i < taps.size(); ++i) {
        // Read anew after every tap: the one before may have run a loop.
        const Tap tap = taps[i];
        QWidget *control = tap.control.data();
        if (!control)
            continue;
        if (tap.type == QEvent::MouseButtonPress) {
            // Called off meanwhile: the tap never began.
            if (tapsCalledOff_ == calledOff && stripTaps_.value(tap.key) == control)
                TapControl(control, QEvent::MouseButtonPress, tap.global);
        } else if (tapsCalledOff_ == calledOff) {
            TapControl(control, QEvent::MouseButtonRelease, tap.global);
        } else {
            // The control was pressed, but what its click would act on may be gone.
            TapControl(control, QEvent::MouseButtonRelease,
                       QPointF(control->mapToGlobal(QPoint(-1, -1))));
        }
    }
}

void DrawingWindow::CallOffTaps() {
    ++tapsCalledOff_;
    // Taken out whole first: a control's release runs no loop, but the table is no longer ours
    // to walk once anything is sent.
    const QList<QPointer<QWidget>> held = std::exchange(stripTaps_, {}).values();
    for (const QPointer<QWidget> &control : held) {
        // A release away from the control lets it go without a click (a button's face comes up,
        // the spinner stops stepping).
        if (control)
            TapControl(control, QEvent::MouseButtonRelease,
                       QPointF(control->mapToGlobal(QPoint(-1, -1))));
    }
}

void DrawingWindow::TapControl(QWidget *control, QEvent::Type type, QPointF global) {
    QMouseEvent mouse(type, control->mapFromGlobal(global), global, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(control, &mouse);
}

void DrawingWindow::tabletEvent(QTabletEvent *event) {
    const QPoint at = event->position().toPoint();
    const bool tip = event->buttons() & Qt::LeftButton;
    const bool tipDown = event->type() == QEvent::TabletPress && event->button() == Qt::LeftButton;
    const bool tipUp = event->type() == QEvent::TabletRelease && event->button() == Qt::LeftButton;
    // Over the strip, and while a tip that went down there is down, the pen works the strip's
    // controls as the mouse does: left unaccepted, its events come to them as mouse events.
    if (tipDown)
        penOnStrip_ = childAt(at) != nullptr;
    if (penOnStrip_ || (!tip && !tipUp && childAt(at) != nullptr)) {
        if (tipUp)
            penOnStrip_ = false;
        event->ignore();
        return;
    }
    event->accept();
    application::Guard([&] {
        std::optional<StrokePen> pen;
        // Only the tip on the screen draws, never a hovering pen, whatever its buttons; a press
        // starts the stroke where it is, as the mouse's does.
        // The tip draws as the left button does, with the side button as the right one alone.
        if (tip && !tipDown)
            pen = StripPen(Strip(),
                           (event->buttons() & Qt::RightButton) ? Qt::RightButton : Qt::LeftButton,
                           event->pressure());
        Draw(PointerStrokes::kPen, pen, at);
    });
}
