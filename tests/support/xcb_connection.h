// A test's own connection to an X server, for requests of its own; closed with the object.
#pragma once

#include <QSize>
#include <QString>
#include <xcb/xcb.h>

struct XcbConnection {
    explicit XcbConnection(const QString &display)
        : c(xcb_connect(display.toLocal8Bit().constData(), &screenNumber)) {}
    ~XcbConnection() { xcb_disconnect(c); }
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;
    bool Ok() const { return c && !xcb_connection_has_error(c); }
    // The screen the display name chose; null where the connection failed or has no such screen.
    const xcb_screen_t *Screen() const {
        if (!Ok())
            return nullptr;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        return it.rem ? it.data : nullptr;
    }
    xcb_window_t Root() const { return Screen() ? Screen()->root : XCB_NONE; }
    QSize RootSize() const {
        return Screen() ? QSize(Screen()->width_in_pixels, Screen()->height_in_pixels) : QSize();
    }
    int RootDepth() const { return Screen() ? Screen()->root_depth : 0; }
    // Set by xcb_connect, so declared before the connection.
    int screenNumber = 0;
    xcb_connection_t *c;
};
