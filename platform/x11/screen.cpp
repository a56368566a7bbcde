/*
 * Asks the X server directly, over xcb, about its screen: monitors through RandR's monitor list,
 * the root window's current size, whether the root visual is true colour deep enough to paint on,
 * which window manager runs, and whether the server is Xwayland. Each function sends its own
 * requests and keeps no state between calls. X11PrimaryScreen builds on X11PrimaryMonitor and
 * pairs its rectangle with the toolkit's pixel ratio. Failures come back as an empty result,
 * XCB_NONE or false; only X11RootSize throws Error.
 */
#include "platform/x11/screen.h"
#include "platform/x11/reply.h"

#include "base/error.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <memory>
#include <xcb/randr.h>
#include <xcb/xcb.h>

bool X11HasMonitors(xcb_connection_t *connection) {
    const xcb_query_extension_reply_t *extension =
        xcb_get_extension_data(connection, &xcb_randr_id);
    // Without the extension the version request would fail, so it is not sent at all.
    if (!extension || !extension->present)
        return false;
    // Monitors came with RandR 1.5.
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    // The server may answer with a lower version than the 1.5 asked for: 1.4 gives false, while
    // any major version above 1 passes on that number alone.
    return version && (version->major_version > 1 || version->minor_version >= 5);
}

std::optional<QRect> X11PrimaryMonitor(xcb_connection_t *connection, xcb_window_t root) {
    // The 1 asks for active monitors only, so a monitor with nothing lit behind it is not listed.
    Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!reply)
        return std::nullopt;
    std::optional<QRect> chosen;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const QRect rect(it.data->x, it.data->y, it.data->width, it.data->height);
        // A zero-sized entry is skipped, so it can be neither the result nor the fallback.
        if (rect.isEmpty())
            continue;
        // The first primary is returned at once; otherwise the first non-empty monitor is kept.
        // Listed as 0x0, 1920x1080, then a primary 2560x1440, the result is the 2560x1440 one;
        // with no primary it is the 1920x1080 one.
        if (it.data->primary)
            return rect;
        if (!chosen)
            chosen = rect;
    }
    return chosen;
}

std::vector<MonitorArea> X11Monitors(xcb_connection_t *connection, xcb_window_t root) {
    Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    std::vector<MonitorArea> monitors;
    if (!reply)
        return monitors;
    // Every name asked for first, then every answer read: one round trip for all of them.
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        // Unlike X11PrimaryMonitor, empty monitors are kept here. Each monitor and its name
        // request are pushed in the same step, so names[i] belongs to monitors[i].
        monitors.push_back({QString(),
                            QRect(it.data->x, it.data->y, it.data->width, it.data->height),
                            it.data->primary != 0});
        names.push_back(xcb_get_atom_name(connection, it.data->name));
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(connection, names[i], nullptr));
        // A failed name reply leaves the name empty rather than dropping the monitor.
        if (name)
            monitors[i].name = QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                 xcb_get_atom_name_name_length(name.get()));
    }
    return monitors;
}

QSize X11RootSize(xcb_connection_t *connection, xcb_window_t root) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr));
    if (!geometry)
        throw Error("Cannot read the screen's size from the X server.");
    return QSize(geometry->width, geometry->height);
}

QString X11PaintProblem(xcb_connection_t *connection, int screenNumber) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen numbered screenNumber in the setup's list; a number past the end leaves
    // rem at zero, and a negative one takes no step and reads screen 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return QStringLiteral("the X display has no screen %1").arg(screenNumber);
    const xcb_screen_t *screen = screens.data;
    // The root visual's class is found by searching every allowed depth for the visual's id.
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto it = xcb_depth_visuals_iterator(depths.data); it.rem; xcb_visualtype_next(&it)) {
            if (it.data->visual_id != screen->root_visual)
                continue;
            // A 24-bit TrueColor root returns an empty string; an 8-bit PseudoColor root gets the
            // line naming palette colour.
            if (it.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && screen->root_depth >= 15)
                return {};
            return QStringLiteral("the X display has %1-bit %2 colour; it needs true colour of "
                                  "15 bits or more")
                .arg(screen->root_depth)
                .arg(it.data->_class == XCB_VISUAL_CLASS_PSEUDO_COLOR ? "palette" : "indexed");
        }
    }
    // Reached only when no allowed depth lists the root visual.
    return QStringLiteral("the X display's colour format is unknown");
}

std::optional<ScreenArea> X11PrimaryScreen(xcb_connection_t *connection, xcb_window_t root) {
    const std::optional<QRect> monitor = X11PrimaryMonitor(connection, root);
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!monitor || !screen)
        return std::nullopt;
    ScreenArea area;
    area.device = *monitor;
    area.ratio = screen->devicePixelRatio();
    // Qt keeps a screen's top left corner where the display puts it and divides its size by the
    // ratio, rounding (measured with QT_SCALE_FACTOR and Xft.dpi, primary monitor off the origin).
    area.logical = QRect(area.device.topLeft(), area.device.size() / area.ratio);
    return area;
}

xcb_window_t X11WindowManagerWindow(xcb_connection_t *connection, xcb_window_t root) {
    // With onlyIfExists, an atom no client has made yet comes back as none, and no window manager
    // can then have set the property.
    const xcb_atom_t check = X11Atom(connection, "_NET_SUPPORTING_WM_CHECK", true);
    if (check == XCB_ATOM_NONE)
        return XCB_NONE;
    auto read = [&](xcb_window_t on) -> xcb_window_t {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, on, check, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        // Anything but one 32-bit window, that is 4 bytes of value, counts as absent.
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return XCB_NONE;
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    };
    const xcb_window_t window = read(root);
    // The second read must find the same window naming itself; a stale window left by an ended
    // manager is gone or lacks the property, and the pair then disagrees.
    return window != XCB_NONE && read(window) == window ? window : xcb_window_t(XCB_NONE);
}

bool X11IsXwayland(xcb_connection_t *connection) {
    // sizeof kName - 1 leaves out the terminating null byte, which the request's name must not
    // include.
    static constexpr char kName[] = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> extension(xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof kName - 1, kName), nullptr));
    if (extension && extension->present)
        return true;
    // Xwayland before 23.1 has no extension of its own, but names every output it reports after
    // itself: XWAYLAND0, XWAYLAND1...
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present)
        return false;
    // The outputs are read from the connection's first screen.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
    if (!resources)
        return false;
    const xcb_randr_output_t *outputs =
        xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            connection,
            xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp),
            nullptr));
        if (!info)
            continue;
        const QByteArray name(
            reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
            xcb_randr_get_output_info_name_length(info.get()));
        // The prefix match takes every numbered output, XWAYLAND0, XWAYLAND1 and on.
        if (name.startsWith(kName))
            return true;
    }
    return false;
}
