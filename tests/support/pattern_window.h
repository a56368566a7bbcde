// A test's own picture on a whole screen: the test binary runs a second copy of itself that shows
// the picture in a frameless, unmanaged window beneath everything else, at any colour depth and
// under any window manager.
#pragma once

#include <QImage>
#include <QSize>

// Runs the window until the process is killed; returns the event loop's status. `picture` is
// asked for a picture the size of the primary screen.
int ShowPatternWindow(int argc, char *argv[], QImage (*picture)(QSize));
