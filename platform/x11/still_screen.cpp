#include "platform/x11/still_screen.h"
#include "platform/x11/reply.h"

#include "platform/x11/grab.h"

#include <QByteArray>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// picom, for one, steps a fade every 10 ms: two reads 20 ms apart always tell a fading window
// from a still one, and three equal reads in a row make a compositor that was late with one
// step no reason to stop early.
constexpr milliseconds kBetweenReads(20);
constexpr int kEqualReads = 3;

int ScreenNumberOf(xcb_connection_t *connection, xcb_window_t root) {
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == root)
            return number;
    }
    return -1;
}

} // namespace

bool X11CompositorRunning(xcb_connection_t *connection, xcb_window_t root) {
    const int screen = ScreenNumberOf(connection, root);
    if (screen < 0)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // An atom nobody has made yet is a selection nobody owns.
    const xcb_atom_t atom = X11Atom(connection, name.constData(), true);
    if (atom == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

QImage GrabStillX11Screen(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                          milliseconds allowed) {
    if (!X11CompositorRunning(connection, root))
        return GrabX11Screen(connection, root, area);
    return GrabSettledX11Screen(connection, root, area, allowed);
}

QImage GrabSettledX11Screen(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                            milliseconds allowed) {
    const Clock::time_point end = Clock::now() + allowed;
    // The compositor paints what it has been sent; what this program sent last must reach it.
    xcb_flush(connection);
    QImage last = GrabX11Screen(connection, root, area);
    int equal = 1;
    while (equal < kEqualReads && Clock::now() + kBetweenReads <= end) {
        std::this_thread::sleep_for(kBetweenReads);
        QImage now = GrabX11Screen(connection, root, area);
        equal = now == last ? equal + 1 : 1;
        last = std::move(now);
    }
    return last;
}
