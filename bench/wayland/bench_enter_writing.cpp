// Entering writing mode, from the click's handler until the writing window is on screen over
// its frozen picture, beside a bare screenshot portal call: the median of several runs each.
// Runs as a client of whatever display it is given: inside a Wayland desktop (Xwayland, where
// the picture comes from the portal) or on an X server (the X11 figure, no portal call).
//
//   bench_enter_writing [--runs N] [--label TEXT] [--portal] [--each]
// --portal times the bare portal call too (inside a Wayland desktop); --each prints every run's
// time on a line of its own ("run: 12.34 ms"), for a program that gathers runs of its own.
#include "M_unit.h"
#include "about.h"
#include "board.h"
#include "modes/transitions.h"
#include "platform/platform.h"
#include "platform/portal/screenshot.h"
#include "toolkit/application.h"
#include "write.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One entry: the writing window's loop runs inside the click's handler; a poll from inside it
// sees the window exposed, notes the time and leaves writing mode again.
double EnterOnce() {
    QElapsedTimer clock;
    double took = -1;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Form2->isVisible() && Form2->windowHandle() && Form2->windowHandle()->isExposed()) {
            took = clock.nsecsElapsed() / 1e6;
            poll.stop();
            modes::LeaveWriting();
        }
    });
    poll.start();
    clock.start();
    Form1->SpeedButton3Click(nullptr);
    poll.stop();
    // Back in the toolbar: let the screen settle before the next run.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return took;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 7;
    QString label = QStringLiteral("this display");
    bool portalToo = false, each = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--portal") == 0)
            portalToo = true;
        else if (qstrcmp(argv[i], "--each") == 0)
            each = true;
        else if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--label") == 0 && i + 1 < argc)
            label = QString::fromLocal8Bit(argv[++i]);
    }
    const QString problem = PreparePlatform();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_enter_writing: %s\n", qPrintable(problem));
        return 1;
    }
    application::PrepareProcess();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    application::Initialise();
    auto form1 = std::make_unique<TForm1>();
    auto form2 = std::make_unique<TForm2>();
    auto form3 = std::make_unique<TForm3>();
    auto form4 = std::make_unique<TForm4>();
    Form1->Show();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const QSize size = ThePlatform().PrimaryScreen().device.size();
    std::vector<double> enter;
    for (int i = 0; i < runs; ++i) {
        const double took = EnterOnce();
        if (took < 0) {
            std::fprintf(stderr, "bench_enter_writing: writing mode did not open on %s\n",
                         qPrintable(label));
            return 1;
        }
        enter.push_back(took);
        if (each)
            std::printf("run: %.2f ms\n", took);
    }
    std::printf("Entering writing mode, %s, %dx%d (median of %d): %.1f ms\n", qPrintable(label),
                size.width(), size.height(), runs, Median(enter));

    // The portal alone, the same number of times.
    if (!portalToo)
        return 0;
    std::vector<double> bare;
    try {
        PortalScreenshot portal;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QImage picture = portal.Take(std::chrono::seconds(30));
            bare.push_back(clock.nsecsElapsed() / 1e6);
            if (picture.size() != size)
                std::printf("(the portal's picture is %dx%d)\n", picture.width(), picture.height());
        }
    } catch (const std::exception &error) {
        std::printf("Bare portal call: %s\n", error.what());
        return 0;
    }
    if (bare.empty())
        return 0;
    const double portal = Median(bare);
    std::printf("Bare screenshot portal call, %s (median of %d): %.1f ms\n", qPrintable(label),
                runs, portal);
    std::printf("Entering writing mode minus the bare portal call: %+.1f ms (target: at most "
                "+100 ms)\n",
                Median(enter) - portal);
    return 0;
}
