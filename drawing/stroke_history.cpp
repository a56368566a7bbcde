#include "drawing/stroke_history.h"

#include "drawing/stroke.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Whether logical rectangles are whole device pixels at this ratio.
bool WholeRatio(qreal ratio) {
    return ratio == std::floor(ratio);
}

} // namespace

// SegmentReach(...).intersects(area), without making the rectangle: it is asked of every
// segment in the record at each Ctrl+Z.
bool StrokeHistory::Meets(const Segment &segment, const QRect &area) {
    const int margin = segment.lineWidth / 2 + 2;
    return std::min(segment.from.x(), segment.to.x()) - margin <= area.right() &&
           std::max(segment.from.x(), segment.to.x()) + margin >= area.left() &&
           std::min(segment.from.y(), segment.to.y()) - margin <= area.bottom() &&
           std::max(segment.from.y(), segment.to.y()) + margin >= area.top();
}

void StrokeHistory::Start(MonitorSurface *base) {
    Drop();
    base_ = base;
    Place();
}

void StrokeHistory::Detach() {
    if (base_ && !surface_ && !base_->Image().isNull())
        base_->Image().bits();
}

void StrokeHistory::StartOver(const MonitorSurface *surface, MonitorSurface *base,
                              std::optional<QRgb> plain) {
    Drop();
    base_ = base;
    surface_ = surface;
    plain_ = plain;
    // Tiles are copied 32 bits a pixel; a picture of another depth is kept whole.
    if (!plain_ && surface->Image().depth() != 32)
        MakeWhole();
    Place();
}

void StrokeHistory::Keep(const QImage &surface, const QRect &reach) {
    if (!surface_ || plain_)
        return;
    const qreal ratio = surface.devicePixelRatio();
    const QRect image(QPoint(0, 0), surface.size());
    const QRect device =
        QRectF(QPointF(reach.topLeft()) * ratio, QSizeF(reach.size()) * ratio).toAlignedRect() &
        image;
    if (device.isEmpty())
        return;
    for (int row = device.top() / kTile; row <= device.bottom() / kTile; ++row) {
        for (int column = device.left() / kTile; column <= device.right() / kTile; ++column) {
            const quint32 key = quint32(row) << 16 | quint32(column);
            if (tiles_.count(key))
                continue;
            const QRect place = QRect(column * kTile, row * kTile, kTile, kTile) & image;
            const auto line = [&](int y) {
                return reinterpret_cast<const QRgb *>(surface.constScanLine(y)) + place.left();
            };
            Tile tile;
            tile.colour = line(place.top())[0];
            bool one = true;
            for (int y = place.top(); one && y <= place.bottom(); ++y)
                one = std::all_of(line(y), line(y) + place.width(),
                                  [&](QRgb pixel) { return pixel == tile.colour; });
            if (!one) {
                tile.pixels = QImage(place.size(), surface.format());
                for (int y = place.top(); y <= place.bottom(); ++y)
                    std::memcpy(tile.pixels.scanLine(y - place.top()), line(y),
                                size_t(place.width()) * 4);
            }
            tiles_.emplace(key, std::move(tile));
        }
    }
}

void StrokeHistory::SurfaceWillChange() {
    // A base of one colour is that colour on every monitor, whatever comes.
    if (!plain_)
        MakeWhole();
}

void StrokeHistory::MakeWhole() {
    if (!surface_ || !base_)
        return;
    *base_ = *surface_;
    if (plain_) {
        base_->Blank(QColor(*plain_));
    } else {
        QImage &image = base_->Image();
        image.bits(); // its own copy, even with no tile kept
        for (const auto &[key, tile] : tiles_) {
            const QRect place =
                QRect(int(key & 0xffff) * kTile, int(key >> 16) * kTile, kTile, kTile) &
                QRect(QPoint(0, 0), image.size());
            for (int y = place.top(); y <= place.bottom(); ++y) {
                auto *to = reinterpret_cast<QRgb *>(image.scanLine(y)) + place.left();
                if (tile.pixels.isNull())
                    std::fill_n(to, place.width(), tile.colour);
                else
                    std::memcpy(to, tile.pixels.constScanLine(y - place.top()),
                                size_t(place.width()) * 4);
            }
        }
    }
    surface_ = nullptr;
    plain_.reset();
    tiles_.clear();
}

