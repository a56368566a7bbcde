/*
 * Drives the two inputtest devices of a private Xorg. InputtestLink holds one Unix stream socket
 * per device and does deadline-bounded whole-buffer writes and reads, a version handshake and a
 * sync round trip. XorgInput passes each device's socket path to the server, opens both links once
 * Xorg is up, and turns touch and pen calls into protocol events. Each event goes through Deliver,
 * which sends it and then syncs, so a call returns only after the server has processed it; any
 * failure is recorded with SetProblem. Positions are scaled onto the devices' axes from the root
 * window's size, which is asked of the server on every event.
 */
#include "xorg_input.h"

#include "xcb_connection.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Built without xserver-xorg-dev the fixture only says so (Missing()).
#if __has_include(<xf86-input-inputtest-protocol.h>)
#include <X11/extensions/XI2.h>
#include <xf86-input-inputtest-protocol.h>
// Every part that needs the protocol's structures is gated on this; the #else branches only report
// that the protocol is absent.
#define DORVIK_INPUTTEST_PROTOCOL 1
#endif

namespace {

// Bounds each handshake step, each event write and each sync answer, and the constructor's wait
// for each device's socket.
constexpr int kReplyMs = 5000;

// Reads errno, so it must be called right after the failing call, before anything else can
// overwrite errno.
QString SystemError(const char *what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

// Waits until the socket is ready for this (POLLIN, POLLOUT); false on a timeout or an error.
bool Await(int fd, short events, QDeadlineTimer deadline, QString *error) {
    // Retries only after EINTR. A spent deadline gives poll a timeout of 0, so an expired wait
    // still checks readiness once without blocking.
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready > 0 && (p.revents & events))
            return true;
        // poll reports hang-up and error conditions even when they were not asked for; revents
        // holding only those means the peer is gone.
        if (ready > 0) {
            *error = QStringLiteral("the server closed the connection");
            return false;
        }
        if (ready == 0) {
            *error = QStringLiteral("the server did not answer in time");
            return false;
        }
        if (errno != EINTR) {
            *error = SystemError("poll");
            return false;
        }
    }
}

} // namespace

// Closing the socket ends the device's only client, which is why XorgInput stops Xorg before this
// runs.
InputtestLink::~InputtestLink() {
    if (fd_ >= 0)
        close(fd_);
}

// One deadline covers the whole buffer. A partial send advances the pointer; for example, if 24
// bytes of a 40-byte event are taken, the next pass sends the remaining 16. EAGAIN waits for
// POLLOUT, and EINTR retries at once.
bool InputtestLink::Write(const void *data, size_t size, int timeoutMs, QString *error) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL: a server that went away is an error to report, not SIGPIPE.
        const ssize_t sent = send(fd_, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            size -= size_t(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!Await(fd_, POLLOUT, deadline, error))
                return false;
        } else if (sent < 0 && errno != EINTR) {
            *error = SystemError("send");
            return false;
        }
    }
    return true;
}

// Waits for POLLIN before each recv under one deadline for the whole buffer, and accumulates
// partial reads until size bytes have arrived. A recv of 0 is the peer's orderly close.
bool InputtestLink::Read(void *data, size_t size, int timeoutMs, QString *error) {
    const QDeadlineTimer deadline(timeoutMs);
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        if (!Await(fd_, POLLIN, deadline, error))
            return false;
        const ssize_t got = recv(fd_, bytes, size, MSG_DONTWAIT);
        if (got > 0) {
            bytes += got;
            size -= size_t(got);
        } else if (got == 0) {
            *error = QStringLiteral("the server closed the connection");
            return false;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *error = SystemError("recv");
            return false;
        }
    }
    return true;
}

// Once broken_ is set, every later event is refused at once. A write cut off midway would leave
// the stream misaligned, so it marks the link broken too.
bool InputtestLink::Send(const void *event, size_t size, QString *error) {
    if (!IsOpen()) {
        *error = QStringLiteral("the device is not connected");
        return false;
    }
    if (!Write(event, size, kReplyMs, error)) {
        broken_ = true;
        return false;
    }
    return true;
}

