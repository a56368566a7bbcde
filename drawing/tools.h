// The drawing tools a key chooses in writing mode and on the whiteboard, and the geometry of
// what each draws. Positions are the window's logical pixels; a surface with a pixel ratio
// scales them, and the pens, as it does the freehand segments.
#pragma once

#include <QPainterPath>
#include <QPoint>
#include <QPolygonF>
#include <QRect>
#include <QRgb>
#include <algorithm>
#include <optional>

class QImage;
class QRegion;

enum class Tool {
    Pen,         // freehand, the stroke rule
    Line,        // a straight line from where the button went down to the pointer
    Arrow,       // that line with a filled head at the pointer's end
    Rectangle,   // its corners where the button went down and at the pointer
    Ellipse,     // inscribed in that rectangle
    Highlighter, // freehand, see-through, broad
    Eraser,      // takes ink away down to what lay beneath
};

// The tool a key chooses (P, L, A, R, O, H, E), if any.
std::optional<Tool> ToolOfKey(int key);

// The tools that draw one shape from the press to the pointer, shown anew on every move.
bool DrawsShape(Tool tool);

// Widths follow the strip's width, never under what still reads as the tool from afar.
inline int HighlighterWidth(int stripWidth) {
    return std::max(12, 3 * stripWidth);
}
inline int EraserDiameter(int stripWidth) {
    return std::max(16, 3 * stripWidth);
}
inline int ArrowHeadLength(int stripWidth) {
    return std::max(12, 4 * stripWidth);
}
// The highlighter's ink lets 60 % of what lies beneath through.
constexpr int kHighlighterAlpha = 102;

// The arrow's head: a filled triangle with its tip at `to`, its sides 30° off the line and
// `length` long. Empty where the two points are one.
QPolygonF ArrowHead(QPointF from, QPointF to, int length);

// The outline a shape tool strokes from `from` to `to` (for the arrow, its line up to the
// head). Empty where the two points are one: a press without a move draws nothing.
QPainterPath ShapeOutline(Tool tool, QPointF from, QPointF to, int stripWidth);

// The rectangle a shape with this line width may touch.
QRect ShapeReach(Tool tool, QPoint from, QPoint to, int stripWidth, int lineWidth);

// Paints the shape in the colour, the pen `lineWidth` wide (the strip's width 0 paints the
// hairline, as the freehand rule does), clipped to `clip` where given. Returns its reach.
QRect PaintShape(QImage &surface, Tool tool, QPoint from, QPoint to, QRgb colour, int stripWidth,
                 int lineWidth, const QRegion *clip = nullptr);

// The highlighter's ink over a picture: the colour at kHighlighterAlpha over every pixel of
// `rect` (device pixels) of `beneath`. A stroke painted from this picture (PaintThrough) never
// darkens where it crosses itself: each pixel it covers is the same one however often it is
// covered. A later stroke over it starts from a picture that holds this one, and darkens it.
QImage Highlighted(const QImage &beneath, QRect rect, QRgb colour);

// One segment as the stroke rule paints it, `lineWidth` wide, with its pixels taken from
// `source` at the same place instead of a colour: the eraser's, from the picture beneath the
// ink, and the highlighter's, from Highlighted. `source` covers the surface, or starts at
// `sourceAt` (device pixels) when it holds only a part of it. Returns the segment's reach.
QRect PaintThrough(QImage &surface, const QImage &source, QPoint from, QPoint to, int lineWidth,
                   const QRegion *clip = nullptr, QPoint sourceAt = {});
