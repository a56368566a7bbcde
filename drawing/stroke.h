// The freehand stroke rule: every mouse move with the left or the right button held draws one
// straight segment from the window's last point, in that button's colour at the strip's width.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

class ToolStrip;

// Applies the rule to one move. Draws into the surface with the strip's current settings (read
// afresh, never cached) and moves the last point to the position, button or not. Returns the
// rectangle the segment touched, empty when nothing was drawn. A width box that does not hold a
// whole number is an error: nothing is drawn and the last point stays. With a clip (logical
// pixels) nothing is drawn outside it.
QRect StrokeRule(QImage &surface, QPoint &lastPoint, const ToolStrip &strip,
                 Qt::MouseButtons buttons, QPoint position, const QRegion *clip = nullptr);
