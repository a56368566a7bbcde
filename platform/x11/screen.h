// What the X server itself says about its screen: the primary monitor (RandR), the root
// window's current size, and whether its default visual is one the toolkit can paint on.
#pragma once

#include "base/desktop.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;
typedef uint32_t xcb_window_t;

// Whether the server reports monitors (RandR 1.5); ask once, it does not change.
bool X11HasMonitors(xcb_connection_t *connection);

// The primary monitor in root window pixels, as RandR has it now: the monitor marked primary,
// else the first one. Only for a server that reports monitors; empty where it lists none.
std::optional<QRect> X11PrimaryMonitor(xcb_connection_t *connection, xcb_window_t root);

// Every monitor RandR reports now, by name, in root window pixels. Only for a server that
// reports monitors.
std::vector<MonitorArea> X11Monitors(xcb_connection_t *connection, xcb_window_t root);

// The root window's size now. The connection setup holds the size at connection time, which a
// RandR change makes stale. Throws Error when the server does not answer.
QSize X11RootSize(xcb_connection_t *connection, xcb_window_t root);

// Whether the server is Xwayland, a Wayland desktop's X server, which cannot read its own screen:
// it says so by its XWAYLAND extension, or (before Xwayland 23.1) by its outputs' names.
bool X11IsXwayland(xcb_connection_t *connection);

// The window the running window manager names as its own (_NET_SUPPORTING_WM_CHECK on the root
// window, named again on that window); XCB_NONE where none runs, or the name is a stale one left
// by a window manager that ended.
xcb_window_t X11WindowManagerWindow(xcb_connection_t *connection, xcb_window_t root);

// Empty when the display's default visual is true colour of at least 15 bits; otherwise one
// line saying why the program cannot paint there.
QString X11PaintProblem(xcb_connection_t *connection, int screenNumber);

// The primary monitor from RandR, in device pixels, with the toolkit's pixel ratio for it. Only
// for a server that reports monitors; empty where it lists none.
std::optional<ScreenArea> X11PrimaryScreen(xcb_connection_t *connection, xcb_window_t root);
