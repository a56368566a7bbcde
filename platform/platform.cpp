#include "platform/platform.h"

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
    QImage GrabArea(const QRect &device, Grab) override;
    void PrepareTopmost(QWidget *, std::function<void()>) override {}
    bool RaiseTopmost(QWidget *) override { return true; }
    void EnableColourKey(QWidget *, QRgb) override {}
};

QImage NullPlatform::GrabArea(const QRect &device, Grab) {
    QImage image(device.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}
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

DesktopArea MakeDesktop(std::vector<MonitorArea> monitors, const ScreenArea &primary) {
    DesktopArea desktop;
    desktop.primary = primary;
    std::erase_if(monitors, [](const MonitorArea &m) { return m.device.isEmpty(); });
    if (monitors.empty())
        monitors.push_back({QString(), primary.device, true});
    for (const MonitorArea &m : monitors)
        desktop.device |= m.device;
    desktop.monitors = std::move(monitors);
    // In logical pixels a screen keeps its top left corner and divides only its size; the
    // window over the whole box is measured from the primary screen's corner.
    const qreal ratio = primary.ratio;
    const QPointF offset = QPointF(desktop.device.topLeft() - primary.device.topLeft()) / ratio;
    desktop.logical = QRect(primary.logical.topLeft() + offset.toPoint(),
                            (QSizeF(desktop.device.size()) / ratio).toSize());
    if (desktop.device == primary.device)
        desktop.logical = primary.logical;
    return desktop;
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

std::unique_ptr<Platform> CreateX11Platform();
QString PrepareX11Display();

QString PreparePlatform() {
    // The program is an X11 program; under Wayland it runs through Xwayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        return {};
    return PrepareX11Display();
}

std::unique_ptr<Platform> CreatePlatform() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return CreateX11Platform();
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
