// Comparing what an X server shows with the picture a test expects.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>

// Pixels where the screen differs from the expected picture (colour only), outside the given
// rectangles; -1 when the sizes differ. Both are 32-bit pictures, as XServer::Screen() gives.
int Differences(const QImage &screen, const QImage &expected, const QList<QRect> &leftOut);
// The same within one area of both pictures only.
int Differences(const QImage &screen, const QImage &expected, const QRect &area,
                const QList<QRect> &leftOut);

// Rows of the colour in one column, within the 21-row band around a horizontal stroke at y.
int RowsOf(const QImage &screen, int x, int y, QRgb colour);
