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
#include "bench/capture/capture_timing.h"
#include "bench/program/figures.h"
#include "bench/program/monitors_capture.h"
#include "platform/x11/grab.h"
#include "toolkit/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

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
    try {
        PaintRoot(X11Connection(two.Name()), DesktopPicture(QSize(kBoxWidth, kBoxHeight)));
    } catch (const Error &error) {
        PrintNote("capture: " + error.Text());
        return;
    }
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

// The milliseconds from a change of the display until the strip shows at its new place, the
// program in writing mode: the two layouts by turns, each change timed from its start (the first
// xrandr command that makes it) until the left swatch's red is there.
std::optional<QList<double>> FollowTimes(const Display &display,
                                         const std::function<void(int layout)> &change,
                                         const QPoint swatches[2], int runs) {
    change(0);
    QProcess program;
    display.Start(program, DORVIK_BINARY);
    const qint64 pid = program.processId();
    QList<double> times;
    if (WaitUntil([&] { return !display.VisibleWindows(pid).isEmpty(); }, 20000) &&
        SwitchMode(display, pid, "M_unit", "SpeedButton3", swatches[0].x() + 272 - 12)) {
        for (int run = 0; run < 2 * runs; ++run) {
            const int to = (run + 1) % 2;
            QElapsedTimer clock;
            clock.start();
            change(to);
            const QPoint at = swatches[to];
            if (!WaitUntil([&] { return (display.Pixel(at.x(), at.y()) & 0xffffff) == 0xff0000; },
                           5000))
                break;
            times.append(clock.nsecsElapsed() / 1e6);
        }
    }
    program.kill();
    program.waitForFinished(5000);
    change(0);
    if (times.size() != 2 * runs)
        return std::nullopt;
    return times;
}

void FollowFigure(const Display &one, const Display &two, int runs) {
    // One monitor: a lower resolution and back, as today's figure of a change. Two: the
    // projector moved from the laptop screen's right to its left, which moves the laptop screen
    // by the projector's width, and back.
    const QPoint oneSwatches[2] = {{kOneWidth - 272 + 12, 11}, {1600 - 272 + 12, 11}};
    const auto resize = [&](int layout) {
        one.ResizeScreen(layout == 0 ? kOneWidth : 1600, kOneHeight);
    };
    const QPoint twoSwatches[2] = {{kOneWidth - 272 + 12, 11}, {1280 + kOneWidth - 272 + 12, 11}};
    const auto move = [&](int layout) {
        const QString laptop = layout == 0 ? "1920/344x1080/194+0+0" : "1920/344x1080/194+1280+0";
        const QString projector =
            layout == 0 ? "1280/2000x720/1125+1920+0" : "1280/2000x720/1125+0+0";
        two.Run("xrandr", {"--delmonitor", "PROJ"});
        two.Run("xrandr", {"--delmonitor", "LAPTOP"});
        two.Run("xrandr", {"--setmonitor", "*LAPTOP", laptop, "screen"});
        two.Run("xrandr", {"--setmonitor", "PROJ", projector, "none"});
    };
    const std::optional<QList<double>> onOne = FollowTimes(one, resize, oneSwatches, runs);
    const std::optional<QList<double>> onTwo = FollowTimes(two, move, twoSwatches, runs);
    if (!onOne || !onTwo) {
        PrintNote("strip after a change of monitors: the strip did not show at its new place");
        return;
    }
    PrintFigure(QString("Strip at its new place after a change of monitors in writing mode, "
                        "from the change's first xrandr command (median of %1): the projector "
                        "moved to the laptop screen's left")
                    .arg(2 * runs),
                Median(*onTwo), "ms", "one monitor: a lower resolution and back", Median(*onOne),
                "–");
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
