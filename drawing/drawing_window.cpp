#include "drawing/drawing_window.h"

#include "base/error.h"
#include "drawing/stroke.h"
#include "platform/platform.h"
#include "toolkit/application.h"

#include <QApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScreen>
#include <QShortcut>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>

#include <functional>
#include <memory>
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

// How long after a monitor came in its picture is taken, if the monitors have not changed
// meanwhile: a projector moved on Xvfb's RandR monitors takes four steps, up to 130 ms apart on a
// busy machine.
constexpr int kLaterMs = 250;
// The source, asked at most once for an area: the surface and the record's base take the same
// picture of what newly shows.
MonitorSurface::Source AskedOnce(std::function<QImage(const QRect &)> source) {
    struct Answer {
        bool asked = false;
        QRect area;
        QImage picture;
    };
    auto answer = std::make_shared<Answer>();
    return [answer, source = std::move(source)](const QRect &area) {
        if (!answer->asked || answer->area != area)
            *answer = Answer{true, area, source(area)};
        return answer->picture;
    };
}
} // namespace

DrawingWindow::DrawingWindow(QWidget *parent) : StripWindow(parent) {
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
    key(QKeySequence(Qt::Key_Escape), &DrawingWindow::LeaveByKey);
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setInterval(kLaterMs);
    connect(later_, &QTimer::timeout, this,
            [this] { application::Guard([this] { CompleteSurface(); }); });
}

bool DrawingWindow::PenNear(quint64 time) {
    return penProximity && penProximity->NearAt(time);
}

void DrawingWindow::MouseStroke(Qt::MouseButtons buttons, QPoint position) {
    // The pen is read first: a width that cannot be read draws nothing and moves nothing.
    const std::optional<StrokePen> pen = MousePen(Strip(), buttons);
    Touched(pointers_.Move(PointerStrokes::kMouse, surface_.Image(), pen, position, StrokeClip()));
}

void DrawingWindow::Touched(const QRect &touched) {
    if (!touched.isEmpty())
        update(touched);
}

void DrawingWindow::Undo() {
    QRect changed;
    if (history_.Undo(surface_.Image(), &changed))
        update(changed);
}

void DrawingWindow::Redo() {
    QRect changed;
    if (history_.Redo(surface_.Image(), &changed))
        update(changed);
}

void DrawingWindow::StartHistory() {
    // A finger down through a clear draws on from where it is, in the new record.
    pointers_.EndAll();
    history_.Drop();
    base_ = surface_;
    if (surface_.IsNull())
        return;
    history_.Start(&base_);
    // The record's own copy of the picture is made now, not on the first stroke.
    QTimer::singleShot(0, this, [this] { history_.Detach(); });
}

void DrawingWindow::Invalidate() {
    StartHistory();
    update();
}

void DrawingWindow::StartSurface() {
    desktop_ = ThePlatform().Desktop();
    surface_.Start(desktop_.monitors, desktop_.primary.ratio,
                   [this](const QRect &area) { return NewArea(area); });
    SurfaceChanged();
}

QImage DrawingWindow::NewAreaOrBlack(const QRect &onDisplay) {
    QImage picture;
    try {
        picture = NewArea(onDisplay);
    } catch (const Error &) {
    }
    if (picture.size() != onDisplay.size()) {
        picture = QImage(onDisplay.size(), QImage::Format_RGB32);
        picture.fill(Qt::black);
    }
    return picture;
}

QImage DrawingWindow::NewAreaOrLater(const QRect &onDisplay) {
    if (!NewAreaLater())
        return NewAreaOrBlack(onDisplay);
    later_->start();
    return {};
}