#ifdef DORVIK_INPUTTEST_PROTOCOL

// The address is zeroed first, and the path must be shorter than sun_path so that the byte after
// it stays the terminating zero.
bool InputtestLink::Open(const QString &socketPath, int timeoutMs, QString *error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath.toLocal8Bit();
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        *error = socketPath + " is too long for a socket";
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // The driver makes its socket when the server starts and accepts once the device is on.
    const QDeadlineTimer deadline(timeoutMs);
    // A new socket is made for each attempt, since a socket whose connect failed is not reused.
    // Attempts come every 10 ms until the deadline, and *error keeps the last connect failure.
    for (;;) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            *error = SystemError("socket");
            return false;
        }
        if (connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
            break;
        *error = SystemError(qPrintable("connect to " + socketPath));
        close(fd_);
        fd_ = -1;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    xf86ITEventClientVersion hello{};
    hello.header.length = sizeof(hello);
    hello.header.type = XF86IT_EVENT_CLIENT_VERSION;
    hello.major = XF86IT_PROTOCOL_VERSION_MAJOR;
    hello.minor = XF86IT_PROTOCOL_VERSION_MINOR;
    xf86ITResponseServerVersion version{};
    // Write and Read each get the full timeoutMs, so the handshake alone can take up to twice
    // that, after the time spent connecting.
    if (!Write(&hello, sizeof(hello), timeoutMs, error) ||
        !Read(&version, sizeof(version), timeoutMs, error)) {
        broken_ = true;
        return false;
    }
    // Only the major version has to match; any minor version the driver reports is accepted.
    if (version.header.type != XF86IT_RESPONSE_SERVER_VERSION ||
        version.header.length != sizeof(version) ||
        version.major != XF86IT_PROTOCOL_VERSION_MAJOR) {
        *error = QStringLiteral("the driver speaks version %1.%2 of the protocol, not %3.x")
                     .arg(version.major)
                     .arg(version.minor)
                     .arg(XF86IT_PROTOCOL_VERSION_MAJOR);
        broken_ = true;
        return false;
    }
    return true;
}

// Send refuses on a link already broken. A missing, late or wrong answer marks the link broken,
// because a reply arriving later would be read as the answer to the next sync.
bool InputtestLink::Sync(int timeoutMs, QString *error) {
    xf86ITEventWaitForSync sync{};
    sync.header.length = sizeof(sync);
    sync.header.type = XF86IT_EVENT_WAIT_FOR_SYNC;
    if (!Send(&sync, sizeof(sync), error))
        return false;
    xf86ITResponseSyncFinished done{};
    if (!Read(&done, sizeof(done), timeoutMs, error)) {
        broken_ = true;
        return false;
    }
    if (done.header.type != XF86IT_RESPONSE_SYNC_FINISHED || done.header.length != sizeof(done)) {
        *error = QStringLiteral("the driver answered %1 to a sync").arg(int(done.header.type));
        broken_ = true;
        return false;
    }
    return true;
}

#else

bool InputtestLink::Open(const QString &, int, QString *error) {
    *error = QStringLiteral("built without the inputtest protocol");
    return false;
}
bool InputtestLink::Sync(int, QString *error) {
    *error = QStringLiteral("built without the inputtest protocol");
    return false;
}

#endif

// Only inherits XcbConnection's constructors; it is defined here so that the header can
// forward-declare it without including xcb.
struct XorgInput::Connection : XcbConnection {
    using XcbConnection::XcbConnection;
};

namespace {

// Appends SocketPath, so the driver makes its socket at the same path that Open connects to later.
QList<std::pair<QString, QString>> DeviceOptions(const QString &socket,
                                                 QList<std::pair<QString, QString>> options) {
    options.append({"SocketPath", socket});
    return options;
}

// Each entry goes into XorgDummy's list of what this machine lacks. xinput is needed because
// AnnounceTool runs it.
QStringList MissingForInput(const QTemporaryDir &socketDir) {
    QStringList missing;
    if (QStandardPaths::findExecutable("xinput").isEmpty())
        missing << "xinput (xinput)";
#ifndef DORVIK_INPUTTEST_PROTOCOL
    missing << "the inputtest protocol's header when the tests were built (xserver-xorg-dev)";
#endif
    if (!socketDir.isValid())
        missing << "a temporary folder for the input devices' sockets";
    return missing;
}

} // namespace

