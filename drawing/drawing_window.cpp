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
    const QRect touched = StrokeRule(surface_, lastPoint, Strip(), buttons, position);
    if (!touched.isEmpty())
        update(touched);
}

namespace {

// A new surface's picture: of the area's size, or an error rather than a surface that does not
// cover the display.
QImage Checked(QImage picture, const QRect &area) {
    if (picture.size() != area.size())
        throw Error(picture.isNull() ? "Not enough memory for the drawing surface."
                                     : "The screen changed while it was being captured.");
    return picture;
}

} // namespace

void DrawingWindow::StartSurface() {
    const ScreenArea screen = ThePlatform().PrimaryScreen();
    QImage surface = Checked(NewArea(screen.device), screen.device);
    surface.setDevicePixelRatio(screen.ratio);
    surface_ = surface;
    surfaceArea_ = screen.device;
    update();
}

void DrawingWindow::ScreenChanged() {
    const ScreenArea screen = ThePlatform().PrimaryScreen();
    if (surface_.isNull() ||
        (screen.device == surfaceArea_ && screen.ratio == surface_.devicePixelRatio()))
        return;
    QImage surface;
    try {
        surface = Checked(NewArea(screen.device), screen.device);
    } catch (const Error &) {
        // The window must follow the display all the same: what cannot be read shows black.
        surface = Checked(QImage(screen.device.size(), QImage::Format_RGB32), screen.device);
        surface.fill(Qt::black);
    }
    {
        // Device pixel for device pixel, whatever the ratios.
        QImage old = surface_;
        old.setDevicePixelRatio(1);
        QPainter painter(&surface);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(surfaceArea_.topLeft() - screen.device.topLeft(), old);
    }
    surface.setDevicePixelRatio(screen.ratio);
    surface_ = surface;
    surfaceArea_ = screen.device;
    update();
}

void DrawingWindow::paintEvent(QPaintEvent *) {
    // The painter is clipped to the region to repaint; at the surface's own ratio the picture
    // lands one to one on the window's device pixels, even at ratios such as 1.5 where a
    // logical rectangle does not start on a whole device pixel.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), surface_);
}

void DrawingWindow::hideEvent(QHideEvent *event) {
    // Every showing starts from a new surface; a hidden window keeps no picture of the screen.
    // A hide by the window system (iconified) comes back without a new showing: keep it then.
    if (!event->spontaneous())
        surface_ = QImage();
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
