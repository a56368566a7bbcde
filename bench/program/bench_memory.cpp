// Resident memory of the program at 1920 × 1080 in toolbar, writing and whiteboard mode, beside
// what a bare Qt window holding one RGB32 picture of the screen takes. The modes are reached as
// a user reaches them: by clicking the strip's buttons.
#include "bench/program/figures.h"

#include <QCoreApplication>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Display display(kWidth, kHeight);
    if (!display.Ok()) {
        PrintNote("memory: no private display");
        return 1;
    }

    QProcess reference;
    display.Start(reference, BARE_WINDOW, {"--screen-image"});
    std::optional<qint64> referenceKiB;
    if (WaitUntil([&] { return !display.VisibleWindows(reference.processId()).isEmpty(); }, 20000))
        referenceKiB = SettledResidentKiB(reference.processId());
    reference.kill();
    reference.waitForFinished(5000);
    if (!referenceKiB) {
        PrintNote("memory: the bare window did not come up");
        return 1;
    }

    QProcess program;
    display.Start(program, DORVIK_BINARY);
    const qint64 pid = program.processId();
    struct Mode {
        const char *name;
        const char *form;   // whose strip has the button that leads there
        const char *button; // nullptr: the mode the program starts in
    };
    const Mode modes[] = {{"toolbar", nullptr, nullptr},
                          {"writing", "M_unit", "SpeedButton3"},
                          {"whiteboard", "write", "SpeedButton4"}};
    if (!WaitUntil([&] { return !display.VisibleWindows(pid).isEmpty(); }, 20000)) {
        PrintNote("memory: the program did not come up");
        return 1;
    }
    const double referenceMiB = *referenceKiB / 1024.0;
    int status = 0;
    for (const Mode &mode : modes) {
        if (mode.button && !SwitchMode(display, pid, mode.form, mode.button, kWidth)) {
            PrintNote(QString("memory: could not reach %1 mode").arg(mode.name));
            status = 1;
            break;
        }
        const std::optional<qint64> kiB = SettledResidentKiB(pid);
        if (!kiB) {
            PrintNote(QString("memory: the program ended in %1 mode").arg(mode.name));
            status = 1;
            break;
        }
        PrintFigure(
            QString("Resident memory, %1 mode, %2×%3").arg(mode.name).arg(kWidth).arg(kHeight),
            *kiB / 1024.0, "MiB", "bare Qt window + one RGB32 screen image", referenceMiB,
            "≤ 1.3×");
    }
    program.kill();
    program.waitForFinished(5000);
    return status;
}
