// Grabs the screen once a compositor has finished showing a window going away: a compositor that
// fades windows out keeps a hidden window on screen for a few hundred milliseconds after it was
// unmapped.
#pragma once

#include <QImage>
#include <QRect>

#include <chrono>
#include <cstdint>

typedef struct xcb_connection_t xcb_connection_t;
typedef uint32_t xcb_window_t;

// True when a compositing manager runs on the screen of this root window (it owns the
// _NET_WM_CM_S<screen> selection).
bool X11CompositorRunning(xcb_connection_t *connection, xcb_window_t root);

// The area (root window pixels) as GrabX11Screen gives it. Under a compositor, the picture it
// shows once it has stayed the same over a few reads, or when the time allowed is over; without
// one, a single grab. Throws as GrabX11Screen does.
QImage GrabStillX11Screen(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                          std::chrono::milliseconds allowed);

// The area once it has stayed the same over a few reads (or when the time allowed is over),
// compositor or not: what windows show once they have repainted what was just uncovered.
QImage GrabSettledX11Screen(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                            std::chrono::milliseconds allowed);
