// Pictures of the screen read from the X server itself, on an X11 desktop.
#pragma once

#include "platform/screen_source.h"

#include <cstdint>
#include <memory>

typedef struct xcb_connection_t xcb_connection_t;
typedef uint32_t xcb_window_t;

// Grabs the root window's pixels; waits for a compositing manager to finish fading out what
// was just hidden, and reads beneath a window of the program that is on screen by cutting the
// area out of the window's shape for the moment of the grab.
std::unique_ptr<ScreenSource> CreateX11GrabSource(xcb_connection_t *connection, xcb_window_t root);
