/*
 * Starts picom against a test's X server and decides whether it came up as a working compositor.
 * Its output is discarded, and it counts as ready only while its process still runs and the server
 * reports an owner for the screen's compositing manager selection, checked over a connection of
 * its own. The destructor asks it to end, and kills it if it has not finished within five seconds.
 */
#include "compositor.h"

#include <QTest>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Each call opens and closes its own connection, so no event or reply is left behind in a shared
// one. The selection name takes the screen number from the connection, so screen 0 asks about
// "_NET_WM_CM_S0".
bool SelectionOwned(const QString &display, const QByteArray &selection) {
    int screen = 0;
    xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), &screen);
    bool owned = false;
    if (!xcb_connection_has_error(c)) {
        const QByteArray name = selection + QByteArray::number(screen);
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
        if (atom) {
            Reply<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
            owned = owner && owner->owner != XCB_WINDOW_NONE;
        }
    }
    // xcb_connect returns a connection object even when connecting fails, so it is released on
    // both paths.
    xcb_disconnect(c);
    return owned;
}

} // namespace

Compositor::Compositor(const XServer &server, const QStringList &arguments) {
    picom_.setProcessEnvironment(server.Environment());
    // picom reports every frame it cannot paint of a window that is going away.
    picom_.setStandardOutputFile(QProcess::nullDevice());
    picom_.setStandardErrorFile(QProcess::nullDevice());
    picom_.start("picom", arguments);
    // Both conditions are checked on every poll. A picom that exits, for instance because the
    // selection already has an owner, fails here even though the selection is owned.
    ok_ = picom_.waitForStarted(10000) &&
          QTest::qWaitFor(
              [&] {
                  return picom_.state() == QProcess::Running &&
                         SelectionOwned(server.Display(), "_NET_WM_CM_S");
              },
              10000);
}

Compositor::~Compositor() {
    if (picom_.state() == QProcess::NotRunning)
        return;
    picom_.terminate();
    // A polite SIGTERM first; SIGKILL only if picom has not exited within 5 s.
    if (!picom_.waitForFinished(5000)) {
        picom_.kill();
        picom_.waitForFinished(2000);
    }
}
