#include "xserver.h"

#include "screen_compare.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <xcb/xcb.h>

#include <memory>

namespace {

struct XcbFree {
    void operator()(void *p) const { free(p); }
};
template <class T> using XcbReply = std::unique_ptr<T, XcbFree>;

struct XcbConnection {
    explicit XcbConnection(const QString &display)
        : connection(xcb_connect(display.toLocal8Bit().constData(), &screenNumber)) {}
    ~XcbConnection() { xcb_disconnect(connection); }
    bool Ok() const { return connection && !xcb_connection_has_error(connection); }
    xcb_screen_t *Screen() const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        return it.data;
    }
    xcb_connection_t *connection;
    int screenNumber = 0;
};

bool WaitFor(const std::function<bool()> &condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool WindowManagerAnnounced(xcb_connection_t *c, xcb_window_t root) {
    auto cookie = xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK");
    XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, cookie, nullptr));
    if (!atom)
        return false;
    auto prop = xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, prop, nullptr));
    return reply && xcb_get_property_value_length(reply.get()) == 4;
}

// openbox announces itself before it has finished starting, and a window mapped in between can
// stay unmapped for good. It is ready once it has framed a window of ours; a probe that was not
// framed within a second is dropped and another one mapped.
bool WindowManagerReady(const QString &display, int timeoutMs) {
    XcbConnection x(display);
    if (!x.Ok())
        return false;
    xcb_connection_t *c = x.connection;
    const xcb_window_t root = x.Screen()->root;
    QDeadlineTimer deadline(timeoutMs);
    while (!WindowManagerAnnounced(c, root)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    while (!deadline.hasExpired()) {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        const bool framed = WaitFor(
            [&] {
                XcbReply<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr));
                return tree && tree->parent != root;
            },
            qMin<qint64>(1000, qMax<qint64>(0, deadline.remainingTime())));
        xcb_destroy_window(c, probe);
        if (framed)
            return true;
    }
    return false;
}

// A compositing manager owns the _NET_WM_CM_S<screen> selection once it composites.
bool CompositorReady(const QString &display, int timeoutMs) {
    XcbConnection x(display);
    if (!x.Ok())
        return false;
    xcb_connection_t *c = x.connection;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(x.screenNumber);
    XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom)
        return false;
    return WaitFor(
        [&] {
            XcbReply<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
            return owner && owner->owner != XCB_NONE;
        },
        timeoutMs);
}

} // namespace

QString XServer::DesktopName(Desktop desktop) {
    switch (desktop) {
    case Desktop::Bare:
        return QStringLiteral("no window manager");
    case Desktop::Openbox:
        return QStringLiteral("openbox");
    case Desktop::Xfwm4Compositing:
        return QStringLiteral("xfwm4 --compositor=on");
    case Desktop::OpenboxPicom:
        return QStringLiteral("openbox + picom -c");
    case Desktop::OpenboxPicomSample:
        return QStringLiteral("openbox + picom, sample configuration");
    }
    return {};
}

qint64 XServer::CompositorPid() const {
    if (compositor_.state() != QProcess::NotRunning)
        return compositor_.processId();
    // xfwm4 composites in its own process.
    return wm_.state() != QProcess::NotRunning && wm_.program() == QLatin1String("xfwm4")
               ? wm_.processId()
               : 0;
}

XServer::XServer(const Options &options) {
    QStringList arguments{"-displayfd", "1", "-nolisten", "tcp", "-noreset"};
    QString geometry =
        QString("%1x%2x%3").arg(options.width).arg(options.height).arg(options.depth);
    if (options.secondWidth > 0) {
        arguments << "+xinerama"
                  << "-screen"
                  << "0" << geometry << "-screen"
                  << "1"
                  << QString("%1x%2x%3")
                         .arg(options.secondWidth)
                         .arg(options.secondHeight)
                         .arg(options.depth);
    } else {
        arguments << "-screen"
                  << "0" << geometry;
    }
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start("Xvfb", arguments);
    const QString display = AwaitDisplay(server_, 20000);
    if (display.isEmpty())
        return;
    Desktop desktop = options.desktop;
    if (options.windowManager && desktop == Desktop::Bare)
        desktop = Desktop::Openbox;
    StartSession(display, desktop);
}

