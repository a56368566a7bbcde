/*
 * Puts the program in the desktop's task list through a window of its own that is never seen, and
 * keeps the program's other top-level windows out of that list. Show creates and maps that window
 * only while a window manager runs; a later change of _NET_SUPPORTING_WM_CHECK on the root retries
 * it. The native filter turns a close request on the entry into a close event for the main window,
 * and sends the entry back to iconic whenever it gets mapped. The Qt event filter marks every
 * other top-level window skip-taskbar as it is shown.
 */
#include "platform/x11/taskbar.h"
#include "platform/x11/reply.h"
#include "platform/x11/screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QSysInfo>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The ICCCM IconicState value, and the WM_HINTS flag bits saying the input and initial_state
// fields are set.
constexpr uint32_t kIconicState = 3;
constexpr uint32_t kInputHint = 1, kStateHint = 2;

} // namespace

TaskbarEntry::TaskbarEntry(xcb_connection_t *connection, xcb_window_t root, QWidget *main)
    : connection_(connection), root_(root), main_(main) {
    protocols_ = Atom("WM_PROTOCOLS");
    deleteWindow_ = Atom("WM_DELETE_WINDOW");
    supportingCheck_ = Atom("_NET_SUPPORTING_WM_CHECK");
    netState_ = Atom("_NET_WM_STATE");
    skipTaskbar_ = Atom("_NET_WM_STATE_SKIP_TASKBAR");
    changeState_ = Atom("WM_CHANGE_STATE");
    // Both filters are needed: the native one sees the entry's X events, the Qt one sees the Show
    // events of the program's windows.
    qApp->installNativeEventFilter(this);
    qApp->installEventFilter(this);
}

TaskbarEntry::~TaskbarEntry() {
    // The entry can outlive the application object, and then there is nothing left to remove the
    // filters from.
    if (qApp) {
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }
    // The window exists only once Show has run Create under a window manager.
    if (window_ != XCB_NONE) {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
}

xcb_atom_t TaskbarEntry::Atom(const char *name) {
    return X11Atom(connection_, name);
}

bool TaskbarEntry::WindowManagerRuns() {
    return X11WindowManagerWindow(connection_, root_) != XCB_NONE;
}

void TaskbarEntry::Create() {
    window_ = xcb_generate_id(connection_);
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // A 1×1 window on the root; the structure mask makes its own MapNotify arrive, which
    // nativeEventFilter relies on.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    const xcb_atom_t utf8 = Atom("UTF8_STRING");
    const QByteArray title = main_->windowTitle().toUtf8();
    // The title is read once, here: a later change of the main window's title does not reach the
    // entry.
    for (const char *name : {"WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME", "_NET_WM_ICON_NAME"})
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, Atom(name), utf8, 8,
                            uint32_t(title.size()), title.constData());
    // The class the toolkit gives the program's other windows, so that the list groups them.
    QByteArray resource = QCoreApplication::applicationName().toLocal8Bit();
    QByteArray className = resource;
    if (!className.isEmpty())
        className[0] = char(QChar::toUpper(uint(className[0])));
    // Instance and class names, each ending in a NUL, as WM_CLASS expects: "viewer" gives
    // "viewer\0Viewer\0".
    const QByteArray wmClass = resource + '\0' + className + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.constData());
    // Told apart from the program's windows by its role, as they are from each other.
    static const char role[] = "TaskbarEntry";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, Atom("WM_WINDOW_ROLE"),
                        XCB_ATOM_STRING, 8, uint32_t(sizeof role - 1), role);
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    const QByteArray host = QSysInfo::machineHostName().toLocal8Bit();
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, uint32_t(host.size()), host.constData());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, protocols_, XCB_ATOM_ATOM, 32,
                        1, &deleteWindow_);
    // Never to be given the keyboard; starts (and stays) iconic.
    const uint32_t hints[9] = {kInputHint | kStateHint, 0, kIconicState, 0, 0, 0, 0, 0, 0};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, 9, hints);
    const xcb_atom_t normal = Atom("_NET_WM_WINDOW_TYPE_NORMAL");
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &normal);
    // The icon at each size the picture comes in: width, height, then ARGB pixels row by row.
    const QIcon icon = main_->windowIcon();
    QList<QSize> sizes = icon.availableSizes();
    // An icon that reports no sizes still gets rendered at three common ones.
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(32, 32), QSize(48, 48)};
    std::vector<uint32_t> data;
    for (QSize size : sizes) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // Sizes that give no picture are left out; if none does, no _NET_WM_ICON is set at all.
        if (image.isNull())
            continue;
        data.push_back(uint32_t(image.width()));
        data.push_back(uint32_t(image.height()));
        for (int y = 0; y < image.height(); ++y) {
            // A 16×16 image adds 2 + 256 = 258 values; each ARGB32 pixel is one 32-bit value, read
            // straight from the scanline.
            const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
            data.insert(data.end(), line, line + image.width());
        }
    }
    if (!data.empty())
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_ICON"),
                            XCB_ATOM_CARDINAL, 32, uint32_t(data.size()), data.data());
}

