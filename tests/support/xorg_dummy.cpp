/*
 * Configures and starts Xorg with the dummy driver, a single mode made by gtf, and a virtual size
 * whose memory bounds the screen's area. After starting, it waits until RandR reports DUMMY0 alone
 * before starting the session. Output changes run in three steps. OfferMode makes sure the server
 * and the output know a mode of the size, one xrandr call applies the layout, and WaitForLayout
 * polls RandR over fresh xcb connections until monitors and root size agree. Each step that fails
 * writes problem_ and returns false, and the constructor stops at its first problem.
 */
#include "xorg_dummy.h"

#include "xcb_connection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// xcb allocates each reply with malloc, and the caller releases it with free, so Reply holds a
// reply and frees it when it goes out of scope.
struct XcbFree {
    void operator()(void *p) const { free(p); }
};
template <class T> using Reply = std::unique_ptr<T, XcbFree>;

struct Connection : XcbConnection {
    using XcbConnection::XcbConnection;
    // RandR 1.5 (monitors), which the client has to ask for before using it.
    bool RandrMonitors() const {
        // The extension data only says whether RandR exists. The version request also tells the
        // server which version the client uses.
        const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
        if (!randr || !randr->present)
            return false;
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        // Accepts 1.5 and later minor versions, or any major above 1; a server with 1.4 counts as
        // having no monitors.
        return version && (version->major_version > 1 || version->minor_version >= 5);
    }
};

QString ModeName(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Whether one of Xorg's modules ("drivers/dummy_drv.so") is where Debian and other
// distributions keep them.
bool ModuleInstalled(const QString &module) {
    // Returns true for the first of the three folders that holds the module.
    for (const char *folder :
         {"/usr/lib/xorg/modules", "/usr/lib64/xorg/modules", "/usr/local/lib/xorg/modules"})
        if (QFileInfo::exists(QString::fromLatin1(folder) + '/' + module))
            return true;
    return false;
}

// The InputDevice sections of these devices and a layout that has them with the screen; nothing
// without devices (Xorg makes its own layout of the screen then).
QString InputConfiguration(const QList<XorgDummy::InputDevice> &devices) {
    // Without this layout section, the configuration has no ServerLayout at all.
    if (devices.isEmpty())
        return {};
    QString sections;
    // The layout names the screen once, and each device adds one InputDevice line. For example, a
    // device "touch" with driver "evdev" yields a section with Driver "evdev" and the line
    // InputDevice "touch" in the layout.
    QString layout = QStringLiteral("Section \"ServerLayout\"\n"
                                    "    Identifier \"layout\"\n"
                                    "    Screen \"screen\"\n");
    for (const XorgDummy::InputDevice &device : devices) {
        sections += QStringLiteral("Section \"InputDevice\"\n"
                                   "    Identifier \"%1\"\n"
                                   "    Driver \"%2\"\n")
                        .arg(device.identifier, device.driver);
        for (const auto &[name, value] : device.options)
            sections += QStringLiteral("    Option \"%1\" \"%2\"\n").arg(name, value);
        sections += QStringLiteral("EndSection\n");
        layout += QStringLiteral("    InputDevice \"%1\"\n").arg(device.identifier);
    }
    return sections + layout + QStringLiteral("EndSection\n");
}

// A mode of this size named "WxH", as xrandr --newmode takes it: GTF timings at 60 Hz, whose
// normal blanking the dummy driver accepts (it leaves out modes with reduced blanking that its
// configuration lists). gtf rounds the width up to a multiple of 8; the width asked for is kept,
// the difference going to the blanking.
QStringList Modeline(QSize size) {
    QProcess gtf;
    gtf.start("gtf", {QString::number(size.width()), QString::number(size.height()), "60"});
    if (!gtf.waitForFinished(10000) || gtf.exitCode() != 0)
        return {};
    // Modeline "1368x768_60.00"  85.86  1368 1440 1584 1800  768 769 772 795  -HSync +Vsync
    static const QRegularExpression line(QStringLiteral("Modeline\\s+\"[^\"]*\"\\s+(.*)$"),
                                         QRegularExpression::MultilineOption);
    // The capture holds the clock and then eight timings: tokens 1 to 4 are horizontal, 5 to 8
    // vertical, and the sync flags follow. A missing line gives an empty list, which fails the
    // size check below.
    QStringList timings = line.match(QString::fromLatin1(gtf.readAllStandardOutput()))
                              .captured(1)
                              .split(' ', Qt::SkipEmptyParts);
    // Horizontal sync start (token 2) must exceed the width asked for, and vertical sync start
    // (token 6) the height. That way, writing the requested size into the display fields keeps
    // them before the sync. For example, 1366 wide makes gtf give 1368 and sync start 1440, and
    // 1366 then replaces the 1368.
    if (timings.size() < 9 || timings[2].toInt() <= size.width() ||
        timings[6].toInt() <= size.height())
        return {};
    timings[1] = QString::number(size.width());
    timings[5] = QString::number(size.height());
    // The name comes first, as --newmode takes it: for example "1366x768" followed by the clock
    // and the timings.
    return QStringList{ModeName(size)} + timings;
}

QList<XorgDummy::Monitor> ReadMonitors(const QString &display) {
    Connection x(display);
    if (!x.Ok() || !x.RandrMonitors())
        return {};
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(x.c, xcb_randr_get_monitors(x.c, x.Root(), 1), nullptr));
    if (!reply)
        return {};
    QList<XorgDummy::Monitor> monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        Reply<xcb_get_atom_name_reply_t> name(
            xcb_get_atom_name_reply(x.c, xcb_get_atom_name(x.c, it.data->name), nullptr));
        // One name that cannot be read voids the whole list; callers that poll then see an empty
        // list and keep waiting.
        if (!name)
            return {};
        monitors << XorgDummy::Monitor{
            QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                xcb_get_atom_name_name_length(name.get())),
            QRect(it.data->x, it.data->y, it.data->width, it.data->height), it.data->primary != 0};
    }
    // Sorting by name makes lists comparable with ==, whatever order the server used. The
    // comparison is on strings, so "DUMMY10" comes before "DUMMY2".
    std::sort(monitors.begin(), monitors.end(),
              [](const auto &a, const auto &b) { return a.name < b.name; });
    return monitors;
}

