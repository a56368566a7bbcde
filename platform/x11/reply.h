// What every X11 unit of the platform needs: replies that free themselves, and atoms by name.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

struct X11FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
// An xcb reply (or error), freed with it.
template <class T> using Reply = std::unique_ptr<T, X11FreeReply>;

// The atom of this name; XCB_ATOM_NONE when the server cannot say or, with onlyIfExists, when no
// client has made it yet.
inline xcb_atom_t X11Atom(xcb_connection_t *connection, const char *name,
                          bool onlyIfExists = false) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists, uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
