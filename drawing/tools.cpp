#include "drawing/tools.h"

#include "drawing/stroke.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <numbers>

std::optional<Tool> ToolOfKey(int key) {
    switch (key) {
    case Qt::Key_P:
        return Tool::Pen;
    case Qt::Key_L:
        return Tool::Line;
    case Qt::Key_A:
        return Tool::Arrow;
    case Qt::Key_R:
        return Tool::Rectangle;
    case Qt::Key_O:
        return Tool::Ellipse;
    case Qt::Key_H:
        return Tool::Highlighter;
    case Qt::Key_E:
        return Tool::Eraser;
    default:
        return std::nullopt;
    }
}

bool DrawsShape(Tool tool) {
    return tool == Tool::Line || tool == Tool::Arrow || tool == Tool::Rectangle ||
           tool == Tool::Ellipse;
}

QPolygonF ArrowHead(QPointF from, QPointF to, int length) {
    const QLineF line(to, from);
    if (line.isNull())
        return {};
    // Both sides start at the tip and run back along the line, 30° to either side of it.
    QLineF side(to, to + QPointF(length, 0));
    side.setAngle(line.angle() + 30);
    const QPointF left = side.p2();
    side.setAngle(line.angle() - 30);
    return QPolygonF{{to, left, side.p2()}};
}

QPainterPath ShapeOutline(Tool tool, QPointF from, QPointF to, int stripWidth) {
    QPainterPath path;
    if (from == to)
        return path;
    switch (tool) {
    case Tool::Line:
        path.moveTo(from);
        path.lineTo(to);
        break;
    case Tool::Arrow: {
        // The line ends where the head is widest, which hides its end; a line shorter than the
        // head is the head alone.
        const qreal head = ArrowHeadLength(stripWidth) * std::cos(std::numbers::pi / 6);
        const QLineF line(from, to);
        if (line.length() > head) {
            path.moveTo(from);
            path.lineTo(line.pointAt(1 - head / line.length()));
        }
        break;
    }
    case Tool::Rectangle:
        path.addPolygon(QPolygonF(QRectF(from, to).normalized()));
        path.closeSubpath();
        break;
    case Tool::Ellipse:
        path.addEllipse(QRectF(from, to).normalized());
        break;
    case Tool::Pen:
    case Tool::Highlighter:
    case Tool::Eraser:
        break;
    }
    return path;
}

QRect ShapeReach(Tool tool, QPoint from, QPoint to, int stripWidth, int lineWidth) {
    if (from == to)
        return {};
    QRect reach = QRect(from, to).normalized();
    if (tool == Tool::Arrow)
        reach |= ArrowHead(from, to, ArrowHeadLength(stripWidth)).boundingRect().toAlignedRect();
    // The rectangle's mitred corners reach half the width out along either side.
    const int margin = lineWidth / 2 + 2;
    return reach.adjusted(-margin, -margin, margin, margin);
}

QRect PaintShape(QImage &surface, Tool tool, QPoint from, QPoint to, QRgb colour, int stripWidth,
                 int lineWidth, const QRegion *clip) {
    const QPainterPath outline = ShapeOutline(tool, from, to, stripWidth);
    if (from == to)
        return {};
    QPainter painter(&surface);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (clip)
        painter.setClipRegion(*clip);
    QPen pen = SegmentPen(colour, lineWidth);
    if (tool == Tool::Rectangle) {
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::SquareCap);
    }
    painter.strokePath(outline, pen);
    if (tool == Tool::Arrow) {
        // Outlined too, so that its sharp tip reaches the pointer's pixel.
        painter.setPen(SegmentPen(colour, 1));
        painter.setBrush(QColor(colour));
        painter.drawPolygon(ArrowHead(from, to, ArrowHeadLength(stripWidth)));
    }
    return ShapeReach(tool, from, to, stripWidth, lineWidth);
}

QImage Highlighted(const QImage &beneath, QRect rect, QRgb colour) {
    QImage ink = beneath.copy(rect);
    ink.setDevicePixelRatio(1);
    QPainter painter(&ink);
    painter.fillRect(ink.rect(),
                     QColor(qRed(colour), qGreen(colour), qBlue(colour), kHighlighterAlpha));
    painter.end();
    ink.setDevicePixelRatio(beneath.devicePixelRatio());
    return ink;
}

QRect PaintThrough(QImage &surface, const QImage &source, QPoint from, QPoint to, int lineWidth,
                   const QRegion *clip, QPoint sourceAt) {
    QPainter painter(&surface);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (clip)
        painter.setClipRegion(*clip);
    // The brush's picture lies in the surface's device pixels, as the source does; the
    // painter's logical pixels are `ratio` of them.
    const qreal ratio = surface.devicePixelRatio();
    // The same pixels at ratio 1, without a copy: it lives only while this paints.
    const QImage pixels(source.constBits(), source.width(), source.height(), source.bytesPerLine(),
                        source.format());
    QBrush through(pixels);
    through.setTransform(
        QTransform::fromScale(1 / ratio, 1 / ratio).translate(sourceAt.x(), sourceAt.y()));
    painter.setPen(QPen(through, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(from, to);
    return SegmentReach(from, to, lineWidth);
}
