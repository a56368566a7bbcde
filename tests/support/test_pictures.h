// Pictures the tests put on the screen, each made for what the test checks with it.
#pragma once

#include <QImage>
#include <QSize>

// For comparing the screen pixel for pixel with a window that should show it unchanged: nearby
// pixels all differ, none has the button-face colour, and each seed gives another picture.
QImage ScreenMatchPicture(QSize size, int seed);

// For checking a grab at every colour depth: squares of noise (every colour bit matters)
// between gradients (neighbours differ by one step).
QImage DepthCheckPicture(QSize size);

// For checking a JPEG of the screen: flat tiles of many colours with a gradient band, every
// region recognisable after lossy compression.
QImage JpegCheckPicture(QSize size);
