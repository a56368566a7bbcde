#include "drawing/monitor_surface.h"

#include "toolkit/error.h"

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
    Build(monitors, ratio, picture);
}

void MonitorSurface::Change(const std::vector<MonitorArea> &monitors, qreal ratio,
                            const Source &picture) {
    if (image_.isNull())
        return;
    Keep();
    Build(monitors, ratio, picture);
}

void MonitorSurface::Drop() {
    image_ = QImage();
    bounds_ = QRect();
    shown_ = QRegion();
    covers_ = true;
    areas_.clear();
    kept_.clear();
}

void MonitorSurface::Fill(const QColor &colour) {
    kept_.clear();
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
                           const Source &picture) {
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

    // The new picture of the display is asked once, for the whole box, and only if needed.
    QImage fresh;
    auto ensureFresh = [&] {
        if (fresh.isNull()) {
            fresh = Plain(picture(bounds));
            if (fresh.size() != bounds.size())
                throw Error(fresh.isNull() ? "Not enough memory for the drawing surface."
                                           : "The screen changed while it was being captured.");
        }
    };
    auto freshPart = [&](const QRect &device) {
        ensureFresh();
        return fresh.copy(device.translated(-bounds.topLeft()));
    };

    // A surface all new (a start) is the new picture itself, with what no monitor shows made
    // black: no copy of several megabytes where entering writing mode waits for it.
    const bool allNew = std::none_of(areas.begin(), areas.end(), [&](const Area &a) {
        return std::any_of(a.names.begin(), a.names.end(),
                           [&](const QString &name) { return kept_.count(name) != 0; });
    });
    QImage image;
    if (allNew) {
        ensureFresh();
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
    QRegion shown;
    for (Area &area : areas) {
        const QPoint at = area.device.topLeft() - bounds.topLeft();
        shown |= QRect(at, area.device.size());
        auto known = std::find_if(area.names.begin(), area.names.end(),
                                  [&](const QString &name) { return kept_.count(name) != 0; });
        if (known == area.names.end()) {
            if (!allNew)
                Put(image, at, freshPart(area.device), QRect(QPoint(0, 0), area.device.size()));
            continue;
        }
        std::iter_swap(area.names.begin(), known); // the name whose picture shows comes first
        QImage kept = kept_[area.names.front()];
        if (kept.width() < area.device.width() || kept.height() < area.device.height()) {
            // Larger than it ever was: its picture at the top left, the rest new.
            QImage grown(kept.size().expandedTo(area.device.size()), QImage::Format_RGB32);
            grown.fill(Qt::black);
            const QImage part = freshPart(area.device);
            Put(grown, QPoint(0, 0), part, part.rect());
            Put(grown, QPoint(0, 0), kept, kept.rect());
            kept = grown;
        }
        Put(image, at, kept, QRect(QPoint(0, 0), area.device.size()));
        // A monitor whose whole picture is on show needs no copy of its own until the next
        // change.
        if (kept.size() == area.device.size())
            kept_.erase(area.names.front());
        else
            kept_[area.names.front()] = kept;
    }

    image.setDevicePixelRatio(ratio);
    image_ = image;
    bounds_ = bounds;
    shown_ = shown;
    covers_ = shown == QRegion(image.rect());
    areas_ = std::move(areas);
}
