#include "drawing/monitor_surface.h"

#include "base/error.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

// The image with its pixels as they are: painting on it places device pixels.
QImage Plain(QImage image) {
    image.setDevicePixelRatio(1);
    return image;
}

// Paints a picture's pixels one for one, replacing what was there.
void Put(QImage &onto, QPoint at, const QImage &picture, const QRect &part) {
    QPainter painter(&onto);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, picture, part);
}

} // namespace

std::vector<MonitorSurface::Area> MonitorSurface::Merge(const std::vector<MonitorArea> &monitors) {
    std::vector<Area> areas;
    for (const MonitorArea &m : monitors) {
        if (m.device.isEmpty())
            continue;
        auto same = std::find_if(areas.begin(), areas.end(),
                                 [&](const Area &a) { return a.device == m.device; });
        if (same == areas.end())
            areas.push_back({{m.name}, m.device});
        else if (m.primary)
            same->names.prepend(m.name); // its picture is the one the area shows
        else
            same->names.append(m.name);
    }
    return areas;
}

void MonitorSurface::Start(const std::vector<MonitorArea> &monitors, qreal ratio,
                           const Source &picture) {
    Drop();
    Build(monitors, ratio, picture, false);
}

void MonitorSurface::Change(const std::vector<MonitorArea> &monitors, qreal ratio,
                            const Source &picture) {
    if (image_.isNull())
        return;
    Keep();
    Build(monitors, ratio, picture, true);
}

QRegion MonitorSurface::Pending() const {
    // Areas painted later show over those painted before.
    QRegion pending, above;
    for (auto area = areas_.rbegin(); area != areas_.rend(); ++area) {
        const QRect place = area->device.translated(-bounds_.topLeft());
        if (const auto later = later_.find(area->names.front()); later != later_.end())
            pending |= (later->second.translated(place.topLeft()) & place) - above;
        above |= place;
    }
    return pending;
}

