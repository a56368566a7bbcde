// Two monitors against one: entering writing mode, the capture and the resident memory in
// writing mode with a 1920 × 1080 laptop screen (the primary one) and a 1280 × 720 projector to
// its right, whose bounding box of 3200 × 1080 the drawing window and the capture cover, beside
// the laptop screen alone. The two-against-one ratios stand beside the ratio of those boxes'
// pixels.
//
//   bench_monitors [--runs N]
// Entering writing mode is timed inside the program's windows by bench_enter_writing, run on
// the two displays by turns; the capture is timed in a process of this program's own on the
// two-monitor display (--capture), as bench_capture times the one-monitor capture, by turns with
// cjpeg on the same pixels; the memory is the real program's, reached by clicking the pencil.
// Following a change of monitors in writing mode is timed from outside, the real program on
// five displays by turns: Xvfb's RandR monitors and real outputs of Xorg's dummy driver (needs
// root; left out with a note where it cannot start), each against one monitor's change of
// resolution on the same kind of server.
#include "base/error.h"
#include "bench/capture/capture_timing.h"
#include "bench/program/figures.h"
#include "bench/program/monitors_capture.h"
#include "platform/x11/grab.h"
#include "platform/x11/reply.h"
#include "xcb_connection.h"
#include "xorg_dummy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kOneWidth = 1920, kOneHeight = 1080; // the laptop screen, primary in both layouts
constexpr int kBoxWidth = 3200, kBoxHeight = 1080; // with the projector beside it
constexpr int kEnterTurns = 3; // processes entering writing mode on each display, by turns

QString PixelRatio() {
    const double ratio = double(kBoxWidth) * kBoxHeight / (double(kOneWidth) * kOneHeight);
    return QString("pixels: %1×").arg(ratio, 0, 'f', 2);
}

// The monitors as xrandr makes them of one output: the laptop's physical size at the left,
// the projector's at its right, the space below the projector shown by neither.
bool SetTwoMonitors(const Display &display) {
    display.Run("xrandr", {"--setmonitor", "*LAPTOP", "1920/344x1080/194+0+0", "screen"});
    display.Run("xrandr", {"--setmonitor", "PROJ", "1280/2000x720/1125+1920+0", "none"});
    return WaitUntil(
        [&] { return display.Run("xrandr", {"--listmonitors"}).startsWith("Monitors: 2"); }, 5000);
}

// The time of each of these runs of entering writing mode on the display, as
// bench_enter_writing takes them in a fresh process; nothing when it failed.
std::optional<QList<double>> EnterTimes(const Display &display, int runs) {
    QProcess bench;
    bench.setProcessEnvironment(display.Environment());
    bench.setStandardErrorFile(QProcess::nullDevice());
    bench.start(ENTER_WRITING_BENCH, {"--runs", QString::number(runs), "--each"});
    if (!bench.waitForFinished(120000) || bench.exitStatus() != QProcess::NormalExit ||
        bench.exitCode() != 0) {
        bench.kill();
        bench.waitForFinished(5000);
        return std::nullopt;
    }
    static const QRegularExpression run(QStringLiteral("^run: ([0-9.]+) ms$"),
                                        QRegularExpression::MultilineOption);
    QList<double> times;
    for (auto it = run.globalMatch(QString::fromLocal8Bit(bench.readAllStandardOutput()));
         it.hasNext();)
        times << it.next().captured(1).toDouble();
    if (times.size() != runs)
        return std::nullopt;
    return times;
}

