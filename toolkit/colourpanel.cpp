#include "toolkit/colourpanel.h"

#include "toolkit/bevel.h"

#include <QMouseEvent>
#include <QPainter>

Panel::Panel(QWidget *parent) : QFrame(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // The controls on a panel stand on its face colour, not on the window's: on the toolbar
    // window that is the see-through colour, from which the width box would draw its frame.
    QPalette own = palette();
    own.setColor(QPalette::Window, own.color(QPalette::Button));
    setPalette(own);
}

void Panel::mousePressEvent(QMouseEvent *event) {
    // A left press on the strip belongs to the strip until the button is released.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void Panel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    DrawBevel(painter, rect(), palette(), true);
}

ColourPanel::ColourPanel(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColourPanel::setColor(const QColor &color) {
    color_ = color.toRgb();
    update();
}

void ColourPanel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    DrawBevel(painter, rect(), palette(), false);
    DrawBevel(painter, rect().adjusted(1, 1, -1, -1), palette(), false);
    painter.fillRect(rect().adjusted(2, 2, -2, -2), color_);
}

void ColourPanel::mousePressEvent(QMouseEvent *event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->setAccepted(pressed_);
}

void ColourPanel::mouseReleaseEvent(QMouseEvent *event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        pressed_ = false;
    if (click)
        emit clicked();
}
