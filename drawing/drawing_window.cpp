#include "drawing/drawing_window.h"

#include "drawing/stroke.h"
#include "platform/platform.h"
#include "toolkit/application.h"
#include "toolkit/error.h"

#include <QMouseEvent>
#include <QPainter>

DrawingWindow::DrawingWindow(QWidget *parent) : StripWindow(parent) {
    // The surface covers every pixel: no background is painted under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void DrawingWindow::Stroke(QPoint &lastPoint, Qt::MouseButtons buttons, QPoint position) {
    const QRect touched = StrokeRule(surface_.Image(), lastPoint, Strip(), buttons, position,
                                     strokeClip_.isEmpty() ? nullptr : &strokeClip_);
    if (!touched.isEmpty())
        update(touched);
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

void DrawingWindow::ScreenChanged() {
    if (surface_.IsNull())
        return;
    const DesktopArea desktop = ThePlatform().Desktop();
    if (desktop.monitors == desktop_.monitors && desktop.primary.ratio == desktop_.primary.ratio &&
        desktop.logical == desktop_.logical)
        return;
    desktop_ = desktop;
    surface_.Change(desktop.monitors, desktop.primary.ratio,
                    [this](const QRect &area) { return NewAreaOrBlack(area); });
    SurfaceChanged();
}

void DrawingWindow::SurfaceChanged() {
    strokeClip_ = QRegion();
    if (!surface_.CoversBounds()) {
        // The shown parts in logical pixels; at ratio 1 exactly the monitors.
        const qreal ratio = desktop_.primary.ratio;
        for (const QRect &r : surface_.Shown()) {
            const QPoint topLeft = (QPointF(r.topLeft()) / ratio).toPoint();
            const QPoint end = (QPointF(r.bottomRight() + QPoint(1, 1)) / ratio).toPoint();
            strokeClip_ |= QRect(topLeft, end - QPoint(1, 1));
        }
    }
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
    if (!event->spontaneous())
        surface_.Drop();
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
