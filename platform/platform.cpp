#include "platform/platform.h"

#include "platform/portal/portal_source.h"
#include "platform/screen_source.h"
#include "platform/x11/backend.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {
std::unique_ptr<Platform> installed;

// Stands in where there is no X11 display: nothing is kept on top or see-through, and the
// screen reads as black.
class NullPlatform final : public Platform {
public:
    QImage GrabArea(const QRect &device, Grab when) override { return screen_->Area(device, when); }
    QImage GrabBeneath(QWidget *window, const QRect &device) override {
        return screen_->Beneath(window, device);
    }
    bool ReadsBeneathShown() override { return screen_->ReadsBeneathShown(); }
    void PrepareTopmost(QWidget *, std::function<void()>) override {}
    bool RaiseTopmost(QWidget *) override { return true; }
    void EnableColourKey(QWidget *, QRgb) override {}

private:
    const std::unique_ptr<ScreenSource> screen_ = CreateNullScreenSource();
};
} // namespace

ScreenArea Platform::PrimaryScreen() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {QRect(0, 0, 640, 480), QRect(0, 0, 640, 480), 1.0};
    ScreenArea area;
    area.logical = screen->geometry();
    area.ratio = screen->devicePixelRatio();
    // Qt keeps a screen's top left corner where the display puts it and divides only its size.
    area.device =
        QRect(area.logical.topLeft(), (QSizeF(area.logical.size()) * area.ratio).toSize());
    return area;
}

std::vector<MonitorArea> Platform::Monitors() {
    std::vector<MonitorArea> monitors;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const QSize size = (QSizeF(logical.size()) * screen->devicePixelRatio()).toSize();
        monitors.push_back({screen->name(), QRect(logical.topLeft(), size), screen == primary});
    }
    return monitors;
}

DesktopArea Platform::Desktop() {
    DesktopArea desktop;
    for (int asked = 0; asked < 3; ++asked) {
        desktop = MakeDesktop(Monitors(), PrimaryScreen());
        // The primary screen is the monitor marked primary, or the first one.
        const auto marked = std::find_if(desktop.monitors.begin(), desktop.monitors.end(),
                                         [](const MonitorArea &m) { return m.primary; });
        const MonitorArea &primary =
            marked != desktop.monitors.end() ? *marked : desktop.monitors.front();
        if (primary.device == desktop.primary.device)
            break;
    }
    return desktop;
}

QImage Platform::GrabDesktop(Grab when) {
    const DesktopArea desktop = Desktop();
    QImage picture = GrabArea(desktop.device, when);
    if (desktop.monitors.size() == 1 || picture.size() != desktop.device.size())
        return picture;
    // Between monitors the display holds whatever no one shows: black.
    QRegion shown;
    for (const MonitorArea &m : desktop.monitors)
        shown |= m.device.translated(-desktop.device.topLeft());
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : QRegion(picture.rect()).subtracted(shown))
        painter.fillRect(r, Qt::black);
    return picture;
}

QImage Platform::GrabBeneath(QWidget *, const QRect &device) {
    return GrabArea(device, Grab::OnceStill);
}

void Platform::Cover(QWidget *window, const QRect &area) {
    window->setGeometry(area);
}

void Platform::OpenOver(QWidget *window, QWindow *front) {
    // Window systems keep that relation for dialogs.
    if (window->windowType() == Qt::Dialog) {
        window->winId();
        window->windowHandle()->setTransientParent(front);
    }
}

QString PreparePlatform() {
    // The program is an X11 program; under Wayland it runs through Xwayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        return {};
    return PrepareX11Display();
}

std::unique_ptr<Platform> CreatePlatform() {
    // The one place the desktop's kind is decided; everything that differs between desktops
    // follows from it.
    const DesktopKind kind = QGuiApplication::platformName() == QLatin1String("xcb")
                                 ? X11DesktopKind()
                                 : DesktopKind::None;
    switch (kind) {
    case DesktopKind::None:
        break;
    case DesktopKind::X11:
    case DesktopKind::X11Composited:
        return CreateX11Platform(kind, CreateX11ScreenSource());
    case DesktopKind::Xwayland:
    case DesktopKind::XwaylandWlroots:
        // Xwayland cannot read its own screen: the desktop's portal gives the picture.
        return CreateX11Platform(kind, CreatePortalScreenSource(X11DisplaySize));
    }
    return std::make_unique<NullPlatform>();
}

void InstallPlatform(std::unique_ptr<Platform> platform) {
    installed = std::move(platform);
}

Platform &ThePlatform() {
    if (!installed)
        installed = CreatePlatform();
    return *installed;
}
