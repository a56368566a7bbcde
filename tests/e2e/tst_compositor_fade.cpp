// Writing mode under a compositor that fades windows out (picom -f): the frozen screen is taken
// once the window shown before the writing window has gone from the screen, not while it is
// still fading out over the picture.
#include "tests/support/compositor.h"
#include "tests/support/map_watch.h"
#include "tests/support/screen_compare.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const QRgb kRed = 0xff0000;
const QRgb kWhite = 0xffffff;

// Squares of four colours, none of them the pen's red nor the board's white.
QImage Picture() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(30, 60, 200), qRgb(240, 220, 40), qRgb(20, 20, 20),
                            qRgb(0, 160, 90)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, colours[(x / 16 + y / 16 * 3) % 4]);
    return image;
}

// The screen once it has not changed for half a second (a fade in has ended), or after 10 s.
QImage StillScreen(const XServer &server) {
    QImage last = server.Screen();
    QElapsedTimer still, total;
    still.start();
    total.start();
    while (still.elapsed() < 500 && total.elapsed() < 10000) {
        QTest::qWait(50);
        QImage now = server.Screen();
        if (now != last)
            still.restart();
        last = now;
    }
    return last;
}

quint32 WindowOf(const Program &program, const QString &role) {
    const QStringList ids = program.Shown(role);
    return ids.isEmpty() ? 0 : ids.first().toUInt();
}

} // namespace

class TestCompositorFade : public QObject {
    Q_OBJECT

private slots:
    // The window that was on screen before the writing window: the toolbar's strip, the writing
    // window itself with a stroke before a clear, the whiteboard before going back to writing.
    void frozenScreenWithoutTheWindowBefore_data() {
        QTest::addColumn<QString>("before");
        QTest::newRow("toolbar") << "toolbar";
        QTest::newRow("writing window, cleared") << "clear";
        QTest::newRow("whiteboard") << "whiteboard";
    }
    void frozenScreenWithoutTheWindowBefore() {
        QFETCH(QString, before);
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        XServer server(options);
        QVERIFY(server.Ok());
        Compositor compositor(server, {"-f", "--backend", "xrender"});
        QVERIFY(compositor.Ok());
        const QImage picture = Picture();
        QVERIFY(server.ShowBackdrop(picture));
        QCOMPARE(Differences(StillScreen(server), picture, {}), 0);

        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        const QRect strip = StripRect(kWidth);
        QTRY_COMPARE_WITH_TIMEOUT(server.Pixel(strip.left() + 12, 11), kRed, 15000);
        const auto click = [&](const char *control) {
            const QPoint at = ControlCentre(kWidth, control);
            server.Click(at.x(), at.y());
            server.MoveTo(500, 600); // the pointer off the strip
        };

        click("SpeedButton3");
        QTRY_VERIFY_WITH_TIMEOUT(WindowOf(program, "role:TForm2") != 0, 15000);
        const quint32 writing = WindowOf(program, "role:TForm2");
        QCOMPARE(Differences(StillScreen(server), picture, {strip}), 0);
        if (before == "clear") {
            server.Run("xdotool", {"mousemove", "--sync", "200", "300"});
            server.Run("xdotool", {"mousedown", "1"});
            for (int x = 220; x <= 800; x += 20)
                server.Run("xdotool", {"mousemove", "--sync", QString::number(x), "300"});
            server.Run("xdotool", {"mouseup", "1"});
            QTRY_COMPARE(server.Pixel(700, 300), kRed);
            QVERIFY(Differences(StillScreen(server), picture, {strip}) > 500);
        } else if (before == "whiteboard") {
            click("SpeedButton4");
            QTRY_VERIFY_WITH_TIMEOUT(WindowOf(program, "role:TForm3") != 0, 15000);
            QTRY_COMPARE(server.Pixel(500, 300), kWhite);
        }
        if (before != "toolbar") {
            // The writing window goes away and comes back with a new frozen screen.
            MapWatch watch(server.Display(), writing);
            click(before == "clear" ? "SpeedButton5" : "SpeedButton3");
            QTRY_VERIFY_WITH_TIMEOUT(watch.Seen().endsWith("map"), 15000);
            QCOMPARE(Differences(StillScreen(server), picture, {strip}), 0);
        }

        click("SpeedButton1");
        QCOMPARE(program.WaitForExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCompositorFade)
#include "tst_compositor_fade.moc"