// socketDir_ belongs to the XorgInputLinks base, which is constructed before XorgDummy, so its
// paths are valid when they go into the server's configuration. The file names "touch" and "pen"
// must match the ones opened below.
XorgInput::XorgInput(const Options &options)
    : XorgDummy(
          options,
          {{kTouchScreenName, "inputtest",
            DeviceOptions(
                socketDir_.filePath("touch"),
                {{"DeviceType", "Touch"}, {"TouchCount", QString::number(kTouchPoints)}})},
           {kPenName, "inputtest",
            DeviceOptions(socketDir_.filePath("pen"), {{"DeviceType", "PointerAbsoluteProximity"},
                                                       {"PointerHasPressure", "true"}})}},
          MissingForInput(socketDir_)) {
    // If Xorg did not start, ready_ stays false, so Ok() is false even though no device problem is
    // recorded.
    if (!XorgDummy::Ok())
        return;
    QString error;
    // The touch link is opened first; if it fails, the pen is not tried and error holds the touch
    // link's reason.
    if (!touchLink_.Open(socketDir_.filePath("touch"), kReplyMs, &error) ||
        !penLink_.Open(socketDir_.filePath("pen"), kReplyMs, &error)) {
        SetProblem("an input device did not answer: " + error + "; " + LogErrors());
        return;
    }
    // x_ is used only by RootNow to read the root window's size.
    x_ = std::make_unique<Connection>(Display());
    if (!x_->Ok()) {
        SetProblem("cannot connect to " + Display());
        return;
    }
    // Made before any client looks: clients hear of changes of the property, not of its making.
    if (!AnnounceTool(false))
        return;
    ready_ = true;
    // startClock_ starts in the XorgInputLinks constructor, before Xorg is launched, so this
    // covers the server's start, its session and both handshakes.
    startSeconds_ = startClock_.nsecsElapsed() / 1e9;
}

XorgInput::~XorgInput() {
    // Xorg ends here, before its devices' connections close (XorgInputLinks, a base made before
    // XorgDummy, is destroyed after it).
    Stop();
}

// Costs one round trip per call, so a screen resized between events is followed. It returns an
// empty size on any failure, and the callers then refuse to send. The reply is freed with free.
QSize XorgInput::RootNow() const {
    if (!x_ || !x_->Ok())
        return {};
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(x_->c, xcb_get_geometry(x_->c, x_->Root()), nullptr), &free);
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

// Send and Sync stop at the first failure; error carries that step's reason, prefixed in Problem()
// by what.
bool XorgInput::Deliver(InputtestLink &link, const void *event, size_t size, const char *what) {
    QString error;
    if (!link.Send(event, size, &error) || !link.Sync(kReplyMs, &error)) {
        SetProblem(QStringLiteral("%1: %2").arg(QLatin1String(what), error));
        return false;
    }
    return true;
}

bool XorgInput::TouchDown(int id, QPoint at) {
    // Refuses a second down of the same id and an eleventh finger before anything is sent; for
    // example, with ten fingers down, id 42 is refused.
    if (fingers_.contains(id) || fingers_.size() >= kTouchPoints) {
        SetProblem(QStringLiteral("finger %1 cannot go down: %2 fingers are down already%3")
                       .arg(id)
                       .arg(fingers_.size())
                       .arg(fingers_.contains(id) ? ", this one among them" : ""));
        return false;
    }
    if (!Touch(id, Phase::Begin, at, "touch down"))
        return false;
    // The finger is recorded only after the server has taken it, so a failed down leaves no
    // phantom finger to move.
    fingers_.insert(id, at);
    return true;
}

