#include "toolkit/image.h"

#include "capture/jpeg.h"

#include <QPainter>

Image::Image(QWidget *parent) : QWidget(parent) {
}

void Image::setPicture(const QString &path) {
    picture_ = path;
    pixmap_ = {};
    loaded_ = false;
    update();
}

const QPixmap &Image::Pixmap() const {
    // Decoded when first needed: a window that is never opened costs nothing at start-up.
    if (!loaded_) {
        loaded_ = true;
        pixmap_ = QPixmap::fromImage(LoadPicture(picture_));
    }
    return pixmap_;
}

void Image::paintEvent(QPaintEvent *) {
    if (Pixmap().isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap_);
}
