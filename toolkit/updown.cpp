/*
 * Holds a clamped position that changes by a click on the upper or lower half, by a held button
 * after a pause, or by Up and Down typed into the associated edit box through an event filter.
 * Every change goes through setPosition, which clamps, writes the number into the box and
 * repaints, so all three paths behave alike.
 */
#include "toolkit/updown.h"

#include "toolkit/bevel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPolygon>

namespace {
// The platform's key-repeat feel for a held arrow: a pause, then steady steps of one.
constexpr int kFirstRepeatMs = 400;
constexpr int kRepeatMs = 100;
} // namespace

UpDown::UpDown(QWidget *parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&repeat_, &QTimer::timeout, this, &UpDown::Repeat);
}

void UpDown::setPosition(int position) {
    // Expects min_ not above max_. setMin and setMax do not clamp the current position again. At
    // max 100, StepUp asks for 101 and stays at 100.
    position_ = std::clamp(position, min_, max_);
    if (edit_)
        edit_->setText(QString::number(position_));
    update();
}

QString UpDown::associate() const {
    return edit_ ? edit_->objectName() : QString();
}

void UpDown::setAssociate(const QString &name) {
    // The previous box stops stepping the spinner.
    if (edit_)
        edit_->removeEventFilter(this);
    // Without a parent or a match, edit_ stays null and associate() returns an empty name.
    edit_ = parentWidget() ? parentWidget()->findChild<QLineEdit *>(name) : nullptr;
    if (edit_) {
        edit_->installEventFilter(this);
        edit_->setText(QString::number(position_));
    }
}

bool UpDown::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            key == Qt::Key_Up ? StepUp() : StepDown();
            // Consumed, so the box never sees the arrow keys.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDown::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // For a height of 22, y below 11 is the up arrow.
    held_ = event->position().y() < height() / 2 ? Arrow::Up : Arrow::Down;
    // One step at once, then the first repeat after the pause. Repeat switches the timer to the
    // steady interval.
    Repeat();
    repeat_.start(kFirstRepeatMs);
}

void UpDown::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    held_ = Arrow::None;
    repeat_.stop();
    // Redraws both halves raised.
    update();
}

void UpDown::Repeat() {
    if (held_ == Arrow::Up)
        StepUp();
    else if (held_ == Arrow::Down)
        StepDown();
    repeat_.setInterval(kRepeatMs);
}

void UpDown::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPalette &pal = palette();
    const int half = height() / 2;
    const QRect up(0, 0, width(), half);
    // The lower half takes the odd row. A height of 21 gives 10 rows up and 11 down.
    const QRect down(0, half, width(), height() - half);
    for (const auto &[r, arrow] : {std::pair{up, Arrow::Up}, std::pair{down, Arrow::Down}}) {
        painter.fillRect(r, pal.color(QPalette::Button));
        const bool pressed = held_ == arrow;
        DrawFrame(painter, r, pressed ? pal.color(QPalette::Dark) : pal.color(QPalette::Light),
                  pressed ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow));
        // The pressed arrow shifts one pixel, as a pushed face does.
        const QPoint c = r.center() + (pressed ? QPoint(1, 1) : QPoint(0, 0));
        QPolygon triangle;
        if (arrow == Arrow::Up)
            triangle << QPoint(c.x() - 3, c.y() + 1) << QPoint(c.x() + 3, c.y() + 1)
                     << QPoint(c.x(), c.y() - 2);
        else
            triangle << QPoint(c.x() - 3, c.y() - 1) << QPoint(c.x() + 3, c.y() - 1)
                     << QPoint(c.x(), c.y() + 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pal.color(QPalette::ButtonText));
        painter.drawPolygon(triangle);
    }
}
