#include "drawing/drawing_window.h"

#include "drawing/stroke.h"
#include "toolkit/application.h"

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

void DrawingWindow::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    for (const QRect &r : event->region())
        painter.drawImage(r, surface_, r);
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
