#include "drawing/stroke_history.h"

#include "drawing/stroke.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

void StrokeHistory::Start(QImage *picture) {
    Drop();
    base_ = picture;
}

void StrokeHistory::Detach() {
    if (base_ && !base_->isNull())
        base_->bits();
}

void StrokeHistory::Drop() {
    base_ = nullptr;
    clips_.assign(1, QRegion());
    segments_.clear();
    strokes_.clear();
    ended_.clear();
    undone_.clear();
}

int StrokeHistory::Begin() {
    DropUndone();
    const int stroke = next_++;
    strokes_[stroke] = Stroke{};
    return stroke;
}

void StrokeHistory::Add(int stroke, QPoint from, QPoint to, QRgb colour, int lineWidth) {
    if (!base_ || stroke < 0 || stroke >= next_)
        return;
    auto found = strokes_.find(stroke);
    // A stroke already painted into the copy goes on there, in its order.
    if (found == strokes_.end())
        found = strokes_.emplace(stroke, Stroke{QRect(), false, false, 0}).first;
    Stroke &s = found->second;
    const int margin = lineWidth / 2 + 2;
    s.bounds |= QRect(from, to).normalized().adjusted(-margin, -margin, margin, margin);
    ++s.segments;
    segments_.push_back(Segment{from, to, colour, lineWidth, stroke, qint32(clips_.size() - 1)});
    if (qsizetype(segments_.size()) > maxSegments_)
        Forget();
}

void StrokeHistory::End(int stroke) {
    const auto found = strokes_.find(stroke);
    if (found == strokes_.end())
        return;
    if (!found->second.kept || found->second.segments == 0) {
        // Nothing of it is left to take back.
        if (found->second.segments == 0)
            strokes_.erase(found);
        return;
    }
    ended_.push_back(stroke);
    if (int(ended_.size()) > maxStrokes_) {
        strokes_[ended_.front()].kept = false;
        ended_.pop_front();
        Forget();
    }
}

bool StrokeHistory::Undo(QImage &surface, QRect *changed) {
    if (ended_.empty() || !base_)
        return false;
    const int stroke = ended_.back();
    ended_.pop_back();
    Stroke &s = strokes_[stroke];
    s.undone = true;
    undone_.push_back(stroke);
    Repaint(surface, s.bounds);
    if (changed)
        *changed = s.bounds;
    return true;
}

bool StrokeHistory::Redo(QImage &surface, QRect *changed) {
    if (undone_.isEmpty() || !base_)
        return false;
    const int stroke = undone_.takeLast();
    Stroke &s = strokes_[stroke];
    s.undone = false;
    ended_.push_back(stroke);
    Repaint(surface, s.bounds);
    if (changed)
        *changed = s.bounds;
    return true;
}

void StrokeHistory::Repaint(QImage &surface, const QRect &area) const {
    if (surface.size() != base_->size() || surface.format() != base_->format())
        return;
    const qreal ratio = surface.devicePixelRatio();
    // At a whole ratio a logical rectangle is whole device pixels; otherwise the clip's edges
    // could fall between pixels, and the whole surface is painted again.
    const bool whole = ratio == std::floor(ratio);
    const QRect logicalAll(QPoint(0, 0), (QSizeF(surface.size()) / ratio).toSize());
    const QRect logical = whole ? (area & logicalAll) : logicalAll;
    const QRect device =
        whole ? QRect(logical.topLeft() * ratio, logical.size() * ratio) & surface.rect()
              : surface.rect();
    if (device.isEmpty())
        return;
    const int bytes = device.width() * 4;
    for (int y = device.top(); y <= device.bottom(); ++y)
        std::memcpy(surface.scanLine(y) + device.left() * 4,
                    base_->constScanLine(y) + device.left() * 4, bytes);
    // Each segment within the area and the clip it was painted with.
    std::vector<std::optional<QRegion>> clips(clips_.size());
    for (const Segment &segment : segments_) {
        if (strokes_.at(segment.stroke).undone)
            continue;
        const int margin = segment.lineWidth / 2 + 2;
        const QRect reach =
            QRect(segment.from, segment.to).normalized().adjusted(-margin, -margin, margin, margin);
        if (!reach.intersects(logical))
            continue;
        std::optional<QRegion> &clip = clips[segment.clip];
        if (!clip) {
            const QRegion &then = clips_[segment.clip];
            clip = then.isEmpty() ? QRegion(logical) : (then & logical);
        }
        if (!clip->isEmpty())
            PaintSegment(surface, segment.from, segment.to, segment.colour, segment.lineWidth,
                         &*clip);
    }
}

void StrokeHistory::PaintIntoBase(const Segment &segment) {
    const QRegion &clip = clips_[segment.clip];
    PaintSegment(*base_, segment.from, segment.to, segment.colour, segment.lineWidth,
                 clip.isEmpty() ? nullptr : &clip);
}

void StrokeHistory::SetClip(const QRegion &clip) {
    if (clip != clips_.back())
        clips_.push_back(clip);
}

namespace {
QRect Reach(QPoint from, QPoint to, int lineWidth) {
    const int margin = lineWidth / 2 + 2;
    return QRect(from, to).normalized().adjusted(-margin, -margin, margin, margin);
}
} // namespace

bool StrokeHistory::Touches(const QRect &area) const {
    return std::any_of(segments_.begin(), segments_.end(), [&](const Segment &segment) {
        return Reach(segment.from, segment.to, segment.lineWidth).intersects(area);
    });
}

void StrokeHistory::Shift(QPoint by, const QRect &before) {
    // What was drawn with no clip reached no further than the surface did.
    for (QRegion &clip : clips_)
        if (clip.isEmpty())
            clip = before;
    for (Segment &segment : segments_) {
        segment.from += by;
        segment.to += by;
    }
    for (auto &[number, stroke] : strokes_)
        stroke.bounds.translate(by);
    for (QRegion &clip : clips_)
        clip.translate(by);
}

void StrokeHistory::Forget() {
    while (!segments_.empty()) {
        const Segment segment = segments_.front();
        Stroke &stroke = strokes_[segment.stroke];
        if (stroke.kept) {
            if (qsizetype(segments_.size()) <= maxSegments_)
                break;
            // Too many segments: this stroke can no longer be taken back, nor put back.
            stroke.kept = false;
            std::erase(ended_, segment.stroke);
            undone_.removeAll(segment.stroke);
        }
        if (!stroke.undone)
            PaintIntoBase(segment);
        segments_.pop_front();
        if (--stroke.segments == 0)
            strokes_.erase(segment.stroke);
    }
}

void StrokeHistory::DropUndone() {
    if (undone_.isEmpty())
        return;
    for (int stroke : undone_)
        strokes_.erase(stroke);
    std::erase_if(segments_,
                  [this](const Segment &segment) { return !strokes_.count(segment.stroke); });
    undone_.clear();
}
