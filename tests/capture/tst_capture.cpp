// The full-screen capture end to end: the real program on private X servers, driven like a user
// with the pointer and keyboard, and every saved file compared with what the screen showed.
#include "capture/jpeg.h"
#include "tests/support/pattern_window.h"
#include "tests/support/pixel_ratio.h"
#include "tests/support/test_pictures.h"
#include "tests/support/xserver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cstring>

namespace {

constexpr int kStrokeY = 300;
constexpr char kShowSwitch[] = "--show-pattern";

// Where a strip control sits on the screen, in the display's pixels. The strip keeps its
// distance to the top right corner of the primary display that its window definition gives it,
// in logical pixels: `ratio` device pixels each.
QPoint StripControl(const QString &unit, const QString &control, int screenWidth,
                    double ratio = 1) {
    QFile file(QStringLiteral(DORVIK_SOURCE_DIR "/resources/%1.ui").arg(unit));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString ui = QString::fromUtf8(file.readAll());
    const auto geometry = [&ui](const QString &name) {
        const QRegularExpression pattern(
            QStringLiteral("name=\"%1\">\\s*<property name=\"geometry\"><rect><x>(-?\\d+)</x>"
                           "<y>(-?\\d+)</y><width>(\\d+)</width><height>(\\d+)</height>")
                .arg(name));
        const QRegularExpressionMatch m = pattern.match(ui);
        return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(),
                                    m.captured(3).toInt(), m.captured(4).toInt())
                            : QRect();
    };
    const QRect form = geometry(QStringLiteral("T%1").arg(unit == "M_unit"  ? "Form1"
                                                          : unit == "write" ? "Form2"
                                                                            : "Form3"));
    const QRect panel = geometry(QStringLiteral("Panel1"));
    const QRect button = geometry(control);
    if (form.isNull() || panel.isNull() || button.isNull())
        return {};
    const int panelX = qRound(screenWidth / ratio) - (form.width() - panel.x());
    return QPoint(int((panelX + button.center().x()) * ratio),
                  int((panel.y() + button.center().y()) * ratio));
}

// Where the strip may show, generously: the right part of the top rows.
QRect StripArea(int screenWidth, double ratio = 1) {
    const int width = int(320 * ratio);
    return QRect(screenWidth - width, 0, width, int(40 * ratio));
}

bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 15000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Largest difference of the 16x16 block averages outside `skip`: JPEG keeps block averages well,
// so a missing stroke, a shifted picture or a dialog in the picture shows at once.
int BlockDistance(const QImage &a, const QImage &b, const QRect &skip = QRect()) {
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int by = 0; by < a.height(); by += 16) {
        for (int bx = 0; bx < a.width(); bx += 16) {
            const QRect block = QRect(bx, by, 16, 16) & a.rect();
            if (skip.intersects(block))
                continue;
            long sum[2][3] = {};
            for (int y = block.top(); y <= block.bottom(); ++y) {
                for (int x = block.left(); x <= block.right(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    sum[0][0] += qRed(p), sum[0][1] += qGreen(p), sum[0][2] += qBlue(p);
                    sum[1][0] += qRed(q), sum[1][1] += qGreen(q), sum[1][2] += qBlue(q);
                }
            }
            const long count = long(block.width()) * block.height();
            for (int c = 0; c < 3; ++c)
                worst = qMax(worst, int(qAbs(sum[0][c] - sum[1][c]) / count));
        }
    }
    return worst;
}