QSize ReadRootSize(const QString &display) {
    Connection x(display);
    if (!x.Ok())
        return {};
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, x.Root()), nullptr));
    // A failed connection or request gives an empty size.
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

// Whether the server has a mode of this name, and whether the output offers one.
struct ModeOffer {
    bool server = false;
    bool output = false;
};

ModeOffer FindMode(const QString &display, const QString &output, const QString &mode) {
    ModeOffer offer;
    Connection x(display);
    if (!x.Ok())
        return offer;
    // The probing request, as xrandr makes it: an output switched on for the first time lists
    // its modes only after a probe.
    Reply<xcb_randr_get_screen_resources_reply_t> resources(xcb_randr_get_screen_resources_reply(
        x.c, xcb_randr_get_screen_resources(x.c, x.Root()), nullptr));
    if (!resources)
        return offer;
    const xcb_randr_mode_info_t *modes = xcb_randr_get_screen_resources_modes(resources.get());
    const char *names =
        reinterpret_cast<const char *>(xcb_randr_get_screen_resources_names(resources.get()));
    QList<xcb_randr_mode_t> ids;
    // Mode names are packed one after another without separators, so `at` advances by each mode's
    // name length to find where the next name starts. Every id with the wanted name is collected,
    // since more than one mode may share a name.
    for (int i = 0, at = 0; i < xcb_randr_get_screen_resources_modes_length(resources.get());
         at += modes[i].name_len, ++i)
        if (QLatin1String(names + at, modes[i].name_len) == mode)
            ids << modes[i].id;
    offer.server = !ids.isEmpty();
    const xcb_randr_output_t *outputs = xcb_randr_get_screen_resources_outputs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_outputs_length(resources.get()); ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            x.c, xcb_randr_get_output_info(x.c, outputs[i], resources->config_timestamp), nullptr));
        // Outputs whose info cannot be read, or whose name differs, are skipped. The named output
        // then offers the mode if it lists any of the collected ids.
        if (!info || QLatin1String(
                         reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                         xcb_randr_get_output_info_name_length(info.get())) != output)
            continue;
        const xcb_randr_mode_t *offered = xcb_randr_get_output_info_modes(info.get());
        for (int m = 0; m < xcb_randr_get_output_info_modes_length(info.get()); ++m)
            offer.output = offer.output || ids.contains(offered[m]);
    }
    return offer;
}

