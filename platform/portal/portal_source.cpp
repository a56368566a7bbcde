/*
 * Each grab asks the portal for a whole-desktop picture, waiting up to 30 s for the user's first
 * consent. It brings that picture to the display's current size and cuts out the asked area. The
 * Grab timing goes unused, since each request yields a fresh picture.
 */
#include "platform/portal/portal_source.h"

#include "platform/portal/screenshot.h"

#include <chrono>

namespace {

// The first answer of the screenshot portal on GNOME waits for the user's "Allow".
constexpr std::chrono::seconds kPortalAllowed(30);

class PortalScreenSource final : public ScreenSource {
public:
    explicit PortalScreenSource(std::function<QSize()> displaySize)
        : displaySize_(std::move(displaySize)) {}

    QImage Area(const QRect &device, Platform::Grab) override {
        QImage desktop = portal_.Take(kPortalAllowed);
        const QSize size = displaySize_();
        if (desktop.size() != size)
            desktop = desktop.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return desktop.copy(device);
    }

private:
    std::function<QSize()> displaySize_;
    PortalScreenshot portal_;
};

} // namespace

std::unique_ptr<ScreenSource> CreatePortalScreenSource(std::function<QSize()> displaySize) {
    return std::make_unique<PortalScreenSource>(std::move(displaySize));
}
