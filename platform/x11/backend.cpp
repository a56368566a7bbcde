// The X11 backend: the only unit that talks to the X server for windows and the screen.
#include "platform/colour_key.h"
#include "platform/platform.h"
#include "platform/portal/screenshot.h"
#include "platform/x11/grab.h"
#include "platform/x11/reply.h"
#include "platform/x11/screen.h"
#include "platform/x11/stacking.h"
#include "platform/x11/still_screen.h"
#include "platform/x11/taskbar.h"
#include "platform/x11/unmanaged.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The first answer of Xwayland's screenshot portal on GNOME waits for the user's "Allow".
constexpr std::chrono::seconds kPortalAllowed(30);

// Clicks follow the shown part: the input shape, in the display's pixels.
void SetInputShape(xcb_connection_t *connection, QWidget *window, const QRegion &shown) {
    const qreal ratio = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(std::size_t(shown.rectCount()));
    for (const QRect &r : shown) {
        const QRect device(
            QPoint(qRound(r.left() * ratio), qRound(r.top() * ratio)),
            QPoint(qRound((r.right() + 1) * ratio) - 1, qRound((r.bottom() + 1) * ratio) - 1));
        rects.push_back({int16_t(device.x()), int16_t(device.y()), uint16_t(device.width()),
                         uint16_t(device.height())});
    }
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window->winId()), 0, 0,
                         uint32_t(rects.size()), rects.data());
    xcb_flush(connection);
}

// What the toolbar window needs beside the toolkit: a press on it gives it the keyboard (an
// unmanaged window gets it from no window manager), and the program's entry in the task list
// comes up with it.
class TopmostWindow : public QObject {
public:
    TopmostWindow(QWidget *window, xcb_connection_t *connection, xcb_window_t root,
                  bool keepsNoKeyboard)
        : QObject(window), window_(window), connection_(connection),
          keepsNoKeyboard_(keepsNoKeyboard), mark_(X11Atom(connection, kStripMark)),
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
        else if (type == QEvent::Polish && watched->isWidgetType())
            Polished(static_cast<QWidget *>(watched));
        else if (type == QEvent::Show && watched->isWidgetType())
            OtherShown(static_cast<QWidget *>(watched));
        return false;
    }

private:
    xcb_atom_t Atom(const char *name) { return X11Atom(connection_, name); }

    // Tells the strips' watches, this copy's and any other's, that the window is one of ours.
    // The mark goes out before the window is mapped, on the connection that maps it.
    void Mark(QWidget *window) {
        const uint32_t yes = 1;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                            mark_, XCB_ATOM_CARDINAL, 32, 1, &yes);
    }

    // Qt keeps every tooltip above other windows, yet makes its X window anew when it maps it
    // unless the tooltip's own flags say so too: the mark would stay on the window thrown away.
    // A tooltip is polished before its X window is made.
    void Polished(QWidget *widget) {
        if (widget->windowType() == Qt::ToolTip && !widget->testAttribute(Qt::WA_WState_Created) &&
            !widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            widget->overrideWindowFlags(widget->windowFlags() | Qt::WindowStaysOnTopHint);
    }

    // Right before a window is mapped. A tooltip or a menu opens where the pointer is, over the
    // strip too: the strip put back on top of it would hide it.
    void OtherShown(QWidget *widget) {
        if (widget->isWindow() &&
            (widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::Popup))
            Mark(widget);
    }

    // Right before the window is mapped.
    void Shown() {
        // Compositors shadow every kind of window but the desktop's by default (picom, whose
        // shadow around the strip would darken the slideshow); the kind means nothing else to
        // anyone for a window no window manager manages.
        const xcb_window_t id = xcb_window_t(window_->winId());
        // sway gives the keyboard to an unmanaged window as it maps and as it is clicked, so
        // that the slide would hear no key from the moment the strip shows; it leaves alone the
        // kinds that take no keys, a utility window's among them.
        const xcb_atom_t kinds[] = {Atom("_NET_WM_WINDOW_TYPE_DESKTOP"),
                                    Atom("_NET_WM_WINDOW_TYPE_UTILITY")};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, Atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, keepsNoKeyboard_ ? 2 : 1, kinds);
        // Read by compton's heirs where they are told to respect it.
        const uint32_t noShadow = 0;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, Atom("_COMPTON_SHADOW"),
                            XCB_ATOM_CARDINAL, 32, 1, &noShadow);
        // Another copy of the program shows its strip at the same place: neither may take the
        // other's for a window risen over its own.
        Mark(window_);
        entry_.Show();
    }

    QWidget *window_;
    xcb_connection_t *connection_;
    bool keepsNoKeyboard_;
    xcb_atom_t mark_;
    StackingWatch watch_;
    TaskbarEntry entry_;
};

