/*
 * The test binary works in two roles. Started with "--raiser", RunRaiserIfAsked makes a blue
 * window at the given geometry and restacks it every kEveryMs until its connection fails. Raiser
 * launches that copy under the server's environment, and WaitReady reads the "ready <id>" line it
 * prints, then polls xwininfo until the window is viewable. SampleHidden reads one root pixel over
 * and over and measures how long it differs from the expected colour. TaskbarEntries and
 * WaitForTaskbarEntry use xprop to read the window manager's client list.
 */
#include "on_top_probe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kSwitch[] = "--raiser";
constexpr char kTitle[] = "dorvik-raiser";

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, Free>;

xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

int RunRaiserIfAsked(int argc, char **argv) {
    // 6 arguments are the program, the switch, and x, y, width, height; any seventh argument,
    // whatever it says, makes the window unmanaged.
    if ((argc != 6 && argc != 7) || std::strcmp(argv[1], kSwitch) != 0)
        return -1;
    // Unmanaged, like an on-screen display: its restacking goes straight to the server, over
    // every window, and no window manager stands between.
    const uint32_t unmanaged = argc == 7 ? 1 : 0;
    // A null display name means DISPLAY, which Raiser takes from the server's environment.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    // xcb takes the values in ascending bit order of the mask, and BACK_PIXEL comes before
    // OVERRIDE_REDIRECT.
    const uint32_t values[] = {Raiser::kColour, unmanaged};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(std::atoi(argv[2])),
                      int16_t(std::atoi(argv[3])), uint16_t(std::atoi(argv[4])),
                      uint16_t(std::atoi(argv[5])), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(kTitle)), kTitle);
    const xcb_atom_t above = Atom(c, "_NET_WM_STATE_ABOVE");
    // Set before the window is mapped, so the window manager finds the above state when it first
    // manages the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, 1, &above);
    // Where it asked to be, without a frame: the window manager places it as told.
    const uint32_t hints[5] = {2, 0, 0, 0, 0}; // decorations: none
    const xcb_atom_t motif = Atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, 5, hints);
    const uint32_t sizeHints[18] = {1 | 4 | 8, 0, 0, 0, 0}; // user and program position, size
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
    xcb_map_window(c, window);
    xcb_flush(c);
    // The id is printed in decimal; WaitReady reads it from this line. The flush is needed because
    // stdout is a pipe and would otherwise be buffered.
    std::printf("ready %u\n", window);
    std::fflush(stdout);
    const uint32_t top = XCB_STACK_MODE_ABOVE;
    while (!xcb_connection_has_error(c)) {
        QThread::msleep(Raiser::kEveryMs);
        // As a client asks: the window manager decides, within the always-on-top layer.
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &top);
        xcb_flush(c);
        // Events are drained each turn so they do not pile up in the connection.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c))
            std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}

Raiser::Raiser(const XServer &server, const QRect &geometry, bool unmanaged) : server_(server) {
    process_.setProcessEnvironment(server.Environment());
    // Only stderr is forwarded; stdout stays readable for the ready line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QString::fromLatin1(kSwitch), QString::number(geometry.x()),
                          QString::number(geometry.y()), QString::number(geometry.width()),
                          QString::number(geometry.height())};
    if (unmanaged)
        arguments << QStringLiteral("unmanaged");
    process_.start(QCoreApplication::applicationFilePath(), arguments);
    process_.waitForStarted(10000);
}

Raiser::~Raiser() {
    if (process_.state() != QProcess::NotRunning) {
        // The child's loop stops only when its connection fails, so it is killed rather than asked
        // to end.
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool Raiser::WaitReady(int timeoutMs) {
    QByteArray output;
    QDeadlineTimer deadline(timeoutMs);
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || process_.state() != QProcess::Running)
            return false;
        process_.waitForReadyRead(100);
        output += process_.readAllStandardOutput();
    }
    // "ready " is 6 characters, so "ready 4194305\n" gives "4194305".
    const QString id = QString::fromLatin1(output.trimmed().mid(6));
    // Mapping is polled under the same deadline that the ready line used up part of.
    while (!deadline.hasExpired()) {
        if (server_.Run("xwininfo", {"-id", id}).contains(QLatin1String("IsViewable")))
            return true;
        QThread::msleep(20);
    }
    return false;
}