// Both layouts by turns, so that a busy moment of the machine falls on both alike: a few
// processes each, every one entering as many times as bench_enter_writing's own figure does.
// The early entries of a process are the slow ones (fresh memory for the pictures), so the
// processes are whole and their entries pooled.
void EnterFigure(const Display &one, const Display &two, int runs) {
    QList<double> onOne, onTwo;
    for (int turn = 0; turn < kEnterTurns; ++turn) {
        const auto timesTwo = EnterTimes(two, runs);
        const auto timesOne = EnterTimes(one, runs);
        if (!timesTwo || !timesOne) {
            PrintNote("entering writing mode: bench_enter_writing failed on a private display");
            return;
        }
        onTwo << *timesTwo;
        onOne << *timesOne;
    }
    PrintFigure(QString("Entering writing mode, two monitors (%1×%2 box), from the click's "
                        "handler until the window is exposed (median of %3 entries, %4 processes)")
                    .arg(kBoxWidth)
                    .arg(kBoxHeight)
                    .arg(onTwo.size())
                    .arg(kEnterTurns),
                Median(onTwo), "ms", QString("one monitor, %1×%2").arg(kOneWidth).arg(kOneHeight),
                Median(onOne), "–", PixelRatio());
}

void CaptureFigure(const Display &two) {
    const XcbConnection x(two.Name());
    if (!x.Ok()) {
        PrintNote("capture: cannot connect to the X display \"" + two.Name() + "\"");
        return;
    }
    PaintRoot(x, DesktopPicture(QSize(kBoxWidth, kBoxHeight)));
    QTemporaryDir folder;
    QProcess child;
    child.setProcessEnvironment(two.Environment());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {kCaptureSwitch, folder.path()});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        PrintNote("capture: the measuring process failed");
        return;
    }
    QHash<QString, QString> ours;
    for (const QString &line :
         QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        ours.insert(line.section(' ', 0, 0), line.section(' ', 1));
    const QString size = QString("%1x%2").arg(kBoxWidth).arg(kBoxHeight);
    if (ours.value("size") != size) {
        PrintNote(QString("capture: the picture is %1, not %2").arg(ours.value("size"), size));
        return;
    }

    if (!ours.contains("cjpeg")) {
        PrintNote("capture: cjpeg failed or is not installed");
        return;
    }
    const double cjpeg = ours.value("cjpeg").toDouble();
    const QString reference = "`cjpeg -dct float -quality 90` on the same pixels";
    const QString name =
        QString("Capture %1×%2 over two monitors: ").arg(kBoxWidth).arg(kBoxHeight);
    PrintFigure(name + "grab + encode + safe write (median)", ours.value("whole").toDouble(), "ms",
                reference, cjpeg, "≤ 1.5×");
    PrintFigure(name + QString("grab + encode (grab %1 ms, encode %2 ms)")
                           .arg(ours.value("grab").toDouble(), 0, 'f', 1)
                           .arg(ours.value("encode").toDouble(), 0, 'f', 1),
                ours.value("grab+encode").toDouble(), "ms", "cjpeg", cjpeg, "–");
}

struct Resident {
    double toolbarMiB;
    double writingMiB;
};

// The program's resident memory in toolbar mode and after a click on the pencil.
std::optional<Resident> WritingMemory(const Display &display) {
    QProcess program;
    display.Start(program, DORVIK_BINARY);
    const qint64 pid = program.processId();
    std::optional<Resident> resident;
    if (WaitUntil([&] { return !display.VisibleWindows(pid).isEmpty(); }, 20000)) {
        const std::optional<qint64> toolbar = SettledResidentKiB(pid);
        if (toolbar && SwitchMode(display, pid, "M_unit", "SpeedButton3", kOneWidth)) {
            if (const std::optional<qint64> writing = SettledResidentKiB(pid))
                resident = Resident{*toolbar / 1024.0, *writing / 1024.0};
        }
    }
    program.kill();
    program.waitForFinished(5000);
    return resident;
}

void MemoryFigures(const Display &one, const Display &two) {
    const std::optional<Resident> onOne = WritingMemory(one), onTwo = WritingMemory(two);
    if (!onOne || !onTwo) {
        PrintNote("memory: could not reach writing mode on a private display");
        return;
    }
    const QString oneMonitor = QString("one monitor, %1×%2").arg(kOneWidth).arg(kOneHeight);
    PrintFigure(QString("Resident memory, writing mode, two monitors (%1×%2 box)")
                    .arg(kBoxWidth)
                    .arg(kBoxHeight),
                onTwo->writingMiB, "MiB", oneMonitor, onOne->writingMiB, "–", PixelRatio());
    PrintFigure("Resident memory added by entering writing mode (over toolbar mode), two monitors",
                onTwo->writingMiB - onTwo->toolbarMiB, "MiB", "one monitor",
                onOne->writingMiB - onOne->toolbarMiB, "–", PixelRatio());
}

