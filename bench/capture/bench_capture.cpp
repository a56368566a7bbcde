// How long a full-screen capture takes without the dialog (grab, encode, safe write) next to
// cjpeg on the same pixels and to other screenshot tools, on private Xvfb servers of two sizes.
// Prints figures and ratios; it is a measurement, not a test.
#include "capture/jpeg.h"
#include "capture/save_file.h"
#include "platform/x11/grab.h"
#include "toolkit/error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <xcb/xcb.h>

namespace {

constexpr char kPeakSwitch[] = "--peak";

QTextStream out(stdout);

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Milliseconds of each run after one warm-up run.
QList<double> Time(int runs, const std::function<void()> &work) {
    work();
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times << timer.nsecsElapsed() / 1e6;
    }
    return times;
}

// What a desktop mostly is: flat areas, window frames, text-like detail and a photo-like corner.
QImage Desktop(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(qRgb(0x2d, 0x5a, 0x8c));
    const int w = size.width(), h = size.height();
    for (int y = h / 10; y < h * 8 / 10; ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = w / 12; x < w * 7 / 12; ++x)
            row[x] = y < h / 10 + 30                             ? qRgb(60, 60, 70)
                     : ((x / 2 + y / 3) % 9 == 0 && y % 18 < 12) ? qRgb(20, 20, 20)
                                                                 : qRgb(245, 245, 245);
        for (int x = w * 2 / 3; x < w * 19 / 20; ++x)
            row[x] = qRgb((x * 7 + y * 3) % 256, (x ^ y) & 0xff, (x * y / 97) % 256);
    }
    return picture;
}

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
        if (number.contains('\n'))
            display_ = ":" + QString::fromLatin1(number.trimmed());
    }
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

// Paints the picture straight onto the root window, where a grab reads it back.
void PaintRoot(const X11Connection &x, const QImage &picture) {
    xcb_connection_t *c = x.Get();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, x.Root(), 0, nullptr);
    const int rowsPerRequest =
        qMax(1, int(xcb_get_maximum_request_length(c) * 4 - 64) / (picture.width() * 4));
    for (int y = 0; y < picture.height(); y += rowsPerRequest) {
        const int rows = qMin(rowsPerRequest, picture.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.Root(), gc, quint16(picture.width()),
                      quint16(rows), 0, qint16(y), 0, 24, quint32(picture.width() * 4 * rows),
                      picture.constScanLine(y));
    }
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // waits for the server
}

QByteArray Ppm(const QImage &picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(rgb.width()) + ' ' +
                     QByteArray::number(rgb.height()) + "\n255\n";
    for (int y = 0; y < rgb.height(); ++y)
        ppm.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    return ppm;
}

// Wall time of a whole process, or a negative number when it failed.
double RunProcess(const QString &program, const QStringList &arguments, const QString &display) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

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
    X11Connection x(display);
    const long before = StatusKiB("VmRSS:");
    // Resets the high-water mark to the current size (Linux 4.0 and later).
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    {
        const QImage picture = GrabX11Screen(x.Get(), x.Root(), QRect(QPoint(0, 0), x.RootSize()));
        SavePicture(target, EncodeJpeg(picture));
    }
    std::printf("%ld %ld\n", before, StatusKiB("VmHWM:"));
    return 0;
}

void Measure(QSize size, int runs) {
    out << "\n== " << size.width() << "x" << size.height() << " (" << runs
        << " runs after a warm-up; median and fastest, ms) ==\n";
    Server server(size);
    if (server.Display().isEmpty()) {
        out << "Xvfb did not start\n";
        return;
    }
    X11Connection x(server.Display());
    PaintRoot(x, Desktop(size));
    QTemporaryDir folder;
    const QString target = folder.filePath("capture.jpg");
    const QRect whole(QPoint(0, 0), size);

    QImage picture;
    QByteArray bytes;
    const auto grabShm = Time(
        runs, [&] { picture = GrabX11Screen(x.Get(), x.Root(), whole, GrabRoute::SharedMemory); });
    const auto grabPlain =
        Time(runs, [&] { picture = GrabX11Screen(x.Get(), x.Root(), whole, GrabRoute::GetImage); });
    const auto encode = Time(runs, [&] { bytes = EncodeJpeg(picture); });
    const auto write = Time(runs, [&] { SavePicture(target, bytes); });
    const auto whole_path = Time(runs, [&] {
        SavePicture(target,
                    EncodeJpeg(GrabX11Screen(x.Get(), x.Root(), whole, GrabRoute::Automatic)));
    });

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

    const QString ppm = folder.filePath("screen.ppm");
    QFile ppmFile(ppm);
    if (ppmFile.open(QIODevice::WriteOnly))
        ppmFile.write(Ppm(picture));
    ppmFile.close();
    const double ours = Median(whole_path);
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
    if (child.waitForFinished(60000) && child.exitCode() == 0) {
        const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
        const long before = kib.value(0).toLong(), peak = kib.value(1).toLong();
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
