// Start-up time as the user sees it: from starting the process until the top of the screen
// shows the strip in its final look, beside the same for a bare Qt window of the strip's size.
// The top band of the screen is read back every millisecond; the moment it last changed is
// when the window was finished. Each start gets a fresh display.
#include "bench/program/figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace {

constexpr int kBand = 40;           // rows at the top of the screen that hold the strip
constexpr qint64 kQuietNs = 2e9;    // no change for this long: the window is finished
constexpr qint64 kTimeoutNs = 30e9; // no window at all by then: the start failed

// The band's pixels, reduced to a hash; nothing when the server did not answer.
std::optional<size_t> BandHash(xcb_connection_t *x, xcb_window_t root, int width) {
    auto cookie = xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, width, kBand, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(x, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    return qHashBits(xcb_get_image_data(reply.get()), xcb_get_image_data_length(reply.get()));
}

// Milliseconds from starting the program until the band last changed; nothing on failure.
std::optional<double> TimeToWindow(const QString &program, const QStringList &arguments) {
    Display display(1920, 1080);
    if (!display.Ok())
        return std::nullopt;
    xcb_connection_t *x = xcb_connect(display.Name().toLocal8Bit().constData(), nullptr);
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(x, &xcb_disconnect);
    if (xcb_connection_has_error(x))
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::optional<size_t> before = BandHash(x, root, display.Width());
    if (!before)
        return std::nullopt;

    QProcess process;
    QElapsedTimer clock;
    clock.start();
    display.Start(process, program, arguments);
    size_t current = *before;
    qint64 lastChange = -1;
    while (clock.nsecsElapsed() < kTimeoutNs && process.state() == QProcess::Running) {
        const std::optional<size_t> now = BandHash(x, root, display.Width());
        if (!now)
            break;
        if (*now != current) {
            current = *now;
            lastChange = clock.nsecsElapsed();
        }
        if (lastChange >= 0 && clock.nsecsElapsed() - lastChange > kQuietNs)
            break;
        QThread::usleep(1000);
    }
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished(5000);
    if (!running || lastChange < 0 || current == *before)
        return std::nullopt;
    return lastChange / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 9;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf("--runs"); at > 0 && at + 1 < arguments.size())
        runs = std::max(1, arguments[at + 1].toInt());

    // One unmeasured start each fills the disk cache; then the two alternate, so that a busy
    // moment of the machine falls on both alike.
    TimeToWindow(DORVIK_BINARY, {});
    TimeToWindow(BARE_WINDOW, {});
    QList<double> dorvik, bare;
    for (int run = 0; run < runs; ++run) {
        if (const auto ms = TimeToWindow(DORVIK_BINARY, {}))
            dorvik << *ms;
        if (const auto ms = TimeToWindow(BARE_WINDOW, {}))
            bare << *ms;
    }
    if (dorvik.isEmpty() || bare.isEmpty()) {
        PrintNote("start time: a window never appeared on the private display");
        return 1;
    }
    PrintFigure(QString("Start until the strip is on screen (median of %1)").arg(dorvik.size()),
                Median(dorvik), "ms", "bare Qt window", Median(bare), "≤ 1.5×");
    return 0;
}
