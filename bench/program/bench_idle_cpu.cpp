// Idle cost of the program in toolbar mode on the desktops presenters use (openbox, xfwm4 with
// its compositor, openbox with picom): CPU time over a minute as a percentage of one core for
// each process that works for it (the program, the X server, the window manager, the
// compositor), beside gromit-mpx idling on the same desktop; and how long a window that puts
// itself on top every 100 ms hides the strip.
#include "bench/program/figures.h"
#include "on_top_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Idle {
    double program = -1, server = -1, windowManager = -1, compositor = -1; // % of one core
    double Total() const {
        return program + server + std::max(0.0, windowManager) + std::max(0.0, compositor);
    }
};

double Percent(std::optional<double> before, std::optional<double> after, double wall) {
    return before && after ? 100 * (*after - *before) / wall : -1;
}

// Starts the program on a fresh desktop, waits for its windows, lets it settle and measures.
Idle MeasureIdle(XServer::Desktop desktop, const QString &program, int seconds, bool needsWindow,
                 HiddenTime *hidden) {
    XServer server(XServer::Options{.width = kWidth, .height = kHeight, .desktop = desktop});
    if (!server.Ok())
        return {};
    QProcess process;
    process.setProcessEnvironment(server.Environment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return {};
    const bool shown = WaitUntil(
        [&] {
            return !server
                        .Run("xdotool", {"search", "--onlyvisible", "--pid",
                                         QString::number(process.processId())})
                        .isEmpty();
        },
        20000);
    if (needsWindow && !shown)
        return {};
    QThread::sleep(3); // start-up work is not idling
    const qint64 pids[] = {process.processId(), server.ServerPid(), server.WindowManagerPid(),
                           server.CompositorPid()};
    // xfwm4 composites in its own process: counted once, as the window manager.
    const bool ownCompositor = pids[3] != 0 && pids[3] != pids[2];
    std::optional<double> before[4], after[4];
    for (int i = 0; i < 4; ++i)
        before[i] = CpuSeconds(pids[i]);
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    for (int i = 0; i < 4; ++i)
        after[i] = CpuSeconds(pids[i]);
    const double wall = clock.nsecsElapsed() / 1e9;
    Idle idle;
    if (process.state() == QProcess::Running)
        idle.program = Percent(before[0], after[0], wall);
    idle.server = Percent(before[1], after[1], wall);
    idle.windowManager = Percent(before[2], after[2], wall);
    idle.compositor = ownCompositor ? Percent(before[3], after[3], wall) : -1;
    if (hidden && idle.program >= 0) {
        const QPoint swatch(kWidth - 272 + 12, 11); // the left pen's colour swatch
        Raiser raiser(server, QRect(kWidth - 400, 0, 400, 120));
        if (raiser.WaitReady())
            *hidden = SampleHidden(server, swatch, qRgb(255, 0, 0), 10000);
    }
    process.kill();
    process.waitForFinished(5000);
    return idle;
}

} // namespace

int main(int argc, char **argv) {
    const int raiser = RunRaiserIfAsked(argc, argv);
    if (raiser >= 0)
        return raiser;
    QCoreApplication app(argc, argv);
    int seconds = 60;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf("--seconds"); at > 0 && at + 1 < arguments.size())
        seconds = std::max(1, arguments[at + 1].toInt());
    const QString gromitBinary = QStandardPaths::findExecutable("gromit-mpx");
    if (gromitBinary.isEmpty())
        PrintNote("idle CPU: gromit-mpx is not installed; no reference");

    const QString span = QString("%1 s").arg(seconds);
    int failures = 0;
    for (XServer::Desktop desktop : {XServer::Desktop::Openbox, XServer::Desktop::Xfwm4Compositing,
                                     XServer::Desktop::OpenboxPicom}) {
        const QString name = XServer::DesktopName(desktop);
        HiddenTime hidden;
        const Idle dorvik = MeasureIdle(desktop, DORVIK_BINARY, seconds, true, &hidden);
        if (dorvik.program < 0) {
            PrintNote("idle CPU on " + name + ": the program did not come up");
            ++failures;
            continue;
        }
        Idle gromit;
        if (!gromitBinary.isEmpty()) {
            gromit = MeasureIdle(desktop, gromitBinary, seconds, false, nullptr);
            if (gromit.program < 0)
                PrintNote("idle CPU on " + name + ": gromit-mpx did not keep running");
        }
        const QString with = gromit.program >= 0 ? "gromit-mpx idle" : "";
        const QString prefix = "Idle CPU in toolbar mode, " + span + ", " + name + ": ";
        PrintFigure(prefix + "all processes together", dorvik.Total(), "% of a core", with,
                    gromit.program >= 0 ? gromit.Total() : -1, "≤ 0.5 % of a core");
        PrintFigure(prefix + "the program", dorvik.program, "% of a core", with, gromit.program,
                    "–");
        PrintFigure(prefix + "the X server", dorvik.server, "% of a core", with, gromit.server,
                    "–");
        PrintFigure(prefix + "the window manager", dorvik.windowManager, "% of a core", with,
                    gromit.windowManager, "–");
        if (dorvik.compositor >= 0)
            PrintFigure(prefix + "the compositor", dorvik.compositor, "% of a core", with,
                        gromit.compositor, "–");
        if (hidden.samples > 0) {
            PrintFigure("Strip hidden by a window raising itself every 100 ms, " + name +
                            QString(" (%1 readings in %2 s)")
                                .arg(hidden.samples)
                                .arg(hidden.seconds, 0, 'f', 0),
                        100 * hidden.fraction, "% of the time", "", -1, "≤ 5 %");
            PrintFigure("Longest time the strip stayed hidden, " + name, hidden.longestMs, "ms", "",
                        -1, "≤ 50 ms");
        }
    }
    return failures == 0 ? 0 : 1;
}
