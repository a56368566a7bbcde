/*
 * Draws a flat button face and a two-pixel bevel whose light and dark edges swap while the button
 * is down, then the picture centred on it and nudged one pixel down-right while down. setPicture
 * turns the picture's key colour into transparency once, when it is set, so painting only draws
 * the stored pixmap.
 */
#include "toolkit/speedbutton.h"

#include "toolkit/bevel.h"

#include <QBitmap>
#include <QPainter>

SpeedButton::SpeedButton(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    // paintEvent fills the whole rectangle first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpeedButton::setPicture(const QPixmap &picture) {
    QImage image = picture.toImage();
    if (!image.isNull()) {
        // The key colour is read before the conversion, from the picture as given.
        const QRgb transparent = image.pixel(0, image.height() - 1);
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if (line[x] == transparent)
                    line[x] = 0;
        }
    }
    picture_ = QPixmap::fromImage(image);
    update();
}

void SpeedButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPalette &pal = palette();
    const QRect r = rect();
    painter.fillRect(r, pal.color(QPalette::Button));
    const bool down = isDown();
    // Two-pixel edge, as a pushed or raised button face.
    if (down) {
        DrawFrame(painter, r, pal.color(QPalette::Shadow), pal.color(QPalette::Light));
        DrawFrame(painter, r.adjusted(1, 1, -1, -1), pal.color(QPalette::Dark),
                  pal.color(QPalette::Midlight));
    } else {
        DrawFrame(painter, r, pal.color(QPalette::Light), pal.color(QPalette::Shadow));
        DrawFrame(painter, r.adjusted(1, 1, -1, -1), pal.color(QPalette::Midlight),
                  pal.color(QPalette::Dark));
    }
    if (!picture_.isNull()) {
        // For a 23 by 22 button and a 16 by 16 picture, integer halves put it at (3, 3).
        QPoint at((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
        if (down)
            at += QPoint(1, 1);
        painter.drawPixmap(at, picture_);
    }
}
