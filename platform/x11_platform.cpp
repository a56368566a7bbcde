// The X11 backend: the only unit that talks to the X server for windows and the screen.
#include "platform/colour_key.h"
#include "platform/platform.h"
#include "platform/x11_grab.h"
#include "platform/x11_reply.h"
#include "platform/x11_screen.h"
#include "platform/x11_stacking.h"
#include "platform/x11_still_screen.h"
#include "platform/x11_taskbar.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// What the toolbar window needs beside the toolkit: a press on it gives it the keyboard (an
// unmanaged window gets it from no window manager), and the program's entry in the task list
// comes up with it.
class TopmostWindow : public QObject {
public:
    TopmostWindow(QWidget *window, xcb_connection_t *connection, xcb_window_t root)
        : QObject(window), window_(window), connection_(connection),
          entry_(connection, root, window) {
        qApp->installEventFilter(this);
    }

    StackingWatch &Watch() { return watch_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == window_ && !window_->isActiveWindow())
            window_->activateWindow();
        else if (type == QEvent::Show && watched == window_)
            Shown();
        return false;
    }

private:
    xcb_atom_t Atom(const char *name) { return X11Atom(connection_, name); }

    // Right before the window is mapped.
    void Shown() {
        // Compositors shadow every kind of window but the desktop's by default (picom, whose
        // shadow around the strip would darken the slideshow); the kind means nothing else to
        // anyone for a window no window manager manages.
        const xcb_window_t id = xcb_window_t(window_->winId());
        const xcb_atom_t desktop = Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &desktop);
        // Read by compton's heirs where they are told to respect it.
        const uint32_t noShadow = 0;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, Atom("_COMPTON_SHADOW"),
                            XCB_ATOM_CARDINAL, 32, 1, &noShadow);
        entry_.Show();
    }

    QWidget *window_;
    xcb_connection_t *connection_;
    StackingWatch watch_;
    TaskbarEntry entry_;
};

class X11Platform final : public Platform {
public:
    X11Platform()
        : connection_(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        monitors_ = X11HasMonitors(connection_);
    }

    ScreenArea PrimaryScreen() override {
        // The display's own figures: Qt's, times its ratio, can be a pixel off the display.
        const std::optional<ScreenArea> area =
            monitors_ ? X11PrimaryScreen(connection_, root_) : std::nullopt;
        return area ? *area : Platform::PrimaryScreen();
    }

    QImage GrabArea(const QRect &device, Grab when) override {
        if (when == Grab::OnceStill)
            return GrabStillX11Screen(connection_, root_, device, std::chrono::seconds(1));
        return GrabX11Screen(connection_, root_, device);
    }

    void PrepareTopmost(QWidget *window, std::function<void()> covered) override {
        // A window the window manager does not manage is outside all of its layers, above a
        // focused full-screen window too, and a restack of it goes straight to the server.
        window->setWindowFlag(Qt::X11BypassWindowManagerHint, true);
        topmost_ = new TopmostWindow(window, connection_, root_);
        topmost_->Watch().OnCovered(std::move(covered));
    }

    bool RaiseTopmost(QWidget *window) override {
        if (!topmost_ || !topmost_->Watch().Ok())
            return true; // nothing tells when the window is covered: keep looking
        // Only the shown part matters: the rest lets the windows beneath show anyway. The mask
        // is in the toolkit's pixels, the server's window in the display's. Until the window
        // and its shape exist there is nothing to watch yet: keep looking.
        const QRectF part(window->mask().boundingRect());
        if (!window->testAttribute(Qt::WA_WState_Created) || part.isEmpty())
            return true;
        const qreal ratio = window->devicePixelRatioF();
        return topmost_->Watch().RaiseIfCovered(
            xcb_window_t(window->winId()),
            QRectF(part.topLeft() * ratio, part.size() * ratio).toAlignedRect());
    }

    void EnableColourKey(QWidget *window, QRgb key) override {
        new ColourKeyShape(window, key, connection_);
    }

private:
    xcb_connection_t *connection_;
    xcb_window_t root_;
    bool monitors_ = false; // the server reports monitors (RandR 1.5); it does not change
    QPointer<TopmostWindow> topmost_;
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
