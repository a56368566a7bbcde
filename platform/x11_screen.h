// What the X server itself says about its screen: the primary monitor (RandR), the root
// window's current size, and whether its default visual is one the toolkit can paint on.
#pragma once

#include "platform/platform.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

typedef struct xcb_connection_t xcb_connection_t;
typedef uint32_t xcb_window_t;

// The primary monitor in root window pixels, as RandR has it now: the monitor marked primary,
// else the first one. Empty where the server has no RandR monitors (Xinerama without RandR).
std::optional<QRect> X11PrimaryMonitor(xcb_connection_t *connection, xcb_window_t root);

// The root window's size now. The connection setup holds the size at connection time, which a
// RandR change makes stale. Throws Error when the server does not answer.
QSize X11RootSize(xcb_connection_t *connection, xcb_window_t root);

// Empty when the display's default visual is true colour of at least 15 bits; otherwise one
// line saying why the program cannot paint there.
QString X11PaintProblem(xcb_connection_t *connection, int screenNumber);

// The primary monitor from RandR, in device pixels, with the toolkit's pixel ratio for it; empty
// where the server has no RandR monitors.
std::optional<ScreenArea> X11PrimaryScreen(xcb_connection_t *connection, xcb_window_t root);
