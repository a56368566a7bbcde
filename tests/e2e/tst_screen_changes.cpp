// The program follows the screen while it runs: after a change of resolution (RandR) or of the
// primary monitor, within a second, the window of every mode covers the primary screen as it
// now is with its strip at the new top right, reachable and clickable; what was drawn stays
// where it was, and board that newly appears is white.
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
            bool holdsStroke; // the primary screen still holds the stroke's place
        } changes[] = {
            {"smaller", {1024, 768}, {}, StripRect(1024).left(), true},
            {"back to the start size", {kWidth, kHeight}, {}, StripRect(kWidth).left(), true},
            {"a second monitor, the left one primary",
             {kWidth, kHeight},
             {"*left 800x1024+0+0", "right 480x1024+800+0"},
             StripRect(800).left(),
             true},
            {"the right one primary",
             {kWidth, kHeight},
             {"left 800x1024+0+0", "*right 480x1024+800+0"},
             800 + StripRect(480).left(),
             false},
            {"one monitor again", {kWidth, kHeight}, {}, StripRect(kWidth).left(), true},
        };
        QSize size(kWidth, kHeight);
        bool monitors = false;
        bool stroke = drawing;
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
            // What was drawn stays where it was on the screen as long as the primary screen
            // holds it; once off it, it is gone.
            stroke = stroke && change.holdsStroke;
            // The window is placed anew before it repaints: wait for the paint.
            if (stroke)
                QTRY_VERIFY2(server.Pixel(300, 300) == kRed, change.what);
        }
        if (mode == "whiteboard") {
            // The corner that appeared when the screen grew back is white board.
            QTRY_COMPARE(server.Pixel(kWidth - 10, kHeight - 10), kWhite);
            QTRY_COMPARE(server.Pixel(1100, 900), kWhite);
        }
        // The strip is reachable: its exit button ends the program.
        const QPoint exit = ControlCentre(kWidth, "SpeedButton1");
        server.Click(exit.x(), exit.y());
        QCOMPARE(program.WaitForExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestScreenChanges)
#include "tst_screen_changes.moc"