bool XorgInput::TouchMove(int id, QPoint at) {
    // The server would drop the event of a touch it does not know, and the sync wait for ever.
    if (!fingers_.contains(id)) {
        SetProblem(QStringLiteral("finger %1 is not down").arg(id));
        return false;
    }
    if (!Touch(id, Phase::Update, at, "touch move"))
        return false;
    // Only a delivered move updates the stored point, so TouchUp lifts the finger where the server
    // last saw it.
    fingers_[id] = at;
    return true;
}

bool XorgInput::TouchUp(int id) {
    if (!fingers_.contains(id)) {
        SetProblem(QStringLiteral("finger %1 is not down").arg(id));
        return false;
    }
    // take removes the finger before sending, so even a failed lift forgets it.
    return Touch(id, Phase::End, fingers_.take(id), "touch up");
}

bool XorgInput::AnnounceTool(bool inProximity) {
    // The wacom driver's property: the tablet's product id, the serial number and the id of the
    // tool last in proximity, and of the tool in proximity now (0 and 0 for none). The fixture's
    // pen is tool 0x802 (a pen, for Qt any tool id it does not know), serial number 1.
    const QStringList ids = inProximity ? QStringList{"0", "1", "2050", "1", "2050"}
                                        : QStringList{"0", "1", "2050", "0", "0"};
    QProcess xinput;
    xinput.setProcessEnvironment(Environment());
    xinput.start(
        "xinput",
        QStringList{"set-prop", kPenName, "--type=int", "--format=32", "Wacom Serial IDs"} + ids);
    // Waits up to 10 s. A crash or a non-zero exit counts as failure; a process still running is
    // killed before xinput's stderr is reported.
    if (!xinput.waitForFinished(10000) || xinput.exitStatus() != QProcess::NormalExit ||
        xinput.exitCode() != 0) {
        if (xinput.state() != QProcess::NotRunning) {
            xinput.kill();
            xinput.waitForFinished(1000);
        }
        SetProblem("xinput set-prop \"Wacom Serial IDs\" failed: " +
                   QString::fromLocal8Bit(xinput.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// The property changes first, so Qt learns of the tool before the events. Each step runs only if
// the one before succeeded.
bool XorgInput::PenIn(QPoint at) {
    // A pen coming in reports where it hovers, as tablets do.
    return AnnounceTool(true) && Pen(PenEvent::Proximity, at, 0, 0, true, "pen in") &&
           Pen(PenEvent::Motion, at, 0, 0, false, "pen hovering");
}

bool XorgInput::PenOut() {
    // Proximity out is sent at the last delivered position; the property is cleared only if that
    // succeeds.
    return Pen(PenEvent::Proximity, penAt_, 0, 0, false, "pen out") && AnnounceTool(false);
}

bool XorgInput::PenMove(QPoint at, double pressure) {
    return Pen(PenEvent::Motion, at, pressure, 0, false, "pen move");
}

bool XorgInput::PenTip(bool down, double pressure) {
    // The tip is button 1. Pressing sends the given pressure and releasing sends 0, both at
    // penAt_.
    return Pen(PenEvent::Button, penAt_, down ? pressure : 0, 1, down,
               down ? "pen tip down" : "pen tip up");
}

bool XorgInput::PenButton(int button, bool down) {
    // Accepts 1 to 7, matching the device's seven buttons; button 1 is the same as PenTip.
    if (button < 1 || button > 7) {
        SetProblem(QStringLiteral("the pen has no button %1").arg(button));
        return false;
    }
    return Pen(PenEvent::Button, penAt_, 0, button, down,
               down ? "pen button press" : "pen button release");
}

#ifdef DORVIK_INPUTTEST_PROTOCOL

namespace {

// The devices' position axes span 0..65535; the server maps them onto the whole screen as
// value * size / 65536 and truncates to a pixel.
constexpr double kAxisSpan = 65536.0;
constexpr double kPenPressureMax = 1000.0;

void SetValuator(xf86ITValuatorData &data, int axis, double value) {
    // Marks the axis as present: axis 4 sets bit 4 of mask[0], and axis 9 would set bit 1 of
    // mask[1].
    data.mask[axis / 8] |= uint8_t(1u << (axis % 8));
    data.valuators[axis] = value;
}

// The position (axes 0 and 1) of a point of the screen, a quarter pixel into it.
void SetPosition(xf86ITValuatorData &data, QPoint at, QSize screen) {
    // Example: x = 100 on a screen 1920 wide gives 100.25 * 65536 / 1920 ≈ 3421.87. The server
    // computes 3421.87 * 1920 / 65536 = 100.25 and truncates it to 100.
    SetValuator(data, 0, (at.x() + 0.25) * kAxisSpan / screen.width());
    SetValuator(data, 1, (at.y() + 0.25) * kAxisSpan / screen.height());
}

} // namespace

// Before sending, it refuses when the root size is unknown, since the position could not be
// scaled.
bool XorgInput::Touch(int id, Phase phase, QPoint at, const char *what) {
    const QSize screen = RootNow();
    if (screen.isEmpty()) {
        SetProblem(QStringLiteral("%1: the root window's size is unknown").arg(what));
        return false;
    }
    xf86ITEventTouch touch{};
    touch.header.length = sizeof(touch);
    touch.header.type = XF86IT_EVENT_TOUCH;
    touch.touchid = uint32_t(id);
    touch.touch_type = phase == Phase::Begin    ? XI_TouchBegin
                       : phase == Phase::Update ? XI_TouchUpdate
                                                : XI_TouchEnd;
    SetPosition(touch.valuators, at, screen);
    return Deliver(touchLink_, &touch, sizeof(touch), what);
}

// Every pen event carries the position and a pressure. penAt_ follows only delivered events, so
// PenTip, PenButton and PenOut act where the server last saw the pen.
bool XorgInput::Pen(PenEvent type, QPoint at, double pressure, int button, bool down,
                    const char *what) {
    const QSize screen = RootNow();
    if (screen.isEmpty()) {
        SetProblem(QStringLiteral("%1: the root window's size is unknown").arg(what));
        return false;
    }
    xf86ITValuatorData axes{};
    SetPosition(axes, at, screen);
    // Pressure goes on axis 4 and is clamped before scaling: 0.5 gives 500, 1.7 gives 1000 and
    // -0.2 gives 0.
    SetValuator(axes, 4, std::clamp(pressure, 0.0, 1.0) * kPenPressureMax);
    bool delivered = false;
    switch (type) {
    case PenEvent::Proximity: {
        xf86ITEventProximity proximity{};
        proximity.header.length = sizeof(proximity);
        proximity.header.type = XF86IT_EVENT_PROXIMITY;
        // For proximity, down chooses in (true) or out (false).
        proximity.is_prox_in = down;
        proximity.valuators = axes;
        delivered = Deliver(penLink_, &proximity, sizeof(proximity), what);
        break;
    }
    case PenEvent::Motion: {
        xf86ITEventMotion motion{};
        motion.header.length = sizeof(motion);
        motion.header.type = XF86IT_EVENT_MOTION;
        motion.is_absolute = 1;
        motion.valuators = axes;
        delivered = Deliver(penLink_, &motion, sizeof(motion), what);
        break;
    }
    case PenEvent::Button: {
        xf86ITEventButton press{};
        press.header.length = sizeof(press);
        press.header.type = XF86IT_EVENT_BUTTON;
        press.is_absolute = 1;
        press.button = button;
        press.is_press = down;
        press.valuators = axes;
        delivered = Deliver(penLink_, &press, sizeof(press), what);
        break;
    }
    }
    if (delivered)
        penAt_ = at;
    return delivered;
}

#else

// Without the protocol, every touch and pen call records the reason in Problem() and fails without
// sending anything.
bool XorgInput::Touch(int, Phase, QPoint, const char *what) {
    SetProblem(QStringLiteral("%1: built without the inputtest protocol").arg(what));
    return false;
}
bool XorgInput::Pen(PenEvent, QPoint, double, int, bool, const char *what) {
    SetProblem(QStringLiteral("%1: built without the inputtest protocol").arg(what));
    return false;
}

#endif
