#include "toolkit/image.h"

#include "capture/jpeg.h"

#include <QFile>
#include <QPainter>

namespace {

bool IsJpeg(const QByteArray &bytes) {
    return bytes.startsWith("\xff\xd8\xff");
}

} // namespace

Image::Image(QWidget *parent) : QWidget(parent) {
}

void Image::setPicture(const QString &path) {
    picture_ = path;
    pixmap_ = {};
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const QImage image = IsJpeg(bytes) ? DecodeJpeg(bytes) : QImage::fromData(bytes);
        pixmap_ = QPixmap::fromImage(image);
    }
    update();
}

void Image::paintEvent(QPaintEvent *) {
    if (pixmap_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap_);
}