QRegion MonitorSurface::Complete(const Source &picture) {
    if (image_.isNull())
        return {};
    const QRegion pending = Pending();
    if (pending.isEmpty())
        return {};
    const QRect box = pending.boundingRect();
    const QImage fresh = Plain(picture(box.translated(bounds_.topLeft())));
    if (fresh.size() != box.size())
        throw Error("The screen changed while it was being captured.");
    const qreal ratio = image_.devicePixelRatio();
    image_.setDevicePixelRatio(1);
    {
        QPainter painter(&image_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setClipRegion(pending);
        painter.drawImage(box.topLeft(), fresh);
    }
    image_.setDevicePixelRatio(ratio);
    // Each monitor has what of it shows now.
    QRegion above;
    for (auto area = areas_.rbegin(); area != areas_.rend(); ++area) {
        const QRect place = area->device.translated(-bounds_.topLeft());
        if (const auto later = later_.find(area->names.front()); later != later_.end()) {
            later->second -= (QRegion(place) - above).translated(-place.topLeft());
            if (later->second.isEmpty())
                later_.erase(later);
        }
        above |= place;
    }
    Reshow();
    return pending;
}

void MonitorSurface::Reshow() {
    QRegion shown;
    for (const Area &area : areas_)
        shown |= area.device.translated(-bounds_.topLeft());
    shown_ = shown - Pending();
    covers_ = shown_ == QRegion(image_.rect());
}

void MonitorSurface::Drop() {
    image_ = QImage();
    bounds_ = QRect();
    shown_ = QRegion();
    covers_ = true;
    areas_.clear();
    kept_.clear();
    later_.clear();
}

void MonitorSurface::Fill(const QColor &colour) {
    kept_.clear();
    later_.clear();
    Reshow();
    Blank(colour);
}

void MonitorSurface::Blank(const QColor &colour) {
    for (auto &[name, picture] : kept_)
        picture.fill(colour);
    const qreal ratio = image_.devicePixelRatio();
    image_.setDevicePixelRatio(1);
    if (covers_) {
        image_.fill(colour);
    } else {
        image_.fill(Qt::black);
        QPainter painter(&image_);
        for (const QRect &r : shown_)
            painter.fillRect(r, colour);
    }
    image_.setDevicePixelRatio(ratio);
}

void MonitorSurface::Keep() {
    const QImage plain = Plain(image_);
    for (const Area &area : areas_) {
        const QImage part = plain.copy(area.device.translated(-bounds_.topLeft()));
        // Only the monitor whose picture the area shows: a mirrored one keeps its own.
        QImage &kept = kept_[area.names.front()];
        if (kept.width() <= part.width() && kept.height() <= part.height())
            kept = part;
        else
            Put(kept, QPoint(0, 0), part, part.rect()); // keeps what lies beyond
    }
}

void MonitorSurface::Build(const std::vector<MonitorArea> &monitors, qreal ratio,
                           const Source &picture, bool mayWait) {
    std::vector<Area> areas = Merge(monitors);
    // Where monitors overlap (one mirrors part of another), the smaller one's picture shows:
    // painted last, and kept whole.
    std::stable_sort(areas.begin(), areas.end(), [](const Area &a, const Area &b) {
        return qint64(a.device.width()) * a.device.height() >
               qint64(b.device.width()) * b.device.height();
    });
    QRect bounds;
    for (const Area &a : areas)
        bounds |= a.device;
    if (bounds.isEmpty())
        throw Error("There is no monitor to draw on.");

    // The new picture of the display is asked once, for the whole box, and only if needed; in a
    // change it may come later.
    QImage fresh;
    bool later = false;
    auto ensureFresh = [&] {
        if (fresh.isNull() && !later) {
            fresh = Plain(picture(bounds));
            later = mayWait && fresh.isNull();
            if (!later && fresh.size() != bounds.size())
                throw Error(fresh.isNull() ? "Not enough memory for the drawing surface."
                                           : "The screen changed while it was being captured.");
        }
        return !later;
    };

    // A surface all new (a start) is the new picture itself, with what no monitor shows made
    // black: no copy of several megabytes where entering writing mode waits for it.
    const bool allNew = std::none_of(areas.begin(), areas.end(), [&](const Area &a) {
        return std::any_of(a.names.begin(), a.names.end(),
                           [&](const QString &name) { return kept_.count(name) != 0; });
    });
    const bool whole = allNew && ensureFresh();
    QImage image;
    if (whole) {
        image = std::exchange(fresh, QImage());
        QRegion gaps(QRect(QPoint(0, 0), bounds.size()));
        for (const Area &a : areas)
            gaps -= a.device.translated(-bounds.topLeft());
        if (!gaps.isEmpty()) {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect &r : gaps)
                painter.fillRect(r, Qt::black);
        }
    } else {
        image = QImage(bounds.size(), QImage::Format_RGB32);
        if (image.isNull())
            throw Error("Not enough memory for the drawing surface.");
        image.fill(Qt::black);
    }
    std::map<QString, QRegion> toCome;
    for (Area &area : areas) {
        const QPoint at = area.device.topLeft() - bounds.topLeft();
        const QRect own(QPoint(0, 0), area.device.size());
        auto known = std::find_if(area.names.begin(), area.names.end(),
                                  [&](const QString &name) { return kept_.count(name) != 0; });
        if (known == area.names.end()) {
            if (whole)
                continue;
            if (ensureFresh())
                Put(image, at, fresh, area.device.translated(-bounds.topLeft()));
            else
                toCome[area.names.front()] = own;
            continue;
        }
        std::iter_swap(area.names.begin(), known); // the name whose picture shows comes first
        const QString &name = area.names.front();
        QImage kept = kept_[name];
        // What it never showed, and what was still to come of it, comes from the new picture.
        QRegion fromFresh = QRegion(own) - QRect(QPoint(0, 0), kept.size());
        QRegion stillToCome;
        if (const auto was = later_.find(name); was != later_.end()) {
            fromFresh |= was->second & own;
            stillToCome = was->second - own;
        }
        if (kept.width() < area.device.width() || kept.height() < area.device.height()) {
            // Larger than it ever was: its picture at the top left, the rest new.
            QImage grown(kept.size().expandedTo(area.device.size()), QImage::Format_RGB32);
            grown.fill(Qt::black);
            Put(grown, QPoint(0, 0), kept, kept.rect());
            kept = grown;
        }
        if (!fromFresh.isEmpty()) {
            if (ensureFresh()) {
                QPainter painter(&kept);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.setClipRegion(fromFresh);
                painter.drawImage(QPoint(0, 0), fresh, area.device.translated(-bounds.topLeft()));
            } else {
                stillToCome |= fromFresh;
            }
        }
        if (!stillToCome.isEmpty())
            toCome[name] = stillToCome;
        Put(image, at, kept, own);
        // A monitor whose whole picture is on show needs no copy of its own until the next
        // change.
        if (kept.size() == area.device.size())
            kept_.erase(name);
        else
            kept_[name] = kept;
    }
    // What is still to come of monitors that went away waits for them.
    for (auto &[name, region] : later_)
        if (std::none_of(areas.begin(), areas.end(),
                         [&](const Area &a) { return a.names.front() == name; }))
            toCome.emplace(name, region);

    image.setDevicePixelRatio(ratio);
    image_ = image;
    bounds_ = bounds;
    areas_ = std::move(areas);
    later_ = std::move(toCome);
    Reshow();
}
