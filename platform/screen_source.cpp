/*
 * Supplies grabs where no display is read: each is a black RGB32 picture of the asked size.
 */
#include "platform/screen_source.h"

namespace {

class NullScreenSource final : public ScreenSource {
public:
    QImage Area(const QRect &device, Platform::Grab) override {
        QImage image(device.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }
    // Black beneath a window as everywhere else.
    bool ReadsBeneathShown() const override { return true; }
};

} // namespace

std::unique_ptr<ScreenSource> CreateNullScreenSource() {
    return std::make_unique<NullScreenSource>();
}