void StrokeHistory::PutBase(QImage &surface, const QRect &rows) const {
    if (!surface_) {
        const QImage &base = base_->Image();
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            std::memcpy(surface.scanLine(y) + rows.left() * 4,
                        base.constScanLine(y) + rows.left() * 4, size_t(rows.width()) * 4);
        return;
    }
    if (plain_) {
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb *>(surface.scanLine(y)) + rows.left(), rows.width(),
                        *plain_);
        return;
    }
    // Where no tile was kept, no stroke of the record reached: the surface is the base there.
    for (int row = rows.top() / kTile; row <= rows.bottom() / kTile; ++row) {
        for (int column = rows.left() / kTile; column <= rows.right() / kTile; ++column) {
            const auto found = tiles_.find(quint32(row) << 16 | quint32(column));
            if (found == tiles_.end())
                continue;
            const Tile &tile = found->second;
            const QPoint at(column * kTile, row * kTile);
            const QRect part = QRect(at, QSize(kTile, kTile)) & rows;
            for (int y = part.top(); y <= part.bottom(); ++y) {
                auto *to = reinterpret_cast<QRgb *>(surface.scanLine(y)) + part.left();
                if (tile.pixels.isNull())
                    std::fill_n(to, part.width(), tile.colour);
                else
                    std::memcpy(
                        to,
                        reinterpret_cast<const QRgb *>(tile.pixels.constScanLine(y - at.y())) +
                            (part.left() - at.x()),
                        size_t(part.width()) * 4);
            }
        }
    }
}

void StrokeHistory::Drop() {
    base_ = nullptr;
    surface_ = nullptr;
    plain_.reset();
    tiles_.clear();
    monitors_.clear();
    order_.clear();
    segments_.clear();
    strokes_.clear();
    ended_.clear();
    undone_.clear();
}

int StrokeHistory::MonitorOf(const QString &name) {
    for (size_t i = 0; i < monitors_.size(); ++i)
        if (monitors_[i].name == name)
            return int(i);
    monitors_.push_back({name, std::nullopt});
    return int(monitors_.size() - 1);
}

void StrokeHistory::Place() {
    for (Monitor &monitor : monitors_)
        monitor.place.reset();
    order_.clear();
    if (!base_ || Layout().IsNull())
        return;
    const qreal ratio = Layout().Image().devicePixelRatio();
    const QPoint origin = Layout().Bounds().topLeft();
    for (const MonitorSurface::Area &area : Layout().Areas()) {
        const QRect device = area.device.translated(-origin);
        const int monitor = MonitorOf(area.names.front());
        monitors_[monitor].place =
            QRectF(QPointF(device.topLeft()) / ratio, QSizeF(device.size()) / ratio).toRect();
        order_.push_back(monitor);
    }
}

QRect StrokeHistory::Relayout(QImage &surface) {
    if (!base_)
        return {};
    std::vector<std::optional<QRect>> before;
    for (const Monitor &monitor : monitors_)
        before.push_back(monitor.place);
    Place();
    // Monitors back, or back larger, show what their pictures kept; strokes taken back since
    // may be among it.
    QRegion again;
    for (size_t i = 0; i < before.size(); ++i) {
        const std::optional<QRect> &now = monitors_[i].place;
        if (!now)
            continue;
        const bool back = !before[i];
        const bool larger =
            before[i] && (now->width() > before[i]->width() || now->height() > before[i]->height());
        const bool drawnOn = std::any_of(segments_.begin(), segments_.end(),
                                         [&](const Segment &s) { return s.monitor == int(i); });
        if ((back || larger) && drawnOn)
            again |= *now;
    }
    Repaint(surface, again);
    return again.boundingRect();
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
    // A stroke already painted into the base goes on there, in its order.
    if (found == strokes_.end())
        found = strokes_.emplace(stroke, Stroke{false, false, 0, QRect()}).first;
    const QRect reach = SegmentReach(from, to, lineWidth);
    for (int monitor : order_) {
        const QRect place = *monitors_[monitor].place;
        if (!reach.intersects(place))
            continue;
        const QPoint at = place.topLeft();
        found->second.box |= reach.translated(-at);
        segments_.push_back(Segment{from - at, to - at, colour, lineWidth, stroke,
                                    qint16(place.width()), qint16(place.height()), monitor});
        ++found->second.segments;
    }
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

QRegion StrokeHistory::Reach(int stroke) const {
    // A box on each monitor the stroke reached. Painting again all over it, not only along the
    // stroke, leaves the rest as it was, as the surface there is already what the record
    // paints; and one box is far cheaper to build and to clip to than the thousands of
    // rectangles along a long stroke.
    // Its segments are among the last: looked for from the end, until all are found.
    std::vector<QRect> boxes(monitors_.size());
    qsizetype left = strokes_.at(stroke).segments;
    for (auto it = segments_.rbegin(); left > 0 && it != segments_.rend(); ++it)
        if (it->stroke == stroke) {
            boxes[it->monitor] |= SegmentReach(it->from, it->to, it->lineWidth);
            --left;
        }
    QRegion reach;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const std::optional<QRect> &place = monitors_[i].place;
        if (place && !boxes[i].isNull())
            reach |= boxes[i].translated(place->topLeft()) & *place;
    }
    return reach;
}

bool StrokeHistory::Reaches(const QRegion &area) const {
    return std::any_of(segments_.begin(), segments_.end(), [&](const Segment &segment) {
        const std::optional<QRect> &place = monitors_[segment.monitor].place;
        return place && area.intersects(SegmentReach(segment.from, segment.to, segment.lineWidth)
                                            .translated(place->topLeft()));
    });
}