void TaskbarEntry::Show() {
    // Recorded before the early returns, so that a window manager that starts later still gets the
    // entry (see the property case below).
    wanted_ = true;
    if (mapped_)
        return;
    // Without a window manager an iconic window would simply show: there is no list then.
    if (!WindowManagerRuns())
        return;
    if (window_ == XCB_NONE)
        Create();
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    mapped_ = true;
}

void TaskbarEntry::Iconify() {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window_;
    event.type = changeState_;
    event.data.data32[0] = kIconicState;
    // ICCCM's WM_CHANGE_STATE request goes to the root, with the masks a window manager listens on
    // for redirected requests.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection_);
}

bool TaskbarEntry::nativeEventFilter(const QByteArray &type, void *message, qintptr *) {
    if (type != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Clearing the top bit makes events sent by another client, as window manager messages are,
    // match too.
    switch (event->response_type & ~0x80) {
    case XCB_CLIENT_MESSAGE: {
        const auto *e = reinterpret_cast<const xcb_client_message_event_t *>(event);
        // Other client messages, and other protocols on this window, stay with the toolkit.
        if (window_ == XCB_NONE || e->window != window_ || e->type != protocols_ ||
            e->data.data32[0] != deleteWindow_)
            return false;
        // The close command of the program's entry is the main window's, whatever runs over it.
        QCloseEvent close;
        // Sent synchronously; whether the program ends is up to the main window's close handling.
        QCoreApplication::sendEvent(main_, &close);
        return true;
    }
    case XCB_MAP_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        // The window manager maps an iconic window only when it is restored, which in practice
        // means it was chosen in the list.
        if (window_ == XCB_NONE || e->window != window_)
            return false;
        // Chosen in the task list: nothing of this window is to be seen; the window the user
        // works in comes forward instead.
        Iconify();
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->activateWindow();
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->window == root_ && e->atom == supportingCheck_ && wanted_ && !mapped_)
            Show(); // a window manager has come up since
        // Not consumed: the toolkit may follow the same root property.
        return false;
    }
    default:
        return false;
    }
}

bool TaskbarEntry::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Shown before it is mapped: the toolkit keeps states it does not set itself.
    if (!widget->isWindow() || widget->windowFlags().testFlag(Qt::BypassWindowManagerHint) ||
        !widget->windowHandle() || widget->windowType() == Qt::Popup ||
        widget->windowType() == Qt::ToolTip)
        return false;
    const xcb_window_t id = xcb_window_t(widget->winId());
    // Reads up to 64 atoms; a failed read leaves reply empty and the state is appended regardless.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, id, netState_, XCB_ATOM_ATOM, 0, 64),
        nullptr));
    if (reply) {
        const auto *states = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        // Already marked (a window shown again): appending once more would duplicate the atom.
        if (std::find(states, states + count, skipTaskbar_) != states + count)
            return false;
    }
    // Appending keeps whatever states the toolkit has already put there.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, id, netState_, XCB_ATOM_ATOM, 32, 1,
                        &skipTaskbar_);
    return false;
}