class X11Platform final : public Platform {
public:
    X11Platform()
        : connection_(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        monitors_ = X11HasMonitors(connection_);
        // Xwayland cannot read its own screen: the desktop's portal gives the picture.
        if (X11IsXwayland(connection_)) {
            portal_.emplace();
            // sway keeps every X11 window it manages below a full-screen window, a full-screen
            // one too (it takes that state from the slide, which comes back tiled), and shows
            // windows it does not manage above it.
            if (X11WindowManagerIsWlroots(connection_, root_))
                unmanagedFront_ = new UnmanagedFront(connection_);
        }
    }

    ScreenArea PrimaryScreen() override {
        // The display's own figures: Qt's, times its ratio, can be a pixel off the display.
        const std::optional<ScreenArea> area =
            monitors_ ? X11PrimaryScreen(connection_, root_) : std::nullopt;
        return area ? *area : Platform::PrimaryScreen();
    }

    std::vector<MonitorArea> Monitors() override {
        return monitors_ ? X11Monitors(connection_, root_) : Platform::Monitors();
    }

    QImage GrabArea(const QRect &device, Grab when) override {
        if (portal_)
            return PortalArea(device);
        if (when == Grab::OnceStill)
            return GrabStillX11Screen(connection_, root_, device, std::chrono::seconds(1));
        return GrabX11Screen(connection_, root_, device);
    }