// The follow figure polls the strip's swatch every millisecond for as long as it takes: one
// pixel over a connection kept open, where reading the screen through a new connection each time
// takes longer than the change itself and loads the X server the program waits for.
class PixelProbe {
public:
    explicit PixelProbe(const QString &display) : x_(display) {}
    // The pixel's RGB; black where it is not on the screen just now.
    QRgb At(QPoint p) const {
        xcb_connection_t *c = x_.c;
        xcb_generic_error_t *rawError = nullptr;
        const Reply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_.Root(),
                                              int16_t(p.x()), int16_t(p.y()), 1, 1, ~0u),
                                &rawError));
        const Reply<xcb_generic_error_t> error(rawError);
        quint32 pixel = 0;
        if (reply && xcb_get_image_data_length(reply.get()) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(reply.get()), 4);
        return pixel & 0xffffff;
    }

private:
    XcbConnection x_;
};

// A change counts as followed once the strip has shown at its new place, unmoved, for this long:
// longer than the program's second placing of its window (300 ms after the last change), so a
// strip that passes its new place on the way, or leaves it again, is not taken for there.
constexpr qint64 kSteadyNs = 600'000'000;

// One display going between two layouts with the program in writing mode on it.
struct Follow {
    Follow(const XServer &on, std::function<bool(int layout)> changeTo, QPoint swatch0,
           QPoint swatch1)
        : server(&on), change(std::move(changeTo)), swatches{swatch0, swatch1} {}

    const XServer *server;
    // Makes layout 0 or 1 as a user would (xrandr); true once it is made.
    std::function<bool(int layout)> change;
    QPoint swatches[2]; // the strip's left swatch in each layout
    QList<double> times;
    QProcess program;
    std::unique_ptr<PixelProbe> probe;

    bool Start() {
        if (!change(0))
            return false;
        const QString display = server->Display();
        program.setProcessEnvironment(server->Environment());
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(DORVIK_BINARY);
        if (!program.waitForStarted(10000))
            return false;
        const qint64 pid = program.processId();
        try {
            probe = std::make_unique<PixelProbe>(display);
        } catch (const Error &) {
            return false;
        }
        return WaitUntil([&] { return !VisibleWindows(*server, pid).isEmpty(); }, 20000) &&
               SwitchMode(*server, pid, "M_unit", "SpeedButton3", swatches[0].x() + 272 - 12) &&
               Followed(0).has_value();
    }

    void Stop() {
        program.kill();
        program.waitForFinished(5000);
    }