bool Reddish(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// The number of components in a baseline JPEG's frame header; 0 when there is none.
int Components(const QByteArray &file) {
    for (qsizetype at = 2; at + 9 < file.size();) {
        if (uchar(file[at]) != 0xFF)
            return 0;
        const int marker = uchar(file[at + 1]);
        const int length = uchar(file[at + 2]) << 8 | uchar(file[at + 3]);
        if (marker == 0xC0)
            return uchar(file[at + 9]);
        at += 2 + length;
    }
    return 0;
}

QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT

private:
    // Draws a stroke with the left button held, the way a user drags the mouse.
    void Drag(const XServer &server, QPoint from, QPoint to) {
        server.MoveTo(from.x(), from.y());
        server.Run("xdotool", {"mousedown", "1"});
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            server.Run("xdotool",
                       {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        }
        server.Run("xdotool", {"mouseup", "1"});
    }

private slots:
    void captureMatchesScreen_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("depth");
        QTest::addColumn<PixelRatio>("pixelRatio");
        const QSize size(1024, 768);
        for (const QString mode : {"toolbar", "writing", "whiteboard"})
            QTest::newRow(qPrintable(mode)) << mode << size << 24 << PixelRatio{};
        QTest::newRow("toolbar at 800x600") << "toolbar" << QSize(800, 600) << 24 << PixelRatio{};
        QTest::newRow("writing at 16 bits") << "writing" << QSize(800, 600) << 16 << PixelRatio{};
        for (const QString mode : {"writing", "whiteboard"})
            for (const PixelRatio &r : ScaledPixelRatios())
                QTest::newRow(qPrintable(mode + " at " + r.Name())) << mode << size << 24 << r;
    }
    void captureMatchesScreen() {
        QFETCH(QString, mode);
        QFETCH(QSize, size);
        QFETCH(int, depth);
        QFETCH(PixelRatio, pixelRatio);
        const double ratio = pixelRatio.ratio;
        XServer::Options options;
        options.width = size.width();
        options.height = size.height();
        options.depth = depth;
        options.windowManager = true;
        XServer server(options);
        QVERIFY2(server.Ok(), "the X server or its window manager did not start");
        QProcess desktopWindow;
        desktopWindow.setProcessEnvironment(server.Environment());
        desktopWindow.start(QCoreApplication::applicationFilePath(), {kShowSwitch});
        auto endDesktop = qScopeGuard([&desktopWindow] {
            desktopWindow.kill();
            desktopWindow.waitForFinished(5000);
        });
        const QImage pattern = JpegCheckPicture(size);
        QVERIFY2(WaitFor([&] { return BlockDistance(server.Screen(), pattern) <= 16; }),
                 "the pattern never showed");
        const QImage desktop = server.Screen();

        // Set now, for the program alone: the desktop's picture stays at its own size.
        QVERIFY(pixelRatio.SetOn(server));
        Program program(server, pixelRatio.Environment());
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        const QRect strip = StripArea(size.width(), ratio);
        QVERIFY2(WaitFor([&] { return server.Screen().copy(strip) != desktop.copy(strip); }),
                 "the tool strip never showed");

        const QString unit = mode == "toolbar" ? "M_unit" : mode == "writing" ? "write" : "board";
        const QPoint stroke[2] = {QPoint(120, kStrokeY), QPoint(size.width() - 400, kStrokeY + 40)};
        if (mode != "toolbar") {
            const QString button = mode == "writing" ? "SpeedButton3" : "SpeedButton4";
            const QPoint at = StripControl("M_unit", button, size.width(), ratio);
            server.Click(at.x(), at.y());
            if (mode == "whiteboard") {
                QVERIFY2(WaitFor([&] { return server.Pixel(10, size.height() - 10) == 0xffffff; }),
                         "the whiteboard never showed");
                // The board opens white to the last device pixel, the strip alone on it.
                server.MoveTo(10, size.height() - 10);
                const QImage board = server.Screen();
                int notWhite = 0;
                for (int y = 0; y < board.height(); ++y)
                    for (int x = 0; x < board.width(); ++x)
                        notWhite +=
                            !strip.contains(x, y) && (board.pixel(x, y) & 0xffffff) != 0xffffff;
                QCOMPARE(notWhite, 0);
            } else {
                // The writing window shows the screen as it was, so wait for the window itself
                // and for the toolbar window to have gone.
                QVERIFY2(WaitFor([&] {
                             return !program.Shown("role:TForm2").isEmpty() &&
                                    program.Shown("role:TForm1").isEmpty() &&
                                    server.Screen().copy(strip) != desktop.copy(strip);
                         }),
                         "the writing window never showed");
            }
            Drag(server, stroke[0], stroke[1]);
            QVERIFY2(WaitFor([&] { return Reddish(server.Pixel(stroke[0].x() + 4, kStrokeY)); }),
                     "the stroke never showed");
        }

        // What the user sees, with the pointer away from the strip.
        server.MoveTo(10, size.height() - 10);
        const QImage seen = server.Screen();
        QTemporaryDir folder;
        const QString path = folder.filePath("capture.jpg");
        const QPoint capture = StripControl(unit, "SpeedButton6", size.width(), ratio);
        QVERIFY(!capture.isNull());
        server.Click(capture.x(), capture.y());
        const QStringList dialog = server.WaitForWindow(QString::fromUtf8("^另存为$"));
        QVERIFY2(!dialog.isEmpty(), "the save dialog never showed");
        // Shown is not yet given the keyboard: keys typed before would be lost.
        QVERIFY2(server.Activate(dialog.constFirst()), "the save dialog never had the keyboard");
        server.Run("xdotool", {"type", "--delay", "5", path});
        server.Run("xdotool", {"key", "Return"});
        QVERIFY2(WaitFor([&] { return QFile::exists(path); }), "no file was written");

        const QByteArray file = ReadFile(path);
        QCOMPARE(Components(file), 3);
        const QImage saved = DecodeJpeg(file);
        QCOMPARE(saved.size(), size);
        // Everything but the strip, whose capture button is drawn pressed in the picture.
        const int distance = BlockDistance(saved, seen, strip);
        QVERIFY2(distance <= 16, qPrintable(QString("block distance %1").arg(distance)));
        QVERIFY(BlockDistance(saved.copy(strip), desktop.copy(strip)) > 16);
        if (mode != "toolbar")
            QVERIFY(Reddish(saved.pixel(stroke[0].x() + 4, kStrokeY)));
        if (mode == "whiteboard")
            QCOMPARE(saved.pixel(10, size.height() - 10) & 0xf0f0f0, 0xf0f0f0u);

        // Nothing of the dialog's own state was written into the user's folders.
        QStringList settings;
        QDirIterator it(server.Home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString found = it.next();
            if (found.contains("QtProject") || found.startsWith(server.Home() + "/.config"))
                settings << found;
        }
        QCOMPARE(settings, QStringList());
        QVERIFY(!program.WaitForWindows().isEmpty());
    }
};

int main(int argc, char *argv[]) {
    if (argc == 2 && std::strcmp(argv[1], kShowSwitch) == 0)
        return ShowPatternWindow(argc, argv, JpegCheckPicture);
    QCoreApplication app(argc, argv);
    TestCapture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_capture.moc"