bool StrokeHistory::Undo(QImage &surface, QRect *changed) {
    if (ended_.empty() || !base_)
        return false;
    const int stroke = ended_.back();
    ended_.pop_back();
    strokes_[stroke].undone = true;
    undone_.push_back(stroke);
    const QRegion reach = Reach(stroke);
    Repaint(surface, reach);
    if (changed)
        *changed = reach.boundingRect();
    return true;
}

bool StrokeHistory::Redo(QImage &surface, QRect *changed) {
    if (undone_.isEmpty() || !base_)
        return false;
    const int stroke = undone_.takeLast();
    strokes_[stroke].undone = false;
    ended_.push_back(stroke);
    const QRegion reach = Reach(stroke);
    Repaint(surface, reach);
    if (changed)
        *changed = reach.boundingRect();
    return true;
}

void StrokeHistory::Repaint(QImage &surface, QRegion area) const {
    if (area.isEmpty())
        return;
    if (!surface_ &&
        (surface.size() != base_->Image().size() || surface.format() != base_->Image().format()))
        return;
    const qreal ratio = surface.devicePixelRatio();
    // At a whole ratio a logical rectangle is whole device pixels; otherwise the clip's edges
    // could fall between pixels, and the whole surface is painted again.
    if (!WholeRatio(ratio))
        area = QRect(QPoint(0, 0), (QSizeF(surface.size()) / ratio).toSize());
    for (size_t i = 0; i < order_.size(); ++i) {
        const int monitor = order_[i];
        const QRect place = *monitors_[monitor].place;
        // What shows of this monitor: the ones painted after it show over it.
        QRegion shown(place);
        for (size_t j = i + 1; j < order_.size(); ++j)
            shown -= *monitors_[order_[j]].place;
        const QRegion here = area & shown;
        if (here.isEmpty())
            continue;
        for (const QRect &logical : here) {
            const QRect device =
                WholeRatio(ratio)
                    ? QRect(logical.topLeft() * ratio, logical.size() * ratio)
                    : QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio)
                          .toAlignedRect();
            const QRect rows = device & surface.rect();
            if (!rows.isEmpty())
                PutBase(surface, rows);
        }
        // One painter for the monitor: its clip changes only with the size the monitor had when
        // a segment was drawn, nothing being drawn beyond it.
        const QRect bounds = here.boundingRect();
        const QPoint at = place.topLeft();
        std::optional<QPainter> painter;
        QSize clipped;
        QRgb colour = 0;
        int lineWidth = -1;
        const QRect near = bounds.translated(-at); // in the monitor's own pixels
        // A stroke's segments mostly follow one another: the stroke, taken back or nowhere
        // near, is asked about once for all of them.
        int run = -1;
        bool runMeets = false;
        for (const Segment &segment : segments_) {
            if (segment.stroke != run) {
                run = segment.stroke;
                const Stroke &stroke = strokes_.at(run);
                runMeets = !stroke.undone && stroke.box.intersects(near);
            }
            if (!runMeets || segment.monitor != monitor || !Meets(segment, near))
                continue;
            if (!painter) {
                painter.emplace(&surface);
                painter->setCompositionMode(QPainter::CompositionMode_Source);
            }
            const QSize drawn(segment.width, segment.height);
            if (drawn != clipped) {
                painter->setClipRegion(here & QRect(at, drawn));
                clipped = drawn;
            }
            if (segment.colour != colour || segment.lineWidth != lineWidth) {
                colour = segment.colour;
                lineWidth = segment.lineWidth;
                painter->setPen(SegmentPen(colour, lineWidth));
            }
            painter->drawLine(segment.from + at, segment.to + at);
        }
    }
}

void StrokeHistory::PaintIntoBase(const Segment &segment) {
    MakeWhole();
    const Monitor &monitor = monitors_[segment.monitor];
    const QRect drawn(QPoint(0, 0), QSize(segment.width, segment.height));
    if (monitor.place) {
        const QPoint at = monitor.place->topLeft();
        const QRegion clip = QRect(at, monitor.place->size().boundedTo(drawn.size()));
        PaintSegment(base_->Image(), segment.from + at, segment.to + at, segment.colour,
                     segment.lineWidth, &clip);
    }
    // The part of the monitor's picture that does not show now, or all of it while the monitor
    // is away.
    if (QImage *kept = base_->KeptPicture(monitor.name)) {
        const qreal ratio = base_->Image().devicePixelRatio();
        kept->setDevicePixelRatio(ratio);
        const QRegion clip = QRect(QPoint(0, 0), kept->deviceIndependentSize().toSize()) & drawn;
        PaintSegment(*kept, segment.from, segment.to, segment.colour, segment.lineWidth, &clip);
        kept->setDevicePixelRatio(1);
    }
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
