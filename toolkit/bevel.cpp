/*
 * Draws one-pixel frames inside a rectangle: DrawFrame paints its edges in two colours; DrawBevel
 * passes the palette's light and dark, swapped when sunken.
 */
#include "toolkit/bevel.h"

#include <QPainter>

void DrawFrame(QPainter &painter, const QRect &r, const QColor &topLeft,
               const QColor &bottomRight) {
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // Top and left stop one pixel short, so both end corners take the bottom-right colour.
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

void DrawBevel(QPainter &painter, const QRect &rect, const QPalette &palette, bool raised) {
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    if (raised)
        DrawFrame(painter, rect, light, dark);
    else
        DrawFrame(painter, rect, dark, light);
}
