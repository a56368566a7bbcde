// Pictures of the screen from the desktop's screenshot portal, for an X server that cannot read
// its own screen (Xwayland).
#pragma once

#include "platform/screen_source.h"

#include <QSize>
#include <functional>
#include <memory>

// The portal's picture is the whole desktop at the compositor's size: each is brought to the
// display's size now (a scaled desktop gives it in its own pixels), then the area cut out. It
// cannot read beneath a window of the program that is on screen: the picture holds the window.
std::unique_ptr<ScreenSource> CreatePortalScreenSource(std::function<QSize()> displaySize);