    // Polls the swatch of this layout until the strip has stayed there kSteadyNs after the
    // change was made: the milliseconds from the clock's start until it came there for good.
    std::optional<double> Followed(int layout, const QElapsedTimer *clock = nullptr,
                                   const std::atomic<bool> *made = nullptr) const {
        QElapsedTimer own;
        own.start();
        const QElapsedTimer &time = clock ? *clock : own;
        const QPoint at = swatches[layout];
        qint64 since = -1; // when the red came there, -1 while it is not there
        while (true) {
            const qint64 now = time.nsecsElapsed();
            if (probe->At(at) != 0xff0000)
                since = -1;
            else if (since < 0)
                since = now;
            if (since >= 0 && (!made || *made) && now - since >= kSteadyNs)
                return since / 1e6;
            if (now > 10'000'000'000)
                return std::nullopt;
            QThread::usleep(1000);
        }
    }

    // One change to the layout, timed from its first xrandr command; false if it failed.
    bool Measure(int layout) {
        QElapsedTimer clock;
        std::atomic<bool> made = false;
        bool ok = false;
        clock.start();
        std::thread changing([&] {
            ok = change(layout);
            made = true;
        });
        const std::optional<double> at = Followed(layout, &clock, &made);
        changing.join();
        if (!ok || !at)
            return false;
        times << *at;
        return true;
    }
};

void FollowFigure(const Display &one, const Display &two, int runs) {
    // One monitor: a lower resolution and back, as today's figure of a change. Two: the
    // projector moved from the laptop screen's right to its left, which moves the laptop screen
    // by the projector's width, and back. On Xvfb's RandR monitors the move takes four xrandr
    // commands, whose layouts in between the program follows too; on real outputs of Xorg's
    // dummy driver it is one command, as on a laptop.
    const QPoint oneSwatches[2] = {{kOneWidth - 272 + 12, 11}, {1600 - 272 + 12, 11}};
    const QPoint twoSwatches[2] = {{kOneWidth - 272 + 12, 11}, {1280 + kOneWidth - 272 + 12, 11}};
    const auto resize = [&one](int layout) {
        const QString mode = layout == 0 ? "1920x1080" : "1600x1080";
        // Xvfb's modes carry no timings: only the sizes matter.
        one.Run("xrandr", {"--newmode", mode, "0", mode.section('x', 0, 0), "0", "0", "0",
                           mode.section('x', 1), "0", "0", "0"});
        one.Run("xrandr", {"--addmode", "screen", mode});
        one.Run("xrandr", {"--output", "screen", "--mode", mode, "--fb", mode});
        return true;
    };
    const auto move = [&two](int layout) {
        const QString laptop = layout == 0 ? "1920/344x1080/194+0+0" : "1920/344x1080/194+1280+0";
        const QString projector =
            layout == 0 ? "1280/2000x720/1125+1920+0" : "1280/2000x720/1125+0+0";
        two.Run("xrandr", {"--delmonitor", "PROJ"});
        two.Run("xrandr", {"--delmonitor", "LAPTOP"});
        two.Run("xrandr", {"--setmonitor", "*LAPTOP", laptop, "screen"});
        two.Run("xrandr", {"--setmonitor", "PROJ", projector, "none"});
        return true;
    };
    std::vector<std::unique_ptr<Follow>> follows;
    follows.push_back(
        std::make_unique<Follow>(one.Server(), resize, oneSwatches[0], oneSwatches[1]));
    follows.push_back(std::make_unique<Follow>(two.Server(), move, twoSwatches[0], twoSwatches[1]));

    // Real outputs: the laptop's panel DUMMY0 and the projector DUMMY1.
    XorgDummy::Options options;
    options.first = QSize(kOneWidth, kOneHeight);
    options.virtualSize = QSize(kBoxWidth, kBoxHeight);
    options.desktop = XServer::Desktop::Openbox;
    auto panel = std::make_unique<XorgDummy>(options);
    std::unique_ptr<XorgDummy> projector, plugs;
    if (panel->Missing().isEmpty() && panel->Problem().isEmpty()) {
        projector = std::make_unique<XorgDummy>(options);
        plugs = std::make_unique<XorgDummy>(options);
    }
    // Plugged in at the left, each time another projector (DUMMY1, DUMMY2...), new to writing
    // mode: its picture is the screen beneath the window. Each is switched on once before, so
    // that its mode is there and the change is one xrandr command too.
    constexpr int kProjectors = 15;
    int plugged = 0; // the projector on now, 0 for none
    int last = 0;    // the projector plugged in last
    const auto output = [](int projector) { return QString("DUMMY%1").arg(projector); };
    for (int k = 1; plugs && plugs->Problem().isEmpty() && k <= std::min(runs, kProjectors); ++k)
        if (!plugs->SwitchOn(output(k), QSize(1280, 720), XorgDummy::Side::LeftOf) ||
            !plugs->SwitchOff(output(k)))
            break;
    if (projector && projector->Problem().isEmpty() && plugs->Problem().isEmpty()) {
        XorgDummy *p = panel.get(), *q = projector.get(), *r = plugs.get();
        follows.push_back(std::make_unique<Follow>(
            *p,
            [p](int layout) {
                return p->SetMode("DUMMY0", layout == 0 ? QSize(kOneWidth, kOneHeight)
                                                        : QSize(1600, kOneHeight));
            },
            oneSwatches[0], oneSwatches[1]));
        follows.push_back(std::make_unique<Follow>(
            *q,
            [q](int layout) {
                return q->SwitchOn("DUMMY1", QSize(1280, 720),
                                   layout == 0 ? XorgDummy::Side::RightOf
                                               : XorgDummy::Side::LeftOf);
            },
            twoSwatches[0], twoSwatches[1]));
        follows.push_back(std::make_unique<Follow>(
            *r,
            [r, &plugged, &last, output](int layout) {
                if (layout == 0) {
                    const bool off = plugged == 0 || r->SwitchOff(output(plugged));
                    plugged = 0;
                    return off;
                }
                last = last % kProjectors + 1;
                plugged = last;
                return r->SwitchOn(output(plugged), QSize(1280, 720), XorgDummy::Side::LeftOf);
            },
            twoSwatches[0], twoSwatches[1]));
    } else {
        PrintNote("strip after a change of monitors on real outputs: " +
                  (panel->Missing().isEmpty() ? "Xorg with the dummy driver did not start"
                                              : "missing " + panel->Missing().join(", ")));
    }

    bool ok = true;
    for (const auto &follow : follows)
        ok = ok && follow->Start();
    // The displays by turns, so that a busy moment of the machine falls on all alike.
    for (int run = 0; ok && run < 2 * runs; ++run)
        for (const auto &follow : follows)
            ok = ok && follow->Measure((run + 1) % 2);
    for (const auto &follow : follows)
        follow->Stop();
    if (!ok) {
        PrintNote("strip after a change of monitors: the strip did not come to its new place");
        return;
    }
    const QString name = "Strip at its new place for good after a change of monitors in writing "
                         "mode, from the change's first xrandr command (median of %1): the "
                         "projector moved to the laptop screen's left, %2";
    PrintFigure(name.arg(2 * runs).arg("Xvfb's RandR monitors (four xrandr commands)"),
                Median(follows[1]->times), "ms", "one monitor: a lower resolution and back",
                Median(follows[0]->times), "as fast as one monitor");
    if (follows.size() < 5)
        return;
    PrintFigure(name.arg(2 * runs).arg("real outputs of Xorg's dummy driver (one command)"),
                Median(follows[3]->times), "ms", "one monitor: a lower resolution and back",
                Median(follows[2]->times), "as fast as one monitor");
    QList<double> plugIns; // every second change, while the projectors are new
    for (qsizetype i = 0; i < follows[4]->times.size() && i < 2 * kProjectors; i += 2)
        plugIns << follows[4]->times[i];
    PrintFigure(QString("Strip at its new place for good after a projector new to writing mode "
                        "is plugged in at the laptop screen's left, real outputs (median of %1 "
                        "projectors, one command each)")
                    .arg(plugIns.size()),
                Median(plugIns), "ms", "one monitor: a lower resolution and back",
                Median(follows[2]->times), "as fast as one monitor");
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], kCaptureSwitch) == 0) {
        try {
            return MeasureCapture(argc, argv);
        } catch (const Error &error) {
            std::fprintf(stderr, "bench_monitors: %s\n", qPrintable(error.Text()));
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    int runs = 9;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf("--runs"); at > 0 && at + 1 < arguments.size())
        runs = std::max(1, arguments[at + 1].toInt());

    const Display one(kOneWidth, kOneHeight), two(kBoxWidth, kBoxHeight);
    if (!one.Ok() || !two.Ok()) {
        PrintNote("two monitors: no private display");
        return 1;
    }
    if (!SetTwoMonitors(two)) {
        PrintNote("two monitors: xrandr did not make the two monitors");
        return 1;
    }
    CaptureFigure(two);
    EnterFigure(one, two, runs);
    MemoryFigures(one, two);
    FollowFigure(one, two, runs);
    return 0;
}
