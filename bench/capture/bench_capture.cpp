// How long a full-screen capture takes without the dialog (grab, encode, safe write) next to
// cjpeg on the same pixels and to other screenshot tools, on private Xvfb servers of two sizes.
// Prints figures and ratios; it is a measurement, not a test.
#include "base/error.h"
#include "bench/capture/capture_timing.h"
#include "capture/jpeg.h"
#include "capture/save_file.h"
#include "platform/x11/grab.h"
#include "xcb_connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// main checks for this switch with a display name and a target path after it; Measure starts this
// same executable with those three arguments, so the peak memory is read in a fresh process that
// has done no timings.
constexpr char kPeakSwitch[] = "--peak";

QTextStream out(stdout);

// Sorts its own copy and takes the middle element: with an even count it is the upper of the two
// middle values, e.g. four values give the third smallest; an empty list gives 0.
double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Runs a private Xvfb of the given size, which writes its display number on standard output once
// it is ready; the constructor waits up to 20 s for that whole line.
class Server {
public:
    explicit Server(QSize size) {
        xvfb_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                             QString("%1x%2x24").arg(size.width()).arg(size.height())});
        QByteArray number;
        QDeadlineTimer deadline(20000);
        while (xvfb_.waitForStarted(1000) && !number.contains('\n') && !deadline.hasExpired() &&
               xvfb_.state() == QProcess::Running) {
            xvfb_.waitForReadyRead(200);
            number += xvfb_.readAllStandardOutput();
        }
        // A line such as "99\n" becomes ":99"; without a whole line Display() stays empty, which
        // Measure reports as a server that did not start.
        if (number.contains('\n'))
            display_ = ":" + QString::fromLatin1(number.trimmed());
    }
    // The server is asked to stop, and is killed if it has not exited within 5 s.
    ~Server() {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
    }
    QString Display() const { return display_; }

private:
    QProcess xvfb_;
    QString display_;
};

// Reads a field of a line such as "VmRSS:   123456 kB" as 123456 (KiB); gives -1 when the file
// cannot be read or has no such line.
long StatusKiB(const char *field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// One capture in a fresh process: the peak resident memory it adds to what was there before.
int MeasurePeak(const QString &display, const QString &target) {
    // The connection is opened before the baseline is read, so its own memory counts in "before"
    // and not in the capture's peak.
    XcbConnection x(display);
    const long before = StatusKiB("VmRSS:");
    // Resets the high-water mark to the current size (Linux 4.0 and later).
    QFile clear("/proc/self/clear_refs");
    // Where the file cannot be opened, VmHWM keeps the highest mark the process has reached so
    // far.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    {
        const QImage picture = GrabX11Screen(x.c, x.Root(), QRect(QPoint(0, 0), x.RootSize()));
        SavePicture(target, EncodeJpeg(picture));
    }
    // The parent reads these two numbers in KiB, baseline first and high-water mark second.
    std::printf("%ld %ld\n", before, StatusKiB("VmHWM:"));
    return 0;
}

