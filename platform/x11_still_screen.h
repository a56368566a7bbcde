// Waits for a compositor to finish showing a window going away: a compositor that fades windows
// out keeps a hidden window on screen for a few hundred milliseconds after it was unmapped.
#pragma once

#include <QRect>

#include <chrono>
#include <cstdint>

typedef struct xcb_connection_t xcb_connection_t;
typedef uint32_t xcb_window_t;

// True when a compositing manager runs on the screen of this root window (it owns the
// _NET_WM_CM_S<screen> selection).
bool X11CompositorRunning(xcb_connection_t *connection, xcb_window_t root);

// Under a compositor, returns once the area (root window pixels) has shown the same pixels for
// a while, or once the time allowed is over; without one, or where the area cannot be read,
// returns at once. Returns how long it waited.
std::chrono::milliseconds X11AwaitStillArea(xcb_connection_t *connection, xcb_window_t root,
                                            const QRect &area, std::chrono::milliseconds allowed);
