// The X11 backend: the program's windows on the X server (staying on top, see-through, covering
// the screen, dialogs), each as the desktop's kind asks; its pictures come from its screen source.
#include "platform/x11/backend.h"

#include "platform/colour_key.h"
#include "platform/x11/grab_source.h"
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
    X11Platform(DesktopKind kind, std::unique_ptr<ScreenSource> screen)
        : kind_(kind), screen_(std::move(screen)),
          connection_(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        monitors_ = X11HasMonitors(connection_);
        // sway keeps every X11 window it manages below a full-screen window, a full-screen
        // one too (it takes that state from the slide, which comes back tiled), and shows
        // windows it does not manage above it.
        if (kind_ == DesktopKind::XwaylandWlroots)
            unmanagedFront_ = new UnmanagedFront(connection_);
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

    QImage GrabArea(const QRect &device, Grab when) override { return screen_->Area(device, when); }

    QImage GrabBeneath(QWidget *window, const QRect &device) override {
        return screen_->Beneath(window, device);
    }

    bool ReadsBeneathShown() override { return screen_->ReadsBeneathShown(); }

    void PrepareTopmost(QWidget *window, std::function<void()> covered) override {
        // A window the window manager does not manage is outside all of its layers, above a
        // focused full-screen window too, and a restack of it goes straight to the server.
        window->setWindowFlag(Qt::X11BypassWindowManagerHint, true);
        // A Wayland desktop shadows every opaque window of Xwayland's, and one that ignores
        // window shapes shows their cut-out pixels black: a window with an alpha channel gets
        // no shadow, and its see-through pixels are see-through there too.
        if (UnderWayland(kind_))
            window->setAttribute(Qt::WA_TranslucentBackground, true);
        topmost_ =
            new TopmostWindow(window, connection_, root_, kind_ == DesktopKind::XwaylandWlroots);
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
        if (kind_ == DesktopKind::Xwayland)
            window->setWindowState(window->windowState() | Qt::WindowFullScreen);
    }

    void OpenOver(QWidget *window, QWindow *front) override {
        // A Wayland desktop shows over a full-screen window only the dialogs that belong to it:
        // a window opened over the writing window or the whiteboard becomes one there.
        if (kind_ == DesktopKind::Xwayland && front && window->windowType() != Qt::Dialog)
            window->setWindowFlag(Qt::Dialog, true);
        Platform::OpenOver(window, front);
    }

private:
    const DesktopKind kind_;
    const std::unique_ptr<ScreenSource> screen_;
    xcb_connection_t *connection_;
    xcb_window_t root_;
    bool monitors_ = false; // the server reports monitors (RandR 1.5); it does not change
    QPointer<TopmostWindow> topmost_;
    QPointer<UnmanagedFront> unmanagedFront_; // on wlroots: the program's windows over the slide
};

xcb_connection_t *QtConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t RootOf(xcb_connection_t *connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

} // namespace

DesktopKind X11DesktopKind() {
    xcb_connection_t *connection = QtConnection();
    const xcb_window_t root = RootOf(connection);
    if (X11IsXwayland(connection))
        return X11WindowManagerIsWlroots(connection, root) ? DesktopKind::XwaylandWlroots
                                                           : DesktopKind::Xwayland;
    return X11CompositorRunning(connection, root) ? DesktopKind::X11Composited : DesktopKind::X11;
}

std::unique_ptr<ScreenSource> CreateX11ScreenSource() {
    xcb_connection_t *connection = QtConnection();
    return CreateX11GrabSource(connection, RootOf(connection));
}

QSize X11DisplaySize() {
    xcb_connection_t *connection = QtConnection();
    return X11RootSize(connection, RootOf(connection));
}

std::unique_ptr<Platform> CreateX11Platform(DesktopKind kind,
                                            std::unique_ptr<ScreenSource> screen) {
    return std::make_unique<X11Platform>(kind, std::move(screen));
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
