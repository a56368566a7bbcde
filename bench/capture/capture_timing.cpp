/*
 * Helpers behind the capture figures: they build a synthetic desktop picture, paint it onto an X
 * root window, time in-process work after one warm-up, time a whole external process on a chosen
 * display, and write a picture as a PPM.
 */
#include "bench/capture/capture_timing.h"

#include "xcb_connection.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <xcb/xcb.h>

// A blue background holds a page-like block between w/12 and 7w/12 across and h/10 and 8h/10 down,
// with a 30-row dark bar on top and dark dots in the text-like rows; a noise pattern computed from
// the coordinates fills 2w/3 to 19w/20.
QImage DesktopPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(qRgb(0x2d, 0x5a, 0x8c));
    const int w = size.width(), h = size.height();
    for (int y = h / 10; y < h * 8 / 10; ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = w / 12; x < w * 7 / 12; ++x)
            row[x] = y < h / 10 + 30                             ? qRgb(60, 60, 70)
                     : ((x / 2 + y / 3) % 9 == 0 && y % 18 < 12) ? qRgb(20, 20, 20)
                                                                 : qRgb(245, 245, 245);
        for (int x = w * 2 / 3; x < w * 19 / 20; ++x)
            row[x] = qRgb((x * 7 + y * 3) % 256, (x ^ y) & 0xff, (x * y / 97) % 256);
    }
    return picture;
}

void PaintRoot(const XcbConnection &x, const QImage &picture) {
    xcb_connection_t *c = x.c;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, x.Root(), 0, nullptr);
    // The request limit is counted in 4-byte units, so 64 bytes are kept for the header and the
    // rest is split into whole rows: a limit of 65535 units would give (262140 − 64) / 7680 = 34
    // rows of 1920 pixels. At least one row is always sent.
    const int rowsPerRequest =
        qMax(1, int(xcb_get_maximum_request_length(c) * 4 - 64) / (picture.width() * 4));
    for (int y = 0; y < picture.height(); y += rowsPerRequest) {
        const int rows = qMin(rowsPerRequest, picture.height() - y);
        // Each row is 4 bytes per pixel at depth 24, the layout that Format_RGB32 keeps in memory.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.Root(), gc, quint16(picture.width()),
                      quint16(rows), 0, qint16(y), 0, 24, quint32(picture.width() * 4 * rows),
                      picture.constScanLine(y));
    }
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // waits for the server
}

// The first call warms up and is not recorded; each later run is converted from nanoseconds to
// milliseconds.
QList<double> TimeRuns(int runs, const std::function<void()> &work) {
    work();
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    return times;
}

// The time includes starting the process; output is discarded. Failing to start or finish within
// 120 s, or a nonzero exit code, gives -1.
double RunProcess(const QString &program, const QStringList &arguments, const QString &display) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

QByteArray Ppm(const QImage &picture) {
    // RGB888 scan lines can be padded to a 4-byte boundary, so each row is copied as exactly width
    // × 3 bytes.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(rgb.width()) + ' ' +
                     QByteArray::number(rgb.height()) + "\n255\n";
    for (int y = 0; y < rgb.height(); ++y)
        ppm.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    return ppm;
}
