// A test's own connection to an X server, for requests of its own; closed with the object.
#pragma once

#include <QString>
#include <xcb/xcb.h>

struct XcbConnection {
    explicit XcbConnection(const QString &display)
        : c(xcb_connect(display.toLocal8Bit().constData(), &screenNumber)) {}
    ~XcbConnection() { xcb_disconnect(c); }
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;
    bool Ok() const { return c && !xcb_connection_has_error(c); }
    xcb_window_t Root() const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        return it.data->root;
    }
    // Set by xcb_connect, so declared before the connection.
    int screenNumber = 0;
    xcb_connection_t *c;
};