// Gives, for example, "monitors *DUMMY0 1920x1080+0+0; root 1920x1080", where the star marks the
// primary monitor.
QString Describe(const QList<XorgDummy::Monitor> &monitors, QSize root) {
    QStringList parts;
    for (const XorgDummy::Monitor &m : monitors)
        parts << QStringLiteral("%1%2 %3x%4+%5+%6")
                     .arg(m.primary ? "*" : "", m.name)
                     .arg(m.geometry.width())
                     .arg(m.geometry.height())
                     .arg(m.geometry.x())
                     .arg(m.geometry.y());
    return QStringLiteral("monitors %1; root %2x%3")
        .arg(parts.join(", "))
        .arg(root.width())
        .arg(root.height());
}

// The pointer points into `monitors`, so it is valid only while that list lives unchanged.
const XorgDummy::Monitor *Find(const QList<XorgDummy::Monitor> &monitors, const QString &name) {
    for (const XorgDummy::Monitor &m : monitors)
        if (m.name == name)
            return &m;
    return nullptr;
}

} // namespace

XorgDummy::XorgDummy(const Options &options, const QList<InputDevice> &inputDevices,
                     const QStringList &missing)
    : XServer(Unstarted{}) {
    // Every check runs before anything is decided, so the message names all that is lacking at
    // once.
    if (geteuid() != 0)
        missing_ << "root (Xorg with the dummy driver is run as root)";
    if (QStandardPaths::findExecutable("Xorg").isEmpty())
        missing_ << "Xorg (xserver-xorg-core)";
    if (!ModuleInstalled("drivers/dummy_drv.so"))
        missing_ << "the dummy video driver (xserver-xorg-video-dummy)";
    // A driver shared by several devices is listed once.
    for (const InputDevice &device : inputDevices)
        if (!ModuleInstalled("input/" + device.driver + "_drv.so") &&
            !missing_.contains("Xorg's " + device.driver + " input driver"))
            missing_ << "Xorg's " + device.driver + " input driver";
    missing_ << missing;
    if (QStandardPaths::findExecutable("gtf").isEmpty())
        missing_ << "gtf (xserver-xorg-core)";
    if (QStandardPaths::findExecutable("xrandr").isEmpty())
        missing_ << "xrandr (x11-xserver-utils)";
    if (!missing_.isEmpty()) {
        problem_ = "Xorg with the dummy driver cannot run here; missing: " + missing_.join(", ");
        return;
    }
    const QStringList first = Modeline(options.first);
    if (first.isEmpty()) {
        problem_ = "gtf made no mode of " + ModeName(options.first);
        return;
    }
    // With the defaults, 1920x1080 first and 3200x1080 virtual, the virtual size stays 3200x1080.
    // VideoRam below is then 3200*1080*4 = 13,824,000 bytes, 13500 kB after rounding up, plus 4:
    // 13504.
    const QSize virtualSize = options.virtualSize.expandedTo(options.first);
    // The driver's screen memory in kB, for the virtual size at 32 bits a pixel, its lines
    // padded to 64 pixels. It bounds the screen's area whatever its shape, a screen that would
    // fill it exactly being refused: hence the few kB more.
    const int videoRam =
        ((virtualSize.width() + 63) / 64 * 64 * virtualSize.height() * 4 + 1023) / 1024 + 4;
    // %2, the mode's name, appears twice: once in the Modeline and once as the screen's only mode.
    // The two-argument arg fills %2 and %3 in one call.
    const QString configuration =
        QStringLiteral("Section \"ServerFlags\"\n"
                       "    Option \"AutoAddDevices\" \"false\"\n"
                       "    Option \"AutoAddGPU\" \"false\"\n"
                       "EndSection\n"
                       "Section \"Device\"\n"
                       "    Identifier \"dummy\"\n"
                       "    Driver \"dummy\"\n"
                       "    VideoRam %1\n"
                       "EndSection\n"
                       "Section \"Monitor\"\n"
                       "    Identifier \"monitor\"\n"
                       // Wide enough for every common mode of the server's own list.
                       "    HorizSync 5.0 - 1000.0\n"
                       "    VertRefresh 5.0 - 200.0\n"
                       "    Modeline \"%2\" %3\n"
                       "EndSection\n"
                       "Section \"Screen\"\n"
                       "    Identifier \"screen\"\n"
                       "    Device \"dummy\"\n"
                       "    Monitor \"monitor\"\n"
                       "    DefaultDepth 24\n"
                       "    SubSection \"Display\"\n"
                       "        Depth 24\n"
                       "        Virtual %4 %5\n"
                       "        Modes \"%2\"\n"
                       "    EndSubSection\n"
                       "EndSection\n")
            .arg(videoRam)
            .arg(first.first(), first.mid(1).join(' '))
            .arg(virtualSize.width())
            .arg(virtualSize.height()) +
        InputConfiguration(inputDevices);
    const QString configFile = dir_.filePath("xorg.conf");
    const QString configDir = dir_.filePath("xorg.conf.d");
    const QString logFile = dir_.filePath("Xorg.log");
    QFile file(configFile);
    // Xorg takes an empty configuration folder for a missing one and says so in its log as an
    // error: a file of nothing but a comment keeps the log to real errors.
    QFile placeholder(configDir + "/00-empty.conf");
    // An invalid temporary folder stops the chain before any file is opened in it.
    if (!dir_.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(configuration.toLatin1()) < 0 || !QDir().mkdir(configDir) ||
        !placeholder.open(QIODevice::WriteOnly) ||
        placeholder.write("# Xorg's settings for this server are all in ../xorg.conf\n") < 0) {
        problem_ = "cannot write Xorg's configuration into a temporary folder";
        return;
    }
    file.close();
    placeholder.close();

    QProcess &xorg = ServerProcess();
    xorg.setStandardErrorFile(dir_.filePath("Xorg.stderr"));
    // A test that crashes leaves no server behind: Xorg is told to end with it (run as root, not
    // through the set-user-id wrapper, it keeps that across exec).
    xorg.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QElapsedTimer clock;
    clock.start();
    // -displayfd 1 makes Xorg write the display number it chose to its standard output. That
    // output belongs to the process AwaitDisplay is given, with a 20 s limit.
    xorg.start("Xorg",
               {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
                "-config", configFile, "-configdir", configDir, "-logfile", logFile});
    const QString display = AwaitDisplay(xorg, 20000);
    if (display.isEmpty()) {
        problem_ = "Xorg did not start: " + LogErrors();
        return;
    }
    QList<Monitor> monitors;
    QDeadlineTimer deadline(5000);
    const Monitor expected{"DUMMY0", QRect(QPoint(0, 0), options.first), true};
    // Polls every 20 ms, for up to 5 s, until RandR lists exactly DUMMY0, primary, at (0, 0), with
    // the first size.
    while ((monitors = ReadMonitors(display)) != QList<Monitor>{expected} && !deadline.hasExpired())
        QThread::msleep(20);
    if (monitors != QList<Monitor>{expected}) {
        problem_ = QStringLiteral("Xorg started with %1 instead of DUMMY0 alone at %2: %3")
                       .arg(Describe(monitors, ReadRootSize(display)), ModeName(options.first),
                            LogErrors());
        return;
    }
    if (!StartSession(display, options.desktop)) {
        problem_ = "the session bus or " + DesktopName(options.desktop) + " did not start";
        return;
    }
    // Set only when every step succeeded; after any problem it stays 0.
    startSeconds_ = clock.nsecsElapsed() / 1e9;
}

