// The X11 backend's factory: on an X11 desktop and on a Wayland desktop through Xwayland.
#pragma once

#include "platform/platform.h"
#include "platform/screen_source.h"

#include <QSize>
#include <QString>
#include <memory>

// Before the toolkit exists: empty when the display can be opened and painted on, otherwise
// the one line that says why not.
QString PrepareX11Display();

// What kind of desktop the toolkit's X server serves: plain X11, with a compositing manager,
// or Xwayland under a Wayland desktop, wlroots' or another. Never DesktopKind::None.
DesktopKind X11DesktopKind();
// The X server's own screen, read through the toolkit's connection.
std::unique_ptr<ScreenSource> CreateX11ScreenSource();
// The root window's size now, in the display's pixels.
QSize X11DisplaySize();
// The backend for a desktop of this kind, its pictures from this source.
std::unique_ptr<Platform> CreateX11Platform(DesktopKind kind, std::unique_ptr<ScreenSource> screen);