    QImage GrabBeneath(QWidget *window, const QRect &device) override {
        if (portal_ || !window->isVisible() || !window->testAttribute(Qt::WA_WState_Created))
            return GrabArea(device, Grab::OnceStill);
        // For the moment of the grab the window's shape leaves out the area: the server shows
        // what lies beneath it there, and the windows there repaint what they uncover; the rest
        // of the window, its strip too, stays. The toolkit knows nothing of it, so the window
        // stays shown, with its surface.
        const xcb_window_t id = xcb_window_t(window->winId());
        const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, id, root_, 0, 0), nullptr));
        const Reply<xcb_get_geometry_reply_t> size(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr));
        std::vector<xcb_rectangle_t> rest; // none where the window cannot be read: no shape
        if (origin && size) {
            const QRegion kept = QRegion(0, 0, size->width, size->height) -
                                 device.translated(-origin->dst_x, -origin->dst_y);
            for (const QRect &r : kept)
                rest.push_back(
                    {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        }
        // A press there meanwhile would reach what lies beneath, a desktop icon or a window,
        // and the stroke it starts would be lost: the window holds the pointer for the moment,
        // so what the pointer does there waits in the queue and draws once the picture is in. A
        // button already held keeps going where it went.
        const bool held = HoldPointer(id);
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, uint32_t(rest.size()),
                             rest.data());
        struct Restore {
            xcb_connection_t *connection;
            xcb_window_t id;
            bool held;
            ~Restore() {
                xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0,
                               XCB_NONE);
                if (held)
                    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
                xcb_flush(connection);
            }
        } restore{connection_, id, held};
        xcb_flush(connection_);
        return GrabSettledX11Screen(connection_, root_, device, std::chrono::seconds(1));
    }

    bool ReadsBeneathShown() override { return !portal_; }

    void PrepareTopmost(QWidget *window, std::function<void()> covered) override {
        // A window the window manager does not manage is outside all of its layers, above a
        // focused full-screen window too, and a restack of it goes straight to the server.
        window->setWindowFlag(Qt::X11BypassWindowManagerHint, true);
        // A Wayland desktop shadows every opaque window of Xwayland's, and one that ignores
        // window shapes shows their cut-out pixels black: a window with an alpha channel gets
        // no shadow, and its see-through pixels are see-through there too.
        if (portal_)
            window->setAttribute(Qt::WA_TranslucentBackground, true);
        topmost_ = new TopmostWindow(window, connection_, root_, unmanagedFront_ != nullptr);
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
        new ColourKeyShape(window, key, [connection = connection_](QWidget *w, const QRegion &r) {
            SetInputShape(connection, w, r);
        });
    }

    void Cover(QWidget *window, const QRect &area) override {
        window->setGeometry(area);
        if (window->isVisible() && window->testAttribute(Qt::WA_WState_Created)) {
            // Also where the toolkit believes the window is there already: a window manager
            // may have moved it without telling.
            const qreal ratio = window->devicePixelRatio();
            const DesktopArea desktop = Desktop();
            const QRect target = area == desktop.logical
                                     ? desktop.device
                                     : QRect(area.topLeft(), area.size() * ratio);
            const uint32_t values[] = {uint32_t(target.x()), uint32_t(target.y()),
                                       uint32_t(target.width()), uint32_t(target.height())};
            xcb_configure_window(connection_, xcb_window_t(window->winId()),
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                     XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            xcb_flush(connection_);
        }
        // A Wayland desktop keeps its own full-screen windows above every window of ours but a
        // full-screen one, and fits others under its panels.
        if (portal_ && !unmanagedFront_)
            window->setWindowState(window->windowState() | Qt::WindowFullScreen);
    }

    void OpenOver(QWidget *window, QWindow *front) override {
        // A Wayland desktop shows over a full-screen window only the dialogs that belong to it:
        // a window opened over the writing window or the whiteboard becomes one there.
        if (portal_ && !unmanagedFront_ && front && window->windowType() != Qt::Dialog)
            window->setWindowFlag(Qt::Dialog, true);
        Platform::OpenOver(window, front);
    }

private:
    // Sends the pointer's presses, releases and moves to the window wherever the pointer is,
    // unless a button is down (its press went somewhere already) or another program holds the
    // pointer. True when the window holds it.
    bool HoldPointer(xcb_window_t id) {
        const Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, id), nullptr));
        constexpr uint16_t kButtons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                      XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                      XCB_KEY_BUT_MASK_BUTTON_5;
        if (!pointer || (pointer->mask & kButtons))
            return false;
        const Reply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(
            connection_,
            xcb_grab_pointer(connection_, 1, id,
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr));
        return grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    }

    // The portal's picture is the whole desktop at the compositor's size: brought to the X
    // screen's size (a scaled desktop gives it in its own pixels), then the area cut out.
    QImage PortalArea(const QRect &device) {
        QImage desktop = portal_->Take(kPortalAllowed);
        const QSize root = X11RootSize(connection_, root_);
        if (desktop.size() != root)
            desktop = desktop.scaled(root, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return desktop.copy(device);
    }

    xcb_connection_t *connection_;
    xcb_window_t root_;
    bool monitors_ = false; // the server reports monitors (RandR 1.5); it does not change
    QPointer<TopmostWindow> topmost_;
    std::optional<PortalScreenshot> portal_;
    QPointer<UnmanagedFront> unmanagedFront_; // on sway: the program's windows over the slide
};

} // namespace

std::unique_ptr<Platform> CreateX11Platform() {
    return std::make_unique<X11Platform>();
}

QString PrepareX11Display() {
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    QString problem;
    if (xcb_connection_has_error(connection)) {
        problem =
            QStringLiteral("cannot open an X11 display; run it inside an X11 desktop session");
    } else {
        // Qt starts on a palette (8-bit) display but paints every window black there.
        problem = X11PaintProblem(connection, screenNumber);
        if (!problem.isEmpty())
            problem = QStringLiteral("cannot paint on this X11 display: ") + problem;
    }
    xcb_disconnect(connection);
    return problem;
}
