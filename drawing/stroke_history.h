// The record behind Ctrl+Z: the strokes drawn since the surface was last new, segment by
// segment in the order they were drawn, over a copy of the picture they were drawn on.
//
// Taking a stroke back paints, within the rectangle it covered, the picture again and every
// other segment over it in its order: the surface is then exactly what it would be had that
// stroke never been drawn, the strokes that crossed it whole. Putting it back does the same with
// it. The last kStrokes strokes to end can be taken back; older ones are painted into the copy
// and forgotten. Memory: the copy of the picture, plus 32 bytes a segment, at most kSegments
// segments (32 MiB); beyond that the oldest segments go into the copy even if their strokes are
// among the last kStrokes, which can then no longer be taken back.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegion>
#include <deque>
#include <unordered_map>
#include <vector>

class StrokeHistory {
public:
    static constexpr int kStrokes = 200;
    static constexpr qsizetype kSegments = qsizetype(1) << 20;

    explicit StrokeHistory(int strokes = kStrokes, qsizetype segments = kSegments)
        : maxStrokes_(strokes), maxSegments_(segments) {}

    // A new record over this picture, which the caller keeps (the strokes that leave the record
    // are painted into it) and may change with the monitors (see Shift). Shared with the surface
    // until the surface is first drawn on: call Detach() soon after, when a copy costs no stroke
    // its time.
    void Start(QImage *picture);
    void Detach();
    // Forgets everything; nothing can be taken back until the next start.
    void Drop();
    bool IsStarted() const { return base_ != nullptr; }

    // A stroke begins: its number for Add and End. Ends what Ctrl+Shift+Z could put back.
    int Begin();
    // A segment of a stroke that has begun, painted as PaintSegment paints it, with the clip it
    // was painted with.
    void Add(int stroke, QPoint from, QPoint to, QRgb colour, int lineWidth);
    // The stroke ended: it is the next to take back.
    void End(int stroke);

    // Takes back the last stroke to end, or puts back the last one taken; false when there is
    // none. The surface is painted again where it changes; *changed (if given) tells where.
    bool Undo(QImage &surface, QRect *changed = nullptr);
    bool Redo(QImage &surface, QRect *changed = nullptr);

    // The clip strokes are painted with from now on (logical pixels), empty for none; set when
    // it changes.
    void SetClip(const QRegion &clip);
    // Whether any segment in the record may have touched the area (logical pixels).
    bool Touches(const QRect &area) const;
    // The surface changed with the monitors: what was drawn moved by this much (logical
    // pixels), the picture with it, and the surface before was this rectangle (in its own
    // logical pixels), outside which nothing was drawn.
    void Shift(QPoint by, const QRect &before);

    int Undoable() const { return int(ended_.size()); }
    int Redoable() const { return int(undone_.size()); }
    qsizetype Segments() const { return qsizetype(segments_.size()); }

private:
    struct Segment {
        QPoint from;
        QPoint to;
        QRgb colour;
        qint32 lineWidth;
        qint32 stroke;
        qint32 clip; // the clip it was painted with, in clips_
    };
    struct Stroke {
        QRect bounds;
        bool undone = false;
        bool kept = true; // still in the record; false once (partly) painted into the copy
        qsizetype segments = 0;
    };

    // Paints the copy and every segment that is not taken back, in order, within the area.
    void Repaint(QImage &surface, const QRect &area) const;
    void PaintIntoBase(const Segment &segment);
    // Paints the oldest segments into the copy while they belong to strokes that left the
    // record, or while there are too many.
    void Forget();
    void DropUndone();

    int maxStrokes_;
    qsizetype maxSegments_;
    QImage *base_ = nullptr;
    std::vector<QRegion> clips_{QRegion()};
    std::deque<Segment> segments_;
    std::unordered_map<int, Stroke> strokes_;
    std::deque<int> ended_; // strokes that can be taken back, the last to end last
    QList<int> undone_;     // strokes taken back, the last taken last
    int next_ = 0;
};
