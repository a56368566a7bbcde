// The record behind Ctrl+Z: the strokes drawn since the surface was last new, segment by
// segment in the order they were drawn, over a copy of the surface as it was then (the base),
// which the window changes with the monitors as it changes the surface.
//
// A segment is recorded for each monitor it reached, in that monitor's own coordinates, as
// the surface keeps each monitor's picture: what was drawn on a monitor stays with it when it
// moves, goes away and comes back. Taking a stroke back paints, where it reached, each
// monitor's base again and every other segment of that monitor over it in its order: the
// surface is then exactly what it would be had that stroke never been drawn, the strokes that
// crossed it whole. Putting it back does the same with it. The last kStrokes strokes to end can
// be taken back; older ones are painted into the base and forgotten. Memory: the base, plus 36
// bytes a segment on each monitor it reached, at most kSegments of them (36 MiB); beyond that
// the oldest go into the base even if their strokes are among the last kStrokes, which can then
// no longer be taken back.
//
// The base need not be whole: where no stroke of the record reached, it is the surface itself.
// Started over the surface (StartOver), the record keeps only the tiles of the surface its
// strokes reach, each copied right before a stroke first reaches it (one colour throughout: that
// colour alone), or nothing at all where the whole picture is one colour (the whiteboard). The
// base is made whole from the surface and those tiles only when it must follow the surface
// through a change of the monitors, or when a stroke leaves the record.
#pragma once

#include "drawing/monitor_surface.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

class StrokeHistory {
public:
    static constexpr int kStrokes = 200;
    static constexpr qsizetype kSegments = qsizetype(1) << 20;

    explicit StrokeHistory(int strokes = kStrokes, qsizetype segments = kSegments)
        : maxStrokes_(strokes), maxSegments_(segments) {}

    // A new record over the base: a copy of the surface as it is now, which the caller keeps
    // and changes as it changes the surface. Its picture is shared with the surface until the
    // surface is first drawn on: call Detach() soon after, when a copy costs no stroke its time.
    void Start(MonitorSurface *base);
    void Detach();
    // A new record over the surface as it is now, keeping of it only what its strokes reach (the
    // surface's whole picture is the colour `plain`, where given). The base, which the caller
    // keeps and changes as it changes the surface, stays empty until it is made whole.
    void StartOver(const MonitorSurface *surface, MonitorSurface *base,
                   std::optional<QRgb> plain = std::nullopt);
    // Right before a segment that reaches this rectangle (logical pixels) is painted onto the
    // surface: the tiles of the surface it reaches are kept as they are.
    void Keep(const QImage &surface, const QRect &reach);
    // Right before the surface changes with the monitors: the base is made whole from the
    // surface and the tiles kept, so that it can change with it; a base of one colour stays that
    // colour.
    void SurfaceWillChange();
    // Forgets everything; nothing can be taken back until the next start.
    void Drop();
    bool IsStarted() const { return base_ != nullptr; }

    // The monitors changed, and the surface and the base with them (at the same pixel ratio).
    // Monitors that come back, or come back larger, are painted again from the record, so that
    // what was taken back while they were away is gone from them too. Returns where the surface
    // was painted (logical pixels).
    QRect Relayout(QImage &surface);

    // A stroke begins: its number for Add and End. Ends what Ctrl+Shift+Z could put back.
    int Begin();
    // A segment of a stroke that has begun, as PaintSegment painted it on the surface
    // (logical pixels), clipped to the monitors.
    void Add(int stroke, QPoint from, QPoint to, QRgb colour, int lineWidth);
    // The stroke ended: it is the next to take back.
    void End(int stroke);

    // Takes back the last stroke to end, or puts back the last one taken; false when there is
    // none. The surface is painted again where it changes; *changed (if given) tells where.
    bool Undo(QImage &surface, QRect *changed = nullptr);
    bool Redo(QImage &surface, QRect *changed = nullptr);

    // Whether a segment in the record reaches into the area (logical pixels of the surface).
    bool Reaches(const QRegion &area) const;

    int Undoable() const { return int(ended_.size()); }
    int Redoable() const { return int(undone_.size()); }
    qsizetype Segments() const { return qsizetype(segments_.size()); }

private:
    struct Segment {
        QPoint from; // in its monitor's logical pixels
        QPoint to;
        QRgb colour;
        qint32 lineWidth;
        qint32 stroke;
        qint16 width; // its monitor's size when it was drawn: nothing was drawn beyond
        qint16 height;
        qint32 monitor; // in monitors_
    };
    struct Stroke {
        bool undone = false;
        bool kept = true; // still in the record; false once (partly) painted into the base
        qsizetype segments = 0;
        // Around the reach of every segment it has had, each in its monitor's pixels.
        QRect box;
    };
    struct Monitor {
        QString name;
        std::optional<QRect> place; // where it shows on the surface now, in logical pixels
    };

    // A tile of the surface as it was before any stroke of the record reached it: its pixels,
    // or the one colour they all have.
    struct Tile {
        QImage pixels;
        QRgb colour = 0;
    };
    static constexpr int kTile = 64; // device pixels

    // Whether the segment's reach meets the area (non-empty, in its monitor's pixels).
    static bool Meets(const Segment &segment, const QRect &area);
    // What the monitors are read from: the base, or, while it is not whole, the surface.
    const MonitorSurface &Layout() const { return surface_ ? *surface_ : *base_; }
    // Makes the base whole: the surface with the tiles kept, or the colour.
    void MakeWhole();
    // Paints the base's pixels again within the rectangle (device pixels of the surface).
    void PutBase(QImage &surface, const QRect &device) const;
    // The monitors as the base shows them now, in the order they are painted.
    void Place();
    int MonitorOf(const QString &name);
    // Paints the base and every segment not taken back, in order, within the area.
    void Repaint(QImage &surface, QRegion area) const;
    // Where the stroke's segments reach on the surface now.
    QRegion Reach(int stroke) const;
    void PaintIntoBase(const Segment &segment);
    // Paints the oldest segments into the base while they belong to strokes that left the
    // record, or while there are too many.
    void Forget();
    void DropUndone();

    int maxStrokes_;
    qsizetype maxSegments_;
    MonitorSurface *base_ = nullptr;
    // While the base is not whole: the surface, and what the record keeps of its picture.
    const MonitorSurface *surface_ = nullptr;
    std::optional<QRgb> plain_;
    std::unordered_map<quint32, Tile> tiles_; // by row << 16 | column
    std::vector<Monitor> monitors_;
    std::vector<int> order_; // the monitors shown, in the order the surface paints them
    std::deque<Segment> segments_;
    std::unordered_map<int, Stroke> strokes_;
    std::deque<int> ended_; // strokes that can be taken back, the last to end last
    QList<int> undone_;     // strokes taken back, the last taken last
    int next_ = 0;
};