HiddenTime SampleHidden(const XServer &server, QPoint at, QRgb shown, int milliseconds) {
    HiddenTime result;
    // A separate connection, so the readings are not queued behind the test process's own
    // requests.
    xcb_connection_t *c = xcb_connect(server.Display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return result;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, hiddenSince = -1, hiddenNs = 0;
    bool lastHidden = false;
    const qint64 end = qint64(milliseconds) * 1000000;
    while (true) {
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(at.x()),
                                              int16_t(at.y()), 1, 1, ~0u),
                                nullptr));
        // Each reading is timed when its reply arrives, which is when it reflects the screen.
        const qint64 now = clock.nsecsElapsed();
        if (!image)
            break;
        uint32_t pixel = 0;
        std::memcpy(&pixel, xcb_get_image_data(image.get()),
                    std::min<size_t>(4, size_t(xcb_get_image_data_length(image.get()))));
        const bool hidden = (pixel & 0xffffff) != (shown & 0xffffff);
        // Each reading stands for the time since the one before.
        if (result.samples > 0 && lastHidden)
            hiddenNs += now - last;
        // A stretch starts at its first hidden reading and ends at the next shown one; its length
        // is measured between those two readings.
        if (hidden && hiddenSince < 0) {
            hiddenSince = now;
            ++result.stretches;
        } else if (!hidden && hiddenSince >= 0) {
            result.longestMs = std::max(result.longestMs, (now - hiddenSince) / 1e6);
            hiddenSince = -1;
        }
        lastHidden = hidden;
        last = now;
        ++result.samples;
        if (now >= end)
            break;
    }
    // A stretch still hidden when sampling stops is measured up to the last reading.
    if (hiddenSince >= 0)
        result.longestMs = std::max(result.longestMs, (last - hiddenSince) / 1e6);
    result.seconds = last / 1e9;
    // With at most one reading there is no elapsed time, and the fraction is reported as 1.
    result.fraction = last > 0 ? double(hiddenNs) / double(last) : 1.0;
    xcb_disconnect(c);
    return result;
}

QStringList TaskbarEntries(const XServer &server, qint64 pid) {
    // xprop lists the ids after a '#' as comma-separated hex numbers; output without a '#' means
    // no list.
    const QString list = server.Run("xprop", {"-root", "_NET_CLIENT_LIST"});
    const qsizetype hash = list.indexOf('#');
    QStringList entries;
    if (hash < 0)
        return entries;
    for (const QString &item : list.mid(hash + 1).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint32 id = item.trimmed().toUInt(&ok, 16);
        if (!ok)
            continue;
        // The id is passed on in decimal, as the returned entries are.
        const QString props =
            server.Run("xprop", {"-id", QString::number(id), "_NET_WM_PID", "_NET_WM_STATE"});
        // The trailing newline keeps pid 12 from matching a window of pid 123.
        if (props.contains(QStringLiteral("_NET_WM_PID(CARDINAL) = %1\n").arg(pid)) &&
            !props.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")))
            entries << QString::number(id);
    }
    return entries;
}

QString WaitForTaskbarEntry(const XServer &server, qint64 pid, int timeoutMs) {
    QStringList entries;
    // Zero entries and two entries both keep the poll going, until there is exactly one or the
    // time runs out.
    const bool one = QTest::qWaitFor(
        [&] {
            entries = TaskbarEntries(server, pid);
            return entries.size() == 1;
        },
        timeoutMs);
    return one ? entries.first() : QString();
}
