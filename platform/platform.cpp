#include "platform/platform.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
std::unique_ptr<Platform> installed;

// Stands in where there is no X11 display: nothing is kept on top or see-through, and the
// screen reads as black.
class NullPlatform final : public Platform {
public:
    QImage GrabScreen() override;
    void PrepareTopmost(QWidget *) override {}
    void RaiseTopmost(QWidget *) override {}
    void EnableColourKey(QWidget *, QRgb) override {}
};

QImage NullPlatform::GrabScreen() {
    QSize size(640, 480);
    if (QGuiApplication::primaryScreen())
        size = QGuiApplication::primaryScreen()->size();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}
} // namespace

std::unique_ptr<Platform> CreateX11Platform();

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
