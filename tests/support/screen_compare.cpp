#include "tests/support/screen_compare.h"

int Differences(const QImage &screen, const QImage &expected, const QList<QRect> &leftOut) {
    return Differences(screen, expected, screen.rect(), leftOut);
}

int Differences(const QImage &screen, const QImage &expected, const QRect &area,
                const QList<QRect> &leftOut) {
    if (screen.size() != expected.size())
        return -1;
    const QRect inside = area & screen.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        const auto *want = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (((line[x] ^ want[x]) & 0xffffff) == 0)
                continue;
            bool skip = false;
            for (const QRect &r : leftOut)
                skip = skip || r.contains(x, y);
            count += !skip;
        }
    }
    return count;
}

int RowsOf(const QImage &screen, int x, int y, QRgb colour) {
    int rows = 0;
    for (int row = y - 10; row <= y + 10; ++row)
        rows += (screen.pixel(x, row) & 0xffffff) == (colour & 0xffffff);
    return rows;
}
