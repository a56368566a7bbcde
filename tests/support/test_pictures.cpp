/*
 * Builds the three test pictures pixel by pixel from fixed formulas or a fixed seed, so a given
 * size (and seed) always gives the same picture; no function depends on another or keeps state.
 */
#include "test_pictures.h"

#include <QRandomGenerator>

QImage ScreenMatchPicture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    // Blue is ORed with 0x81, so it is always odd and at least 129. Red moves with x, green with
    // y, so horizontal and vertical neighbours differ in at least one channel.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x + seed) & 0xff, (y * 3) & 0xff, ((x ^ y) + seed) | 0x81));
    return image;
}

QImage DepthCheckPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    // A fixed seed, so the noise squares are identical on every run.
    QRandomGenerator random(77);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const quint32 noise = random.generate();
            // Every third 32-pixel square along the diagonals is noise: (0, 0) and (64, 32) are
            // noise, (32, 0) is gradient.
            row[x] = (x / 32 + y / 32) % 3 == 0
                         ? 0xff000000u | (noise & 0xffffffu)
                         : qRgb(x * 255 / (size.width() - 1), y * 255 / (size.height() - 1),
                                (x ^ y) & 0xff);
        }
    }
    return picture;
}

QImage JpegCheckPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // One flat colour per 48-pixel square.
            const int tile = (x / 48) * 7 + (y / 48) * 13;
            const QRgb flat =
                qRgb((tile * 53) % 256, (tile * 97 + 40) % 256, (tile * 31 + 90) % 256);
            // With a height of 768, the band covers rows 385 to 443.
            const bool band = y > size.height() / 2 && y < size.height() / 2 + 60;
            picture.setPixel(x, y,
                             band ? qRgb(x * 255 / size.width(), 128, 255 - x * 255 / size.width())
                                  : flat);
        }
    }
    return picture;
}
