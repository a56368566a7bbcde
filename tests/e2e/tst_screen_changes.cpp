// The program follows the screen while it runs: after a change of resolution (RandR) or of the
// primary monitor, within a second, the window of every mode covers the monitors as they now
// are with its strip at the primary one's new top right, reachable and clickable; what was
// drawn stays with its monitor, and board that newly appears is white.
#include "tests/support/on_top_probe.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
const QRgb kRed = 0xff0000;
const QRgb kWhite = 0xffffff;

// The strip of the window shown is up at this place once its left swatch shows red; the time
// that took, or -1.
qint64 StripShowsAt(const XServer &server, int left, int timeoutMs = 1000) {
    QElapsedTimer clock;
    clock.start();
    const bool shown =
        QTest::qWaitFor([&] { return server.Pixel(left + 12, 11) == kRed; }, timeoutMs);
    return shown ? clock.elapsed() : -1;
}

} // namespace

class TestScreenChanges : public QObject {
    Q_OBJECT

private slots:
    void followsTheScreen_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("toolbar") << "toolbar";
        QTest::newRow("writing") << "writing";
        QTest::newRow("whiteboard") << "whiteboard";
    }
    void followsTheScreen() {
        QFETCH(QString, mode);
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        XServer server(options);
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        QVERIFY(StripShowsAt(server, StripRect(kWidth).left(), 15000) >= 0);

        const bool drawing = mode != "toolbar";
        if (drawing) {
            const QPoint button =
                ControlCentre(kWidth, mode == "writing" ? "SpeedButton3" : "SpeedButton4");
            server.Click(button.x(), button.y());
            const QString role = mode == "writing" ? "role:TForm2" : "role:TForm3";
            QTRY_VERIFY_WITH_TIMEOUT(!program.Shown(role).isEmpty(), 15000);
            server.Run("xdotool", {"mousemove", "--sync", "200", "300"});
            server.Run("xdotool", {"mousedown", "1"});
            for (const char *x : {"260", "330", "400"})
                server.Run("xdotool", {"mousemove", "--sync", x, "300"});
            server.Run("xdotool", {"mouseup", "1"});
            QTRY_COMPARE(server.Pixel(300, 300), kRed);
        }

        const struct {
            const char *what;
            QSize size;
            QStringList monitors;
            int stripLeft;
            // The stroke shows at its place while the monitor it was drawn on is there (the
            // output's own monitor, "screen"); monitors new to the window show what lies beneath
            // it, or white board.
            bool writingHolds, boardHolds;
        } changes[] = {
            {"smaller", {1024, 768}, {}, StripRect(1024).left(), true, true},
            {"back to the start size", {kWidth, kHeight}, {}, StripRect(kWidth).left(), true, true},
            {"a second monitor, the left one primary",
             {kWidth, kHeight},
             {"*left 800x1024+0+0", "right 480x1024+800+0"},
             StripRect(800).left(),
             false,
             false},
            {"the right one primary",
             {kWidth, kHeight},
             {"left 800x1024+0+0", "*right 480x1024+800+0"},
             800 + StripRect(480).left(),
             false,
             false},
            {"one monitor again", {kWidth, kHeight}, {}, StripRect(kWidth).left(), true, true},
        };
        QSize size(kWidth, kHeight);
        bool monitors = false;
        for (const auto &change : changes) {
            if (change.size != size)
                QVERIFY2(server.ResizeScreen(change.size.width(), change.size.height()),
                         change.what);
            if (!change.monitors.isEmpty() || monitors)
                QVERIFY2(server.SetMonitors(change.monitors), change.what);
            size = change.size;
            monitors = !change.monitors.isEmpty();
            const qint64 ms = StripShowsAt(server, change.stripLeft);
            QVERIFY2(ms >= 0, change.what);
            qInfo("%s: strip at its new place after %lld ms", change.what, ms);
            // The window is placed anew before it repaints: wait for the paint.
            const bool stroke = mode == "writing" ? change.writingHolds : change.boardHolds;
            if (drawing)
                QTRY_VERIFY2((server.Pixel(300, 300) == kRed) == stroke, change.what);
        }
        if (mode == "whiteboard") {
            // The corner that appeared when the screen grew back is white board.
            QTRY_COMPARE(server.Pixel(kWidth - 10, kHeight - 10), kWhite);
            QTRY_COMPARE(server.Pixel(1100, 900), kWhite);
        }
        // The strip is reachable: its exit button ends the program.
        const QPoint exit = ControlCentre(kWidth, "SpeedButton1");
        server.Click(exit.x(), exit.y());
        const int code = program.WaitForExit(30000);
        QVERIFY2(code == 0, qPrintable(QString("the program ended with %1, saying: %2")
                                           .arg(code)
                                           .arg(program.Output().right(4000))));
    }

    // Once the screen has shrunk, the strip still stays above everything at its new place, on
    // the desktops with a compositor too and at a pixel ratio of 2: an unmanaged window that
    // puts itself on top every 100 ms there, straight through the server, hides it at most 5 %
    // of the time, never 50 ms at once.
    void staysOnTopAfterAChange_data() {
        QTest::addColumn<int>("desktop");
        QTest::addColumn<QString>("scaleFactor");
        QTest::newRow("openbox") << int(XServer::Desktop::Openbox) << QString();
        QTest::newRow("openbox, ratio 2") << int(XServer::Desktop::Openbox) << QString("2");
        QTest::newRow("xfwm4 compositing, ratio 2")
            << int(XServer::Desktop::Xfwm4Compositing) << QString("2");
        QTest::newRow("openbox + picom, ratio 2")
            << int(XServer::Desktop::OpenboxPicom) << QString("2");
    }
    void staysOnTopAfterAChange() {
        QFETCH(int, desktop);
        QFETCH(QString, scaleFactor);
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.desktop = XServer::Desktop(desktop);
        XServer server(options);
        QVERIFY(server.Ok());
        QProcessEnvironment extra;
        if (!scaleFactor.isEmpty())
            extra.insert("QT_SCALE_FACTOR", scaleFactor);
        const int ratio = scaleFactor.isEmpty() ? 1 : scaleFactor.toInt();
        // The left swatch's middle on a screen this wide, in the display's pixels.
        const auto swatch = [ratio](int width) {
            return QPoint(StripRect(width / ratio).left() + 12, 11) * ratio;
        };
        Program program(server, extra);
        QVERIFY(program.Started());
        QTRY_VERIFY_WITH_TIMEOUT(server.Pixel(swatch(kWidth).x(), swatch(kWidth).y()) == kRed,
                                 15000);

        constexpr int kSmallWidth = 1024, kSmallHeight = 768;
        QVERIFY(server.ResizeScreen(kSmallWidth, kSmallHeight));
        const QPoint at = swatch(kSmallWidth);
        QTRY_VERIFY_WITH_TIMEOUT(server.Pixel(at.x(), at.y()) == kRed, 1000);
        // Over the swatch and the screen below the strip, where it shows.
        Raiser raiser(server, QRect(at.x() - 200, 0, 400, 120 * ratio), true);
        QVERIFY(raiser.WaitReady());
        QTRY_VERIFY_WITH_TIMEOUT(server.Pixel(at.x(), 110 * ratio) == (Raiser::kColour & 0xffffff),
                                 10000);
        const HiddenTime hidden = SampleHidden(server, at, kRed, 5000);
        qInfo("%d readings: strip hidden %.2f %% of the time, longest %.1f ms", hidden.samples,
              100 * hidden.fraction, hidden.longestMs);
        QVERIFY(hidden.samples > 100);
        QVERIFY2(hidden.fraction <= 0.05, "hidden more than 5 % of the time");
        QVERIFY2(hidden.longestMs <= 50, "hidden longer than 50 ms at a time");
    }
};

int main(int argc, char **argv) {
    const int raiser = RunRaiserIfAsked(argc, argv);
    if (raiser >= 0)
        return raiser;
    QCoreApplication app(argc, argv);
    TestScreenChanges test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_screen_changes.moc"
