#include "toolkit/linklabel.h"

#include "toolkit/application.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

LinkLabel::LinkLabel(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Whatever is beneath shows around the letters.
    setAutoFillBackground(false);
}

void LinkLabel::setText(const QString &text) {
    text_ = text;
    FitToText();
    update();
}

void LinkLabel::setHoverColor(const QColor &color) {
    hoverColor_ = color;
    if (hovered_)
        update();
}

void LinkLabel::setCellHeight(int pixels) {
    cellHeight_ = qMax(0, pixels);
    ApplyCellHeight();
}

void LinkLabel::setAutoSize(bool on) {
    autoSize_ = on;
    FitToText();
}

QSize LinkLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

void LinkLabel::ApplyCellHeight() {
    if (cellHeight_ <= 0 || applyingFont_ || !measured_)
        return;
    // The largest pixel size whose line still fits the cell; fonts differ in how much room
    // they keep above and below the letters.
    QFont f = font();
    int size = cellHeight_;
    for (; size > 1; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).height() <= cellHeight_)
            break;
    }
    f.setPixelSize(size);
    applyingFont_ = true;
    setFont(f);
    applyingFont_ = false;
    FitToText();
    update();
}

void LinkLabel::FitToText() {
    if (autoSize_ && measured_)
        resize(sizeHint());
}

bool LinkLabel::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show && !measured_) {
        measured_ = true;
        if (cellHeight_ > 0)
            ApplyCellHeight();
        else
            FitToText();
    }
    return handled;
}

void LinkLabel::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && !applyingFont_) {
        // A font set later (from a window definition or a parent) keeps the cell height.
        if (cellHeight_ > 0)
            ApplyCellHeight();
        else
            FitToText();
    }
}

void LinkLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(hovered_ ? hoverColor_ : palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}

void LinkLabel::SetHovered(bool hovered) {
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    update();
}

void LinkLabel::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    SetHovered(true);
}

void LinkLabel::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    SetHovered(false);
}

void LinkLabel::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Shown again later, the label starts plain: the pointer is wherever it is by then.
    SetHovered(false);
    pressed_ = false;
}

void LinkLabel::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool click = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (!click)
        return;
    // Taken before the click's handlers run: any of them may run a loop of its own.
    const QUrl url = url_;
    application::Guard([this, &url] {
        emit clicked();
        // The desktop starts the browser on its own; without one nothing happens and nothing
        // waits for it.
        if (url.isValid())
            QDesktopServices::openUrl(url);
    });
}