void DrawingWindow::CompleteSurface() {
    if (surface_.IsNull() || surface_.Pending().isEmpty())
        return;
    // The monitors changed again, and the window has yet to follow: it follows first.
    const DesktopArea desktop = ThePlatform().Desktop();
    if (desktop.monitors != desktop_.monitors || desktop.logical != desktop_.logical) {
        later_->start();
        return;
    }
    // Where the pictures come, in logical pixels.
    const qreal ratio = desktop_.primary.ratio;
    QRegion coming;
    for (const QRect &r : surface_.Pending())
        coming |= QRectF(QPointF(r.topLeft()) / ratio, QSizeF(r.size()) / ratio).toAlignedRect();
    const MonitorSurface::Source source =
        AskedOnce([this](const QRect &area) { return NewAreaOrBlack(area); });
    surface_.Complete(source);
    // What was black takes strokes now. The record takes the pictures too, unless a stroke it
    // holds reached where they come: that part was kept out of the stroke, and painting it
    // again would not; the record then starts over the whole picture.
    const bool follow = history_.IsStarted() && !history_.Reaches(coming);
    if (follow)
        base_.Complete(source);
    SurfaceChanged(!follow);
}

void DrawingWindow::ScreenChanged() {
    if (surface_.IsNull())
        return;
    const DesktopArea desktop = ThePlatform().Desktop();
    if (desktop.monitors == desktop_.monitors && desktop.primary.ratio == desktop_.primary.ratio &&
        desktop.primary.device == desktop_.primary.device && desktop.logical == desktop_.logical)
        return;
    const bool sameRatio = desktop.primary.ratio == desktop_.primary.ratio;
    desktop_ = desktop;
    // On the writing window the picture of what newly shows comes later, once the monitors
    // have settled.
    const MonitorSurface::Source source =
        AskedOnce([this](const QRect &area) { return NewAreaOrLater(area); });
    surface_.Change(desktop.monitors, desktop.primary.ratio, source);
    // The record follows every monitor as the surface does; at another ratio its segments
    // would no longer land on the same pixels, and it starts anew.
    const bool follow = sameRatio && history_.IsStarted();
    if (follow)
        base_.Change(desktop.monitors, desktop.primary.ratio, source);
    SurfaceChanged(!follow);
    if (follow) {
        history_.Relayout(surface_.Image());
        // Fingers down go on once lifted and put down again.
        pointers_.LiftAll();
    }
}

void DrawingWindow::SurfaceChanged(bool newRecord) {
    strokeClip_.reset();
    if (!surface_.CoversBounds()) {
        // The shown parts in logical pixels; at ratio 1 exactly the monitors. None shown (every
        // monitor new, its picture to come): nowhere, not anywhere.
        strokeClip_.emplace();
        const qreal ratio = desktop_.primary.ratio;
        for (const QRect &r : surface_.Shown()) {
            const QPoint topLeft = (QPointF(r.topLeft()) / ratio).toPoint();
            const QPoint end = (QPointF(r.bottomRight() + QPoint(1, 1)) / ratio).toPoint();
            *strokeClip_ |= QRect(topLeft, end - QPoint(1, 1));
        }
    }
    if (newRecord)
        StartHistory();
    update();
}

QRect DrawingWindow::MaximisedGeometry() const {
    return ThePlatform().Desktop().logical;
}

QRect DrawingWindow::AnchorArea() const {
    const DesktopArea desktop = surface_.IsNull() ? ThePlatform().Desktop() : desktop_;
    return desktop.primary.logical.translated(-desktop.logical.topLeft());
}

void DrawingWindow::paintEvent(QPaintEvent *) {
    // The painter is clipped to the region to repaint; at the surface's own ratio the picture
    // lands one to one on the window's device pixels, even at ratios such as 1.5 where a
    // logical rectangle does not start on a whole device pixel.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), surface_.Image());
}

void DrawingWindow::hideEvent(QHideEvent *event) {
    // Every showing starts from a new surface; a hidden window keeps no picture of the screen.
    // A hide by the window system (iconified) comes back without a new showing: keep it then.
    if (!event->spontaneous()) {
        surface_.Drop();
        StartHistory();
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
                Touched(pointers_.Move(key, surface_.Image(), MousePen(Strip(), Qt::LeftButton), at,
                                       StrokeClip()));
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
        if (tip && !tipDown)
            pen = StrokePen{(event->buttons() & Qt::RightButton) ? Strip().RightColour()
                                                                 : Strip().LeftColour(),
                            Strip().WidthFromBox(), event->pressure()};
        Touched(pointers_.Move(PointerStrokes::kPen, surface_.Image(), pen, at, StrokeClip()));
    });
}