XorgDummy::~XorgDummy() {
    // The server writes its log into dir_ until it ends.
    Stop();
}

QString XorgDummy::LogErrors() const {
    QFile log(dir_.filePath("Xorg.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("no log");
    QStringList errors;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains("(EE)"))
            errors << QString::fromLocal8Bit(line.trimmed());
    // Keeps at most the last 20 error lines; qMax keeps the start at 0 when there are fewer.
    return errors.mid(qMax<qsizetype>(0, errors.size() - 20)).join('\n');
}

QList<XorgDummy::Monitor> XorgDummy::Monitors() const {
    return ReadMonitors(Display());
}

QSize XorgDummy::RootSize() const {
    return ReadRootSize(Display());
}

bool XorgDummy::Xrandr(const QStringList &arguments) {
    QProcess xrandr;
    xrandr.setProcessEnvironment(Environment());
    xrandr.start("xrandr", arguments);
    if (!xrandr.waitForFinished(10000)) {
        xrandr.kill();
        xrandr.waitForFinished(1000);
        problem_ = "xrandr " + arguments.join(' ') + " did not end";
        return false;
    }
    // A crash and a nonzero exit code are both failures, and xrandr's standard error becomes the
    // problem.
    if (xrandr.exitStatus() != QProcess::NormalExit || xrandr.exitCode() != 0) {
        problem_ = "xrandr " + arguments.join(' ') + ": " +
                   QString::fromLocal8Bit(xrandr.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

bool XorgDummy::OfferMode(const QString &output, QSize mode) {
    const QString name = ModeName(mode);
    const ModeOffer offer = FindMode(Display(), output, name);
    // The mode is created only when the server has none of that name. It is added to the output
    // only when the output does not offer it yet, which is always the case just after --newmode,
    // since the offer was read before it.
    if (!offer.server) {
        const QStringList modeline = Modeline(mode);
        if (modeline.isEmpty()) {
            problem_ = "gtf made no mode of " + name;
            return false;
        }
        if (!Xrandr(QStringList{"--newmode"} + modeline))
            return false;
    }
    return offer.output || Xrandr({"--addmode", output, name});
}

bool XorgDummy::WaitForLayout(const std::function<bool(const QList<Monitor> &)> &settled) {
    QList<Monitor> monitors;
    QSize root;
    // Each pass reads monitors and root size afresh and keeps them, so a timeout reports the last
    // state seen. The extent runs from (0, 0) to the furthest corner: DUMMY0 1920x1080 at 0,0 and
    // another 1280x1024 at 1920,0 give 3200x1080, which the root must match.
    const auto done = [&] {
        monitors = Monitors();
        root = RootSize();
        QSize extent(0, 0);
        for (const Monitor &m : monitors)
            extent = extent.expandedTo(QSize(m.geometry.right() + 1, m.geometry.bottom() + 1));
        return !monitors.isEmpty() && root == extent && settled(monitors);
    };
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) {
            problem_ = "RandR reports " + Describe(monitors, root);
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

bool XorgDummy::SwitchOn(const QString &output, QSize mode, Side side, const QString &beside) {
    if (!OfferMode(output, mode) ||
        !Xrandr({"--output", output, "--mode", ModeName(mode),
                 side == Side::LeftOf ? "--left-of" : "--right-of", beside}))
        return false;
    return WaitForLayout([&](const QList<Monitor> &monitors) {
        const Monitor *on = Find(monitors, output);
        const Monitor *other = Find(monitors, beside);
        if (!on || !other || on->geometry.size() != mode ||
            on->geometry.top() != other->geometry.top())
            return false;
        // For RightOf, the output starts just past the other's right edge: with the other at 0 to
        // 1919, it starts at 1920. For LeftOf, it ends just before the other's left edge. Both
        // must share a top.
        return side == Side::RightOf ? on->geometry.left() == other->geometry.right() + 1
                                     : on->geometry.right() + 1 == other->geometry.left();
    });
}

bool XorgDummy::SwitchOff(const QString &output) {
    return Xrandr({"--output", output, "--off"}) &&
           WaitForLayout([&](const QList<Monitor> &monitors) { return !Find(monitors, output); });
}

bool XorgDummy::SwitchOver(const QString &from, const QString &to, QSize mode) {
    if (!OfferMode(to, mode) || !Xrandr({"--output", from, "--off", "--output", to, "--mode",
                                         ModeName(mode), "--pos", "0x0", "--primary"}))
        return false;
    return WaitForLayout([&](const QList<Monitor> &monitors) {
        // Only an exact list passes: the new output alone, primary, at (0, 0), with the mode's
        // size.
        return monitors == QList<Monitor>{Monitor{to, QRect(QPoint(0, 0), mode), true}};
    });
}

bool XorgDummy::SetMode(const QString &output, QSize mode) {
    const QList<Monitor> now = Monitors();
    const Monitor *before = Find(now, output);
    if (!before) {
        problem_ = output + " is off";
        return false;
    }
    // The corner is read before the change, so the wait can check that the output kept its place
    // while its size changed.
    const QPoint at = before->geometry.topLeft();
    return OfferMode(output, mode) && Xrandr({"--output", output, "--mode", ModeName(mode)}) &&
           WaitForLayout([&](const QList<Monitor> &monitors) {
               const Monitor *m = Find(monitors, output);
               return m && m->geometry == QRect(at, mode);
           });
}

bool XorgDummy::SetPrimary(const QString &output) {
    // xrandr must succeed first, then the wait checks that RandR marks the output primary.
    return Xrandr({"--output", output, "--primary"}) &&
           WaitForLayout([&](const QList<Monitor> &monitors) {
               const Monitor *m = Find(monitors, output);
               return m && m->primary;
           });
}
