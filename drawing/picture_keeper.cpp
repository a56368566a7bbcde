#include "drawing/picture_keeper.h"

#include "base/error.h"
#include "platform/platform.h"
#include "toolkit/application.h"

#include <QTimer>

#include <memory>
#include <utility>

namespace {
// How long after a monitor came in its picture is taken, if the monitors have not changed
// meanwhile: a projector moved on Xvfb's RandR monitors takes four steps, up to 130 ms apart on a
// busy machine.
constexpr int kLaterMs = 250;

// The source, asked at most once for an area: the surface and the record's base take the same
// picture of what newly shows.
MonitorSurface::Source AskedOnce(std::function<QImage(const QRect &)> source) {
    struct Answer {
        bool asked = false;
        QRect area;
        QImage picture;
    };
    auto answer = std::make_shared<Answer>();
    return [answer, source = std::move(source)](const QRect &area) {
        if (!answer->asked || answer->area != area)
            *answer = Answer{true, area, source(area)};
        return answer->picture;
    };
}
} // namespace

PictureKeeper::PictureKeeper(PictureSource source, QObject *parent)
    : QObject(parent), source_(std::move(source)) {
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setInterval(kLaterMs);
    connect(later_, &QTimer::timeout, this,
            [this] { application::Guard([this] { CompleteSurface(); }); });
}

DesktopArea PictureKeeper::Desktop() const {
    return surface_.IsNull() ? ThePlatform().Desktop() : desktop_;
}

QRect PictureKeeper::Undo() {
    QRect changed;
    history_.Undo(surface_.Image(), &changed);
    return changed;
}

QRect PictureKeeper::Redo() {
    QRect changed;
    history_.Redo(surface_.Image(), &changed);
    return changed;
}

void PictureKeeper::StartHistory() {
    // A finger down through a clear draws on from where it is, in the new record.
    emit RecordStarted();
    history_.Drop();
    base_ = MonitorSurface();
    if (surface_.IsNull())
        return;
    std::optional<QRgb> plain;
    if (source_.plain)
        plain = source_.plain().rgb();
    history_.StartOver(&surface_, &base_, plain);
}

void PictureKeeper::Start() {
    desktop_ = ThePlatform().Desktop();
    surface_.Start(desktop_.monitors, desktop_.primary.ratio, source_.picture);
    SurfaceChanged();
}

void PictureKeeper::Drop() {
    surface_.Drop();
    StartHistory();
}

void PictureKeeper::Fill(const QColor &colour) {
    surface_.Fill(colour);
    StartHistory();
    emit Changed(QRect());
}

QImage PictureKeeper::PictureOrBlack(const QRect &onDisplay) {
    QImage picture;
    try {
        picture = source_.picture(onDisplay);
    } catch (const Error &) {
    }
    if (picture.size() != onDisplay.size()) {
        picture = QImage(onDisplay.size(), QImage::Format_RGB32);
        picture.fill(Qt::black);
    }
    return picture;
}

QImage PictureKeeper::PictureOrLater(const QRect &onDisplay) {
    if (!source_.later || !source_.later())
        return PictureOrBlack(onDisplay);
    later_->start();
    return {};
}

void PictureKeeper::CompleteSurface() {
    if (surface_.IsNull() || surface_.Pending().isEmpty())
        return;
    // The monitors changed again, and the window has yet to follow: it follows first.
    const DesktopArea desktop = ThePlatform().Desktop();
    if (desktop.monitors != desktop_.monitors || desktop.logical != desktop_.logical) {
        later_->start();
        return;
    }
    // Where the pictures come, in logical pixels.
    const qreal ratio = desktop_.primary.ratio;
    QRegion coming;
    for (const QRect &r : surface_.Pending())
        coming |= QRectF(QPointF(r.topLeft()) / ratio, QSizeF(r.size()) / ratio).toAlignedRect();
    const MonitorSurface::Source source =
        AskedOnce([this](const QRect &area) { return PictureOrBlack(area); });
    // What was black takes strokes now. The record takes the pictures too, unless a stroke it
    // holds reached where they come: that part was kept out of the stroke, and painting it
    // again would not; the record then starts over the whole picture.
    const bool follow = history_.IsStarted() && !history_.Reaches(coming);
    if (follow)
        history_.SurfaceWillChange();
    surface_.Complete(source);
    if (follow)
        base_.Complete(source);
    SurfaceChanged(!follow);
}

void PictureKeeper::FollowMonitors() {
    if (surface_.IsNull())
        return;
    const DesktopArea desktop = ThePlatform().Desktop();
    if (desktop.monitors == desktop_.monitors && desktop.primary.ratio == desktop_.primary.ratio &&
        desktop.primary.device == desktop_.primary.device && desktop.logical == desktop_.logical)
        return;
    const bool sameRatio = desktop.primary.ratio == desktop_.primary.ratio;
    desktop_ = desktop;
    // On the writing window the picture of what newly shows comes later, once the monitors
    // have settled.
    const MonitorSurface::Source source =
        AskedOnce([this](const QRect &area) { return PictureOrLater(area); });
    // The record follows every monitor as the surface does; at another ratio its segments
    // would no longer land on the same pixels, and it starts anew.
    const bool follow = sameRatio && history_.IsStarted();
    if (follow)
        history_.SurfaceWillChange();
    surface_.Change(desktop.monitors, desktop.primary.ratio, source);
    if (follow)
        base_.Change(desktop.monitors, desktop.primary.ratio, source);
    SurfaceChanged(!follow);
    if (follow) {
        history_.Relayout(surface_.Image());
        // Fingers down go on once lifted and put down again.
        emit MonitorsMoved();
    }
}

void PictureKeeper::SurfaceChanged(bool newRecord) {
    strokeClip_.reset();
    if (!surface_.CoversBounds()) {
        // The shown parts in logical pixels; at ratio 1 exactly the monitors. None shown (every
        // monitor new, its picture to come): nowhere, not anywhere.
        strokeClip_.emplace();
        const qreal ratio = desktop_.primary.ratio;
        for (const QRect &r : surface_.Shown()) {
            const QPoint topLeft = (QPointF(r.topLeft()) / ratio).toPoint();
            const QPoint end = (QPointF(r.bottomRight() + QPoint(1, 1)) / ratio).toPoint();
            *strokeClip_ |= QRect(topLeft, end - QPoint(1, 1));
        }
    }
    if (newRecord)
        StartHistory();
    emit Changed(QRect());
}
