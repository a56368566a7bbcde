// Idle cost of the program in toolbar mode: CPU time over a minute (the strip is raised every
// 5 ms) as a percentage of one core, for the program and for the X server that serves it,
// beside gromit-mpx idling on a display of its own when it is installed.
#include "bench/program/figures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

namespace {

struct Idle {
    double program = -1; // % of one core
    double server = -1;
};

// Starts the program on a fresh display, waits for its windows, lets it settle and measures.
Idle MeasureIdle(const QString &program, const QStringList &arguments, int seconds,
                 bool needsWindow) {
    Display display(1920, 1080);
    if (!display.Ok())
        return {};
    QProcess process;
    display.Start(process, program, arguments);
    if (process.state() != QProcess::Running)
        return {};
    const bool shown =
        WaitUntil([&] { return !display.VisibleWindows(process.processId()).isEmpty(); }, 20000);
    if (needsWindow && !shown)
        return {};
    QThread::sleep(3); // start-up work is not idling
    const auto program0 = CpuSeconds(process.processId());
    const auto server0 = CpuSeconds(display.ServerPid());
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(seconds);
    const auto program1 = CpuSeconds(process.processId());
    const auto server1 = CpuSeconds(display.ServerPid());
    const double wall = clock.nsecsElapsed() / 1e9;
    Idle idle;
    if (program0 && program1 && process.state() == QProcess::Running)
        idle.program = 100 * (*program1 - *program0) / wall;
    if (server0 && server1)
        idle.server = 100 * (*server1 - *server0) / wall;
    process.kill();
    process.waitForFinished(5000);
    return idle;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int seconds = 60;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf("--seconds"); at > 0 && at + 1 < arguments.size())
        seconds = std::max(1, arguments[at + 1].toInt());

    const Idle dorvik = MeasureIdle(DORVIK_BINARY, {}, seconds, true);
    if (dorvik.program < 0) {
        PrintNote("idle CPU: the program did not come up on the private display");
        return 1;
    }
    Idle gromit;
    const QString gromitBinary = QStandardPaths::findExecutable("gromit-mpx");
    if (gromitBinary.isEmpty()) {
        PrintNote("idle CPU: gromit-mpx is not installed; no reference");
    } else {
        gromit = MeasureIdle(gromitBinary, {}, seconds, false);
        if (gromit.program < 0)
            PrintNote("idle CPU: gromit-mpx did not keep running on the private display");
    }

    const QString span = QString("%1 s").arg(seconds);
    PrintFigure("Idle CPU in toolbar mode, " + span + ": the program", dorvik.program,
                "% of a core", gromit.program >= 0 ? "gromit-mpx idle" : "", gromit.program,
                "≤ 1 % of a core");
    PrintFigure("Idle CPU in toolbar mode, " + span + ": the X server serving it", dorvik.server,
                "% of a core", gromit.server >= 0 ? "X server serving gromit-mpx" : "",
                gromit.server, "–");
    return 0;
}
