#include "platform/x11/unmanaged.h"

#include "platform/x11/reply.h"
#include "platform/x11/screen.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstring>

bool X11WindowManagerIsWlroots(xcb_connection_t *connection, xcb_window_t root) {
    const xcb_window_t wm = X11WindowManagerWindow(connection, root);
    const xcb_atom_t name = X11Atom(connection, "_NET_WM_NAME", true);
    if (wm == XCB_NONE || name == XCB_ATOM_NONE)
        return false;
    const Reply<xcb_get_property_reply_t> title(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, wm, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 16),
        nullptr));
    static constexpr char kWlroots[] = "wlroots wm";
    return title && xcb_get_property_value_length(title.get()) == int(sizeof kWlroots - 1) &&
           std::memcmp(xcb_get_property_value(title.get()), kWlroots, sizeof kWlroots - 1) == 0;
}

namespace {

// How long the one-pixel window stays: the window manager shows it, and looks at the pointer
// again, on its first frame.
constexpr int kRepointMs = 100;

} // namespace

UnmanagedFront::UnmanagedFront(xcb_connection_t *connection)
    : QObject(qApp), connection_(connection) {
    qApp->installEventFilter(this);
    repointEnd_ = new QTimer(this);
    repointEnd_->setSingleShot(true);
    repointEnd_->setInterval(kRepointMs);
    connect(repointEnd_, &QTimer::timeout, this, [this] {
        xcb_unmap_window(connection_, repoint_);
        xcb_flush(connection_);
    });
}

bool UnmanagedFront::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Show:
        if (watched->isWidgetType())
            Shown(static_cast<QWidget *>(watched));
        break;
    case QEvent::Hide:
        if (watched->isWidgetType())
            Hidden(static_cast<QWidget *>(watched));
        break;
    case QEvent::Expose:
        Exposed(watched);
        break;
    case QEvent::WindowDeactivate:
        // The toolkit gave the front window the keyboard focus and the window manager took it
        // away again.
        if (!shown_.empty() && watched == shown_.back())
            Activate();
        break;
    default:
        break;
    }
    return false;
}

void UnmanagedFront::Shown(QWidget *window) {
    if (!window->isWindow() || !window->testAttribute(Qt::WA_WState_Created))
        return;
    // sway hands the keyboard to an unmanaged window as it maps unless its kind is a menu's, and
    // as it closes, to the window it belongs to, if any, else back to the slide. Menus and combo
    // lists say what they are; a completer's list does not, and would take the keyboard from the
    // dialog for good.
    if (window->windowType() == Qt::Popup) {
        static constexpr Qt::WidgetAttribute kMenuKinds[] = {
            Qt::WA_X11NetWmWindowTypeDropDownMenu, Qt::WA_X11NetWmWindowTypePopupMenu,
            Qt::WA_X11NetWmWindowTypeCombo, Qt::WA_X11NetWmWindowTypeMenu,
            Qt::WA_X11NetWmWindowTypeToolTip};
        if (std::none_of(std::begin(kMenuKinds), std::end(kMenuKinds),
                         [window](Qt::WidgetAttribute a) { return window->testAttribute(a); }))
            window->setAttribute(Qt::WA_X11NetWmWindowTypeCombo);
        return;
    }
    // The strip and tooltips are unmanaged already.
    if (window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint) ||
        window->windowType() == Qt::ToolTip)
        return;
    // Unmapped still: the server takes the change for its coming map. The toolkit need not know;
    // it places the window where it wants it anyway.
    const uint32_t unmanaged = 1;
    xcb_change_window_attributes(connection_, xcb_window_t(window->winId()),
                                 XCB_CW_OVERRIDE_REDIRECT, &unmanaged);
    xcb_flush(connection_);
    std::erase(shown_, window);
    shown_.emplace_back(window);
}

