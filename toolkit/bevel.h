// Win-style one-pixel bevels, drawn in the palette's highlight and shadow colours.
#pragma once

#include <QPalette>
#include <QRect>

class QPainter;

// Draws a one-pixel frame along the inside of rect: raised has the light edge top and left.
void DrawBevel(QPainter &painter, const QRect &rect, const QPalette &palette, bool raised);
// Draws one-pixel frame with explicit colours.
void DrawFrame(QPainter &painter, const QRect &rect, const QColor &topLeft,
               const QColor &bottomRight);