QString XServer::AwaitDisplay(QProcess &server, int timeoutMs) {
    if (!server.waitForStarted(qMin(timeoutMs, 10000)))
        return {};
    QByteArray number;
    QDeadlineTimer deadline(timeoutMs);
    while (!number.contains('\n') && !deadline.hasExpired() &&
           server.state() == QProcess::Running) {
        server.waitForReadyRead(200);
        number += server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return {};
    return ":" + QString::fromLatin1(number.trimmed());
}

bool XServer::StartSession(const QString &display, Desktop desktop) {
    display_ = display;
    // A desktop session always has a session bus. Without one, Qt's connection to it would
    // launch a bus of its own that writes into the home folder and outlives the program.
    QProcessEnvironment busEnvironment = Environment();
    for (const char *name :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        busEnvironment.insert(name, busHome_.path());
    bus_.setProcessEnvironment(busEnvironment);
    bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QByteArray address;
    QDeadlineTimer busDeadline(10000);
    while (bus_.waitForStarted(10000) && !address.contains('\n') && !busDeadline.hasExpired() &&
           bus_.state() == QProcess::Running) {
        bus_.waitForReadyRead(200);
        address += bus_.readAllStandardOutput();
    }
    if (!address.contains('\n')) {
        display_.clear();
        return false;
    }
    busAddress_ = QString::fromLatin1(address.trimmed());
    if (desktop == Desktop::Bare)
        return true;
    // The first key the tests send comes from the server's test keyboard, not its own: the
    // server switches the keyboard over and tells every client its keys changed. A window
    // manager told that drops its key bindings and takes them again, and a key pressed in
    // between (Alt+F4) reaches the focused window instead. The switch is made before there is
    // a window manager to tell.
    Run("xdotool", {"key", "shift"});
    QProcessEnvironment env = Environment();
    wm_.setProcessEnvironment(env);
    // Their chatter about menus and settings they do not find is of no use to a test.
    wm_.setStandardOutputFile(QProcess::nullDevice());
    wm_.setStandardErrorFile(QProcess::nullDevice());
    if (desktop == Desktop::Xfwm4Compositing)
        wm_.start("xfwm4", {"--compositor=on", "--sm-client-disable"});
    else
        wm_.start("openbox", {"--sm-disable"});
    if (!wm_.waitForStarted(10000) || !WindowManagerReady(display_, 15000)) {
        display_.clear();
        return false;
    }
    if (desktop == Desktop::OpenboxPicom || desktop == Desktop::OpenboxPicomSample) {
        // No configuration but the one named: the private home has none.
        QStringList arguments{"--backend", "xrender"};
        if (desktop == Desktop::OpenboxPicom)
            arguments << "-c"
                      << "--config" << QProcess::nullDevice();
        else
            arguments << "--config"
                      << "/usr/share/doc/picom/examples/picom.sample.conf";
        compositor_.setProcessEnvironment(env);
        compositor_.setStandardOutputFile(QProcess::nullDevice());
        compositor_.setStandardErrorFile(QProcess::nullDevice());
        compositor_.start("picom", arguments);
        if (!compositor_.waitForStarted(10000)) {
            display_.clear();
            return false;
        }
    }
    if (desktop != Desktop::Openbox && !CompositorReady(display_, 15000)) {
        display_.clear();
        return false;
    }
    return true;
}

XServer::~XServer() {
    Stop();
}

void XServer::Stop() {
    for (QProcess *p : {&backdrop_, &compositor_, &wm_, &bus_, &server_}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
}

QProcessEnvironment XServer::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    env.insert("HOME", home_.path());
    env.insert("XDG_CONFIG_HOME", home_.path() + "/.config");
    env.insert("XDG_CACHE_HOME", home_.path() + "/.cache");
    env.insert("XDG_DATA_HOME", home_.path() + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home_.path());
    env.remove("WAYLAND_DISPLAY");
    // The caller's session is not the private display's: each server has a bus of its own.
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

QString XServer::Run(const QString &program, const QStringList &arguments, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QImage XServer::Screen() const {
    XcbConnection x(display_);
    if (!x.Ok())
        return {};
    const xcb_screen_t *screen = x.Screen();
    return ReadRoot(x.connection, screen->root,
                    QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
}

QRgb XServer::Pixel(int x, int y) const {
    QImage s = Screen();
    return s.isNull() ? 0 : s.pixel(x, y) & 0xffffff;
}

void XServer::MoveTo(int x, int y) const {
    const QString there = QStringLiteral("X=%1\nY=%2\n").arg(x).arg(y);
    const auto location = [this] { return Run("xdotool", {"getmouselocation", "--shell"}); };
    // --sync waits until the pointer has moved: where it already is, it would wait out its time.
    if (!location().contains(there))
        Run("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y)});
    // A click goes to the window under the pointer when the server takes it: the pointer is
    // settled once the server reports it there over the same window twice running, so that a
    // window still being mapped, moved or raised there has taken its place.
    static const QRegularExpression windowLine(QStringLiteral("WINDOW=(\\d+)"));
    QString window;
    (void)QTest::qWaitFor(
        [&] {
            const QString at = location();
            const QString under = windowLine.match(at).captured(1);
            const bool settled = at.contains(there) && !under.isEmpty() && under == window;
            window = under;
            return settled;
        },
        5000);
}

bool XServer::Activate(const QString &window, int timeoutMs) const {
    return WaitFor(
        [&] {
            Run("xdotool", {"windowactivate", "--sync", window}, 3000);
            // The window manager names it active before the server has given it the keyboard;
            // keys typed in between go to the window that had it.
            return Run("xdotool", {"getactivewindow"}).trimmed() == window &&
                   Run("xdotool", {"getwindowfocus"}).trimmed() == window;
        },
        timeoutMs);
}

void XServer::Click(int x, int y, int button) const {
    MoveTo(x, y);
    Run("xdotool", {"click", QString::number(button)});
}

bool XServer::ShowBackdrop(const QImage &picture) {
    // xwud shows an XWD file in a plain window; the window manager (if any) gets no frame hint,
    // so it is placed at the origin only when there is no window manager or it is undecorated.
    QString path = home_.path() + "/backdrop.ppm";
    if (!picture.convertToFormat(QImage::Format_RGB888).save(path, "PPM"))
        return false;
    QString xwd = home_.path() + "/backdrop.xwd";
    QProcess convert;
    convert.start("convert", {path, "xwd:" + xwd});
    if (!convert.waitForFinished(20000) || convert.exitCode() != 0)
        return false;
    backdrop_.setProcessEnvironment(Environment());
    backdrop_.start("xwud", {"-noclick", "-in", xwd});
    if (!backdrop_.waitForStarted(5000))
        return false;
    return !WaitForWindow("xwud", 10000).isEmpty() || !WaitForWindow("backdrop", 5000).isEmpty();
}

bool XServer::SetXftDpi(int dpi) const {
    const QString path = home_.path() + "/xft-dpi.ad";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1()) < 0)
        return false;
    file.close();
    Run("xrdb", {"-merge", path});
    return Run("xrdb", {"-query"}).contains(QStringLiteral("Xft.dpi:\t%1").arg(dpi));
}

bool XServer::ResizeScreen(int width, int height) const {
    const QString w = QString::number(width), h = QString::number(height);
    const QString mode = w + "x" + h;
    // Xvfb's modes carry no timings: only the sizes matter.
    Run("xrandr", {"--newmode", mode, "0", w, "0", "0", "0", h, "0", "0", "0"});
    Run("xrandr", {"--addmode", "screen", mode});
    Run("xrandr", {"--output", "screen", "--mode", mode, "--fb", mode});
    return WaitFor(
        [&] {
            const QImage screen = Screen();
            return screen.width() == width && screen.height() == height;
        },
        5000);
}

bool XServer::SetMonitors(const QStringList &monitors) const {
    const QRegularExpression listed(QStringLiteral("^ *\\d+: [+*]*(\\S+) "));
    for (const QString &line : Run("xrandr", {"--listmonitors"}).split('\n')) {
        const QRegularExpressionMatch m = listed.match(line);
        if (m.hasMatch() && m.captured(1) != QLatin1String("screen"))
            Run("xrandr", {"--delmonitor", m.captured(1)});
    }
    bool first = true;
    for (const QString &monitor : monitors) {
        const QStringList parts = monitor.split(' ');
        const QRegularExpressionMatch g =
            QRegularExpression("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$").match(parts.value(1));
        if (!g.hasMatch())
            return false;
        // RandR wants a physical size too: 96 dpi.
        const QString geometry =
            QString("%1/%2x%3/%4+%5+%6")
                .arg(g.captured(1), QString::number(g.captured(1).toInt() * 254 / 960),
                     g.captured(2), QString::number(g.captured(2).toInt() * 254 / 960),
                     g.captured(3), g.captured(4));
        Run("xrandr", {"--setmonitor", parts.value(0), geometry, first ? "screen" : "none"});
        first = false;
    }
    const QString now = Run("xrandr", {"--listmonitors"});
    return now.startsWith(QStringLiteral("Monitors: %1").arg(qMax<qsizetype>(1, monitors.size())));
}

QStringList XServer::WaitForWindow(const QString &nameRegex, int timeoutMs) const {
    QStringList ids;
    WaitFor(
        [&] {
            ids = Run("xdotool", {"search", "--onlyvisible", "--name", nameRegex})
                      .split('\n', Qt::SkipEmptyParts);
            return !ids.isEmpty();
        },
        timeoutMs);
    return ids;
}

Program::Program(const XServer &server, const QStringList &arguments) : server_(server) {
    process_.setProcessEnvironment(server.Environment());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(DORVIK_BINARY, arguments);
    started_ = process_.waitForStarted(10000);
}

Program::Program(const XServer &server, const QProcessEnvironment &extra) : server_(server) {
    QProcessEnvironment environment = server.Environment();
    environment.insert(extra);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(DORVIK_BINARY, {});
    started_ = process_.waitForStarted(10000);
}

Program::~Program() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QStringList Program::Shown(const QString &key) const {
    static const QLatin1String rolePrefix("role:");
    const QRegularExpression roleValue(QStringLiteral("WM_WINDOW_ROLE\\(STRING\\) = \"(.*)\""));
    const QStringList ids = server_
                                .Run("xdotool", {"search", "--onlyvisible", "--pid",
                                                 QString::number(process_.processId())})
                                .split('\n', Qt::SkipEmptyParts);
    QStringList matching;
    for (const QString &id : ids) {
        const QString role =
            roleValue.match(server_.Run("xprop", {"-id", id, "WM_WINDOW_ROLE"})).captured(1);
        if (key.startsWith(rolePrefix)) {
            if (role == key.mid(rolePrefix.size()))
                matching << id;
        } else if (role.isEmpty()) {
            const QString title = server_.Run("xdotool", {"getwindowname", id}).trimmed();
            if (QRegularExpression(key).match(title).hasMatch())
                matching << id;
        }
    }
    return matching;
}

QStringList Program::VisibleWindows() const {
    return server_
        .Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(process_.processId())})
        .split('\n', Qt::SkipEmptyParts);
}

QStringList Program::WaitForWindows(int timeoutMs) const {
    QStringList ids;
    WaitFor(
        [&] {
            ids = server_
                      .Run("xdotool", {"search", "--onlyvisible", "--pid",
                                       QString::number(process_.processId())})
                      .split('\n', Qt::SkipEmptyParts);
            return !ids.isEmpty();
        },
        timeoutMs);
    return ids;
}

int Program::WaitForExit(int timeoutMs) {
    // waitForFinished() is false for a process that has already ended while events ran.
    if (!started_ ||
        (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs)))
        return -1;
    output_ += process_.readAll();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString Program::Output() const {
    output_ += const_cast<QProcess &>(process_).readAll();
    return QString::fromLocal8Bit(output_);
}
