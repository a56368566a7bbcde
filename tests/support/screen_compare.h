// Reading back what an X server shows, and comparing it with the picture a test expects.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <cstdint>

// The two xcb types, declared the way xcb.h does so that this header need not include it.
typedef struct xcb_connection_t xcb_connection_t;
typedef uint32_t xcb_window_t;

// This area of a root window as RGB32, read back with a plain GetImage over the given
// connection; pixels of 15, 16 and 30 bits come widened as Qt widens them. Null where the area
// cannot be read.
QImage ReadRoot(xcb_connection_t *connection, xcb_window_t root, const QRect &area);
// What the primary screen of the display the test process runs on shows now, at its size in
// device pixels, read over the toolkit's own connection to the X server, so that it comes after
// whatever the process has asked the server to draw.
QImage PrimaryScreenShows();

// Pixels where the screen differs from the expected picture (colour only), outside the given
// rectangles; -1 when the sizes differ. Both are 32-bit pictures, as XServer::Screen() gives.
int Differences(const QImage &screen, const QImage &expected, const QList<QRect> &leftOut);
// The same within one area of both pictures only.
int Differences(const QImage &screen, const QImage &expected, const QRect &area,
                const QList<QRect> &leftOut);

// Rows of the colour in one column, within the 21-row band around a horizontal stroke at y.
int RowsOf(const QImage &screen, int x, int y, QRgb colour);
