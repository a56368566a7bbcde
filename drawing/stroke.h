// The freehand stroke rule: every move of a pointer that draws is one straight segment from that
// pointer's last point, with the pen it draws with at that moment.
#pragma once

#include <QColor>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <optional>

// What one segment is drawn with: a colour, the strip's width and the pressure at the
// segment's end (1 for the mouse and fingers).
struct StrokePen {
    QColor colour;
    int width = 1;
    qreal pressure = 1.0;
};

// The line's width in logical pixels: the width times the pressure, rounded, never under 1.
// Width 0 is the one-pixel hairline whatever the pressure.
int LineWidth(const StrokePen &pen);

// The rectangle a segment painted with this line width may touch.
QRect SegmentReach(QPoint from, QPoint to, int lineWidth);

// The pen a segment is painted with: round ends and joins make a chain of segments read as one
// stroke. A painter that paints segments has the Source composition mode.
QPen SegmentPen(QRgb colour, int lineWidth);

// One segment as the rule paints it; also how a segment is painted again. Returns the
// rectangle it may have touched (SegmentReach).
QRect PaintSegment(QImage &surface, QPoint from, QPoint to, QRgb colour, int lineWidth,
                   const QRegion *clip = nullptr);

// Applies the rule to one move: with a pen, draws a segment into the surface from the last
// point to the position; with none, draws nothing. Either way the last point moves to the
// position. Returns the rectangle the segment touched, empty when nothing was drawn. With a
// clip (logical pixels) nothing is drawn outside it.
QRect StrokeRule(QImage &surface, QPoint &lastPoint, const std::optional<StrokePen> &pen,
                 QPoint position, const QRegion *clip = nullptr);