void UnmanagedFront::Exposed(QObject *watched) {
    const auto at =
        std::find_if(shown_.begin(), shown_.end(), [watched](const QPointer<QWidget> &w) {
            return w && w->windowHandle() == watched;
        });
    if (at == shown_.end() || !(*at)->windowHandle()->isExposed())
        return;
    // The window it belongs to is the one of ours behind it, if any: the toolkit names another
    // (the strip, or its own hidden leader window) as it maps it.
    const xcb_window_t id = xcb_window_t((*at)->winId());
    if (at == shown_.begin()) {
        xcb_delete_property(connection_, id, XCB_ATOM_WM_TRANSIENT_FOR);
    } else {
        const xcb_window_t behind = xcb_window_t((*(at - 1))->winId());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &behind);
    }
    xcb_flush(connection_);
    // The front window is on screen: the grab can hold now.
    if (at + 1 == shown_.end())
        Grab();
}

void UnmanagedFront::Hidden(QWidget *window) {
    if (window->isWindow() && window->windowType() == Qt::Popup) {
        // A menu or a completer let go of the keyboard as it closed, right before: the front
        // window takes it back at once, before a key typed on can go astray.
        Grab();
        return;
    }
    const auto was = std::find(shown_.begin(), shown_.end(), window);
    if (was == shown_.end())
        return;
    // The server ends a grab whose window is unmapped: the window behind takes it over.
    const bool front = was + 1 == shown_.end();
    shown_.erase(was);
    if (front)
        Grab();
    Repoint();
}

// Xwayland keeps the surface of an unmapped window for a second (so that the desktop can still
// pair it with its X window), and sway leaves the pointer on that surface until the pointer
// moves. Meanwhile Xwayland counts the pointer in none of its windows and places it by its
// relative moves alone: the first press after a window of ours closed under the pointer (the
// leave button, Escape, a dialog's button) landed on the root window, a whole move away from
// where it was aimed, and reached no window at all. sway looks again at what lies under the
// pointer as a window it manages comes: a window of one pixel (beneath a full-screen slide),
// shown for a moment, makes it do so at once.
void UnmanagedFront::Repoint() {
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (repoint_ == XCB_NONE) {
        repoint_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, repoint_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          values);
        // A floating utility window of one pixel, which re-tiles no window beside the slide;
        // neither keys nor a place in a task list: it is there only to be shown.
        const xcb_atom_t utility = X11Atom(connection_, "_NET_WM_WINDOW_TYPE_UTILITY");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, repoint_,
                            X11Atom(connection_, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &utility);
        // WM_NORMAL_HINTS: its least and its greatest size one pixel
        uint32_t sizes[18] = {16 | 32};
        sizes[5] = sizes[6] = sizes[7] = sizes[8] = 1;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, repoint_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizes);
        const xcb_atom_t state = X11Atom(connection_, "_NET_WM_STATE");
        const xcb_atom_t skip[] = {X11Atom(connection_, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   X11Atom(connection_, "_NET_WM_STATE_SKIP_PAGER")};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, repoint_, state, XCB_ATOM_ATOM, 32,
                            2, skip);
        const uint32_t noInput[] = {1, 0}; // WM_HINTS: input false
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, repoint_, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 2, noInput);
    }
    xcb_map_window(connection_, repoint_);
    xcb_flush(connection_);
    repointEnd_->start();
}

void UnmanagedFront::Activate() {
    // Once the toolkit is done with the change at hand.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (shown_.empty() || !shown_.back() || !shown_.back()->isVisible() ||
                QApplication::activePopupWidget() || QApplication::activeWindow() == shown_.back())
                return;
            QApplication::setActiveWindow(shown_.back());
        },
        Qt::QueuedConnection);
}

bool UnmanagedFront::Grab() {
    std::erase_if(shown_, [](const QPointer<QWidget> &w) { return !w || !w->isVisible(); });
    if (shown_.empty())
        return false;
    QWindow *front = shown_.back()->windowHandle();
    if (!front || !front->isExposed() || !front->setKeyboardGrabEnabled(true))
        return false;
    Activate();
    return true;
}
