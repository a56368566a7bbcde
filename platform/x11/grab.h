// Reads the pixels of the X screen for a full-screen capture, through shared memory where it can.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

// The two xcb types callers hand in, declared the way xcb.h does so they need not include it.
typedef struct xcb_connection_t xcb_connection_t;
typedef uint32_t xcb_window_t;

enum class GrabRoute {
    // The faster route: GetImage. A shared segment made for one grab costs more in page faults
    // than GetImage's copy (about 2x slower at 1920x1080 and 3840x2160, bench/capture), and one
    // kept for the program's life would hold a screenful of memory all the time.
    Automatic,
    SharedMemory, // only MIT-SHM; throws Error when it cannot be used
    GetImage,     // only the plain GetImage request
};

// The area (root window coordinates, inside the root window) as RGB32 of exactly area.size().
// Root windows of depth 24 and 32 are copied; other true colour depths whose pixels are whole
// bytes (15, 16, 30) are brought to 8 bits per channel through the visual's masks. Other
// depths and X errors throw Error.
QImage GrabX11Screen(xcb_connection_t *connection, xcb_window_t root, const QRect &area,
                     GrabRoute route = GrabRoute::Automatic);
