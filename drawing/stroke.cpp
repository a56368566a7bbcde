#include "drawing/stroke.h"

#include "strip/strip.h"

#include <QPainter>

QRect StrokeRule(QImage &surface, QPoint &lastPoint, const ToolStrip &strip,
                 Qt::MouseButtons buttons, QPoint position, const QRegion *clip) {
    QRect touched;
    if (buttons & (Qt::LeftButton | Qt::RightButton)) {
        const int width = strip.WidthFromBox();
        const QColor colour = (buttons & Qt::LeftButton) ? strip.LeftColour() : strip.RightColour();
        // Width 0 is a one-pixel line, as width 1; round ends and joins make a chain of
        // segments read as one stroke.
        const int penWidth = std::max(width, 1);
        QPainter painter(&surface);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (clip)
            painter.setClipRegion(*clip);
        painter.setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(lastPoint, position);
        const int margin = penWidth / 2 + 2;
        touched =
            QRect(lastPoint, position).normalized().adjusted(-margin, -margin, margin, margin);
    }
    lastPoint = position;
    return touched;
}
