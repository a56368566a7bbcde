#include "toolkit/image.h"

#include <QPainter>

Image::Image(QWidget *parent) : QWidget(parent) {
}

void Image::SetLoader(Loader loader) {
    loader_ = loader;
    pixmap_ = {};
    loaded_ = false;
    update();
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
        pixmap_ = QPixmap::fromImage(loader_ ? loader_(picture_) : QImage(picture_));
    }
    return pixmap_;
}

void Image::paintEvent(QPaintEvent *) {
    if (Pixmap().isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap_);
}
