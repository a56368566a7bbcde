/*
 * Reads pixels back from an X root window over a given connection and turns them into RGB32 images
 * for comparison. PrimaryScreenShows reads the primary screen at device size over Qt's own
 * connection, and ReadRoot converts the reply according to the depth it reports. Differences
 * counts pixels whose colour differs inside an area, skipping excluded rectangles, and RowsOf
 * counts matching pixels in a short column.
 */
#include "screen_compare.h"

#include <QGuiApplication>
#include <QScreen>
#include <xcb/xcb.h>

#include <memory>

QImage ReadRoot(xcb_connection_t *connection, xcb_window_t root, const QRect &area) {
    if (!connection || xcb_connection_has_error(connection) || area.isEmpty())
        return {};
    const auto cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()),
                      int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), ~0u);
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> reply(
        xcb_get_image_reply(connection, cookie, nullptr), &free);
    if (!reply)
        return {};
    const int w = area.width(), h = area.height();
    const uint8_t *data = xcb_get_image_data(reply.get());
    // Lines of a 15- or 16-bit reply can carry padding, so their stride is taken from the reply's
    // length rather than from the width.
    const qsizetype row = xcb_get_image_data_length(reply.get()) / h;
    // The format follows the depth in the reply; any depth not listed gives a null image.
    switch (reply->depth) {
    case 24:
    case 32:
        // copy() detaches the image from the reply's buffer, which is freed on return; the
        // converted images below are new images for the same reason.
        return QImage(data, w, h, w * 4, QImage::Format_RGB32).copy();
    case 30:
        return QImage(data, w, h, w * 4, QImage::Format_RGB30)
            .convertToFormat(QImage::Format_RGB32);
    case 15:
        return QImage(data, w, h, row, QImage::Format_RGB555).convertToFormat(QImage::Format_RGB32);
    case 16:
        return QImage(data, w, h, row, QImage::Format_RGB16).convertToFormat(QImage::Format_RGB32);
    }
    return {};
}

QImage PrimaryScreenShows() {
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!x11 || !screen)
        return {};
    xcb_connection_t *c = x11->connection();
    // Qt keeps a screen's top left corner where the display puts it and divides only its size.
    const QRect logical = screen->geometry();
    // With a ratio of 1.5, a logical 1280×720 at (0,0) is read as 1920×1080 at (0,0).
    const QRect device(logical.topLeft(),
                       (QSizeF(logical.size()) * screen->devicePixelRatio()).toSize());
    return ReadRoot(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, device);
}

int Differences(const QImage &screen, const QImage &expected, const QList<QRect> &leftOut) {
    return Differences(screen, expected, screen.rect(), leftOut);
}

int Differences(const QImage &screen, const QImage &expected, const QRect &area,
                const QList<QRect> &leftOut) {
    if (screen.size() != expected.size())
        return -1;
    // Clipped to the picture, so an area reaching past the edge reads no pixels outside it.
    const QRect inside = area & screen.rect();
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        const auto *want = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Only the RGB bits are compared; the top byte of the pixel is ignored.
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
    // Rows y-10 to y+10: 21 rows, with the stroke's row in the middle.
    for (int row = y - 10; row <= y + 10; ++row)
        rows += (screen.pixel(x, row) & 0xffffff) == (colour & 0xffffff);
    return rows;
}
