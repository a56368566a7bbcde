/*
 * Times, inside the capture process, the desktop grab, the JPEG encoding, both together, and both
 * with the file save. These runs alternate with cjpeg on the same pixels, which are written once
 * as a PPM. It prints the picture size, then the median of each part.
 */
#include "bench/program/monitors_capture.h"

#include "bench/capture/capture_timing.h"
#include "capture/jpeg.h"
#include "capture/save_file.h"
#include "platform/platform.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value instead of averaging the two; an empty
    // list gives 0.
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

double Milliseconds(const std::function<void()> &work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int MeasureCapture(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    // The folder is read as the second argument, the one after the capture switch.
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString target = folder + "/capture.jpg", ppm = folder + "/screen.ppm";
    const QString display = qEnvironmentVariable("DISPLAY");
    const QStringList cjpeg{"-dct", "float", "-quality", "90", "-outfile", folder + "/cjpeg.jpg",
                            ppm};

    QImage picture = ThePlatform().GrabDesktop();
    QFile file(ppm);
    if (!file.open(QIODevice::WriteOnly) || file.write(Ppm(picture)) < 0)
        return 1;
    file.close();
    std::printf("size %dx%d\n", picture.width(), picture.height());

    // The parts by turns, run after run, so that a busy moment of a shared machine falls on all
    // of them alike; the first run of each warms up and is left out, as bench_capture leaves
    // out its warm-up run and cjpeg's first run.
    QByteArray bytes;
    QList<double> grab, encode, grabEncode, whole, theirs;
    // Runs kCaptureRuns + 1 times. Run 0 is the warm-up, so each list ends with kCaptureRuns
    // entries.
    for (int run = 0; run <= kCaptureRuns; ++run) {
        const double g = Milliseconds([&] { picture = ThePlatform().GrabDesktop(); });
        const double e = Milliseconds([&] { bytes = EncodeJpeg(picture); });
        const double ge = Milliseconds([&] { bytes = EncodeJpeg(ThePlatform().GrabDesktop()); });
        const double w =
            Milliseconds([&] { SavePicture(target, EncodeJpeg(ThePlatform().GrabDesktop())); });
        const double c = RunProcess("cjpeg", cjpeg, display);
        if (run == 0)
            continue;
        grab << g;
        encode << e;
        grabEncode << ge;
        whole << w;
        // A negative cjpeg time is left out. The cjpeg line is then not printed at all, because it
        // appears only when every measured run succeeded.
        if (c >= 0)
            theirs << c;
    }
    std::printf("grab %.3f\nencode %.3f\ngrab+encode %.3f\nwhole %.3f\n", Median(grab),
                Median(encode), Median(grabEncode), Median(whole));
    if (theirs.size() == kCaptureRuns)
        std::printf("cjpeg %.3f\n", Median(theirs));
    return 0;
}