// The steps feed each other in order: the encode times encode the picture left by the last
// GetImage grab, and the write times save the bytes left by the last encode; only the final figure
// runs grab, encode and write together on the automatic route.
void Measure(QSize size, int runs) {
    out << "\n== " << size.width() << "x" << size.height() << " (" << runs
        << " runs after a warm-up; median and fastest, ms) ==\n";
    Server server(size);
    if (server.Display().isEmpty()) {
        out << "Xvfb did not start\n";
        return;
    }
    XcbConnection x(server.Display());
    if (!x.Ok()) {
        out << "no connection to Xvfb\n";
        return;
    }
    // The root is painted once, so every grab and every external tool reads the same desktop-like
    // pixels.
    PaintRoot(x, DesktopPicture(size));
    QTemporaryDir folder;
    const QString target = folder.filePath("capture.jpg");
    const QRect whole(QPoint(0, 0), size);

    QImage picture;
    QByteArray bytes;
    const auto grabShm = TimeRuns(
        runs, [&] { picture = GrabX11Screen(x.c, x.Root(), whole, GrabRoute::SharedMemory); });
    const auto grabPlain =
        TimeRuns(runs, [&] { picture = GrabX11Screen(x.c, x.Root(), whole, GrabRoute::GetImage); });
    const auto encode = TimeRuns(runs, [&] { bytes = EncodeJpeg(picture); });
    const auto write = TimeRuns(runs, [&] { SavePicture(target, bytes); });
    const auto whole_path = TimeRuns(runs, [&] {
        SavePicture(target, EncodeJpeg(GrabX11Screen(x.c, x.Root(), whole, GrabRoute::Automatic)));
    });

    // The name is padded on the right to 44 columns (a negative width), and each time is
    // right-aligned in 9 columns with two decimals.
    const auto row = [](const char *name, const QList<double> &times) {
        out << QString("  %1 %2 %3\n")
                   .arg(QLatin1String(name), -44)
                   .arg(Median(times), 9, 'f', 2)
                   .arg(*std::min_element(times.begin(), times.end()), 9, 'f', 2);
    };
    out << QString("  %1 %2 %3\n").arg("", -44).arg("median", 9).arg("fastest", 9);
    row("grab, shared memory (XShm)", grabShm);
    row("grab, plain GetImage", grabPlain);
    row("encode (libjpeg, float DCT, q90)", encode);
    row("safe write (temporary file, flush, rename)", write);
    row("our capture path: grab + encode + write", whole_path);
    out << "  file size: " << bytes.size() / 1024 << " KiB\n";

    // cjpeg reads this PPM of the last grabbed picture, so it compresses exactly the pixels our
    // encoder did.
    const QString ppm = folder.filePath("screen.ppm");
    QFile ppmFile(ppm);
    if (ppmFile.open(QIODevice::WriteOnly))
        ppmFile.write(Ppm(picture));
    ppmFile.close();
    const double ours = Median(whole_path);
    // A tool missing from PATH is skipped. Otherwise it runs runs + 1 times and the first run is
    // dropped as a warm-up, as TimeRuns does; one failed run skips the tool. A ratio below 1 means
    // ours is faster: 40 ms against 80 ms prints 0.50.
    const auto compare = [&](const char *name, const QString &program,
                             const QStringList &arguments) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            out << QString("  %1 not installed: skipped\n").arg(QLatin1String(name), -44);
            return;
        }
        QList<double> times;
        for (int i = 0; i <= runs; ++i) {
            const double t = RunProcess(program, arguments, server.Display());
            if (t < 0) {
                out << QString("  %1 failed: skipped\n").arg(QLatin1String(name), -44);
                return;
            }
            if (i > 0)
                times << t;
        }
        const double theirs = Median(times);
        out << QString("  %1 %2 %3   ours / theirs = %4\n")
                   .arg(QLatin1String(name), -44)
                   .arg(theirs, 9, 'f', 2)
                   .arg(*std::min_element(times.begin(), times.end()), 9, 'f', 2)
                   .arg(ours / theirs, 0, 'f', 2);
    };
    out << "  whole processes:\n";
    compare("cjpeg -dct float -quality 90 (same pixels)", "cjpeg",
            {"-dct", "float", "-quality", "90", "-outfile", folder.filePath("cjpeg.jpg"), ppm});
    compare("scrot -q 90", "scrot", {"-o", "-q", "90", folder.filePath("scrot.jpg")});
    compare("maim", "maim", {folder.filePath("maim.png")});
    compare("maim -f jpg -m 10", "maim", {"-f", "jpg", "-m", "10", folder.filePath("maim.jpg")});
    compare("import -window root", "import", {"-window", "root", folder.filePath("import.jpg")});

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {kPeakSwitch, server.Display(), folder.filePath("peak.jpg")});
    // The child gets up to 60 s; a timeout or a nonzero exit leaves no figure.
    if (child.waitForFinished(60000) && child.exitCode() == 0) {
        const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
        const long before = kib.value(0).toLong(), peak = kib.value(1).toLong();
        // A 32-bit picture of 1920 × 1080 takes 1920 × 1080 × 4 / 1048576 ≈ 7.9 MiB, a yardstick
        // for the peak printed beside it.
        const double screenMiB = size.width() * double(size.height()) * 4 / 1048576;
        out << QString("  peak memory of one capture: %1 MiB above the %2 MiB before it "
                       "(one 32-bit screen is %3 MiB)\n")
                   .arg((peak - before) / 1024.0, 0, 'f', 1)
                   .arg(before / 1024.0, 0, 'f', 1)
                   .arg(screenMiB, 0, 'f', 1);
    } else {
        out << "  peak memory: the measuring process failed\n";
    }
    out.flush();
}

} // namespace

// Both sizes run in turn, with fewer runs for the larger one; an Error thrown by any step ends the
// program with its text and status 1.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    try {
        if (argc == 4 && std::strcmp(argv[1], kPeakSwitch) == 0)
            return MeasurePeak(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        Measure(QSize(1920, 1080), 15);
        Measure(QSize(3840, 2160), 7);
    } catch (const Error &error) {
        std::fprintf(stderr, "bench_capture: %s\n", qPrintable(error.Text()));
        return 1;
    }
    return 0;
}
