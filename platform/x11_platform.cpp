// The X11 backend: the only unit that talks to the X server for windows and the screen.
#include "platform/colour_key.h"
#include "platform/platform.h"
#include "platform/x11_grab.h"
#include "platform/x11_screen.h"
#include "platform/x11_still_screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

class X11Platform final : public Platform {
public:
    X11Platform()
        : connection_(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }

    ScreenArea PrimaryScreen() override {
        // The display's own figures: Qt's, times its ratio, can be a pixel off the display.
        const std::optional<ScreenArea> area = X11PrimaryScreen(connection_, root_);
        return area ? *area : Platform::PrimaryScreen();
    }

    QImage GrabScreen() override {
        return GrabX11Screen(connection_, root_, PrimaryScreen().device);
    }

    void AwaitStillScreen() override {
        X11AwaitStillArea(connection_, root_, PrimaryScreen().device, std::chrono::seconds(1));
    }

    void PrepareTopmost(QWidget *window) override {
        // Under a window manager the top band is its business: ask to be in it. Without one,
        // the restacking on every tick does it alone.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }

    void RaiseTopmost(QWidget *window) override {
        if (!window->testAttribute(Qt::WA_WState_Created))
            return;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, xcb_window_t(window->winId()),
                             XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // Without a flush the request would wait in the buffer until Qt's next round trip.
        xcb_flush(connection_);
    }

    void EnableColourKey(QWidget *window, QRgb key) override { new ColourKeyShape(window, key); }

private:
    xcb_connection_t *connection_;
    xcb_window_t root_;
};

} // namespace

std::unique_ptr<Platform> CreateX11Platform() {
    return std::make_unique<X11Platform>();
}

bool DisplayAvailable() {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool ok = connection && !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return ok;
}
