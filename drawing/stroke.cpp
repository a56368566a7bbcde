/*
 * Paints freehand segments: LineWidth turns a pen into a width, SegmentReach bounds what a segment
 * may touch, PaintSegment draws one segment, and StrokeRule paints one move and advances the
 * pointer's last point.
 */
#include "drawing/stroke.h"

#include <QPainter>
#include <cmath>

int LineWidth(const StrokePen &pen) {
    if (pen.width <= 0)
        return 1;
    // Width 4 at pressure 0.1 rounds 0.4 to 0, raised to 1.
    return std::max(1, int(std::lround(pen.width * pen.pressure)));
}

QRect SegmentReach(QPoint from, QPoint to, int lineWidth) {
    // Half the width covers the round caps; for width 5 the margin is 4.
    const int margin = lineWidth / 2 + 2;
    return QRect(from, to).normalized().adjusted(-margin, -margin, margin, margin);
}

QPen SegmentPen(QRgb colour, int lineWidth) {
    return QPen(QColor(colour), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QRect PaintSegment(QImage &surface, QPoint from, QPoint to, QRgb colour, int lineWidth,
                   const QRegion *clip) {
    QPainter painter(&surface);
    // Source replaces pixels instead of blending, so painting a segment again gives the same
    // pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (clip)
        painter.setClipRegion(*clip);
    painter.setPen(SegmentPen(colour, lineWidth));
    painter.drawLine(from, to);
    return SegmentReach(from, to, lineWidth);
}

QRect StrokeRule(QImage &surface, QPoint &lastPoint, const std::optional<StrokePen> &pen,
                 QPoint position, const QRegion *clip) {
    QRect touched;
    if (pen)
        touched =
            PaintSegment(surface, lastPoint, position, pen->colour.rgb(), LineWidth(*pen), clip);
    lastPoint = position;
    return touched;
}
