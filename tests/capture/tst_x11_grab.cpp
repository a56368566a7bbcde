// Reading the screen back from private X servers of depth 24, 16 and 30: a known pattern is put
// on screen by a helper run of this program and must come back pixel for pixel.
#include "base/error.h"
#include "platform/x11/grab.h"
#include "tests/support/pattern_window.h"
#include "tests/support/test_pictures.h"
#include "tests/support/xcb_connection.h"
#include "tests/support/xserver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cstring>
#include <map>

namespace {

// Passed as the only argument, this switch makes main show the pattern window instead of running
// the tests; ScreenOfDepth starts the helper run with it.
constexpr char kShowSwitch[] = "--show-pattern";
// Each private server and the pattern picture both use this size, so a grab of the whole screen
// lines up with the pattern pixel for pixel.
constexpr QSize kScreen(640, 480);

// Largest channel difference between two pictures of the same size.
int Distance(const QImage &a, const QImage &b) {
    // 256 is one more than any channel difference can be (0 to 255), so pictures of different
    // sizes can never pass a check for zero.
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Alpha is ignored. For example, reds of 200 and 190 give 10, and the worst channel
            // over all pixels is kept.
            worst = std::max({worst, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                              qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

// Whether a grab shows the pattern as closely as the depth allows: exactly at 24 and 30 bits
// (Qt widens 8 bits to 10, the grab keeps the top 8); at 16 bits each channel within
// what its 5 or 6 bits can hold.
bool ShowsPattern(const QImage &grab, const QImage &pattern, int depth) {
    if (grab.size() != pattern.size() || grab.format() != QImage::Format_RGB32)
        return false;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb got = grab.pixel(x, y), want = pattern.pixel(x, y);
            if ((depth == 24 || depth == 30) && got != want)
                return false;
            // The tolerances are the largest errors left when the low bits are dropped. For
            // example, a wanted red of 127 passes with 120 (a difference of 7) but fails with 119
            // (8); green allows only 3.
            if (depth == 16 &&
                (qAbs(qRed(got) - qRed(want)) > 7 || qAbs(qGreen(got) - qGreen(want)) > 3 ||
                 qAbs(qBlue(got) - qBlue(want)) > 7))
                return false;
        }
    }
    return true;
}

// Holds one private server, the helper process drawing on it, and the test's connection to it. The
// destructor body runs before any member is destroyed, so the helper is killed while its server
// still exists.
struct Screen {
    std::unique_ptr<XServer> server;
    std::unique_ptr<QProcess> helper;
    std::unique_ptr<XcbConnection> connection;
    ~Screen() {
        if (helper && helper->state() != QProcess::NotRunning) {
            helper->kill();
            // Waits up to 5 seconds for the killed helper to exit.
            helper->waitForFinished(5000);
        }
    }
};

} // namespace

class TestX11Grab : public QObject {
    Q_OBJECT

private:
    // Holds the servers by depth, so each depth is started once and shared by every row of every
    // test that asks for it.
    std::map<int, std::unique_ptr<Screen>> screens_;

    // A server of this depth showing the pattern; null (with the reason in *why) if it cannot.
    Screen *ScreenOfDepth(int depth, QString *why) {
        // A cached entry is returned as is; its pattern was already confirmed when it was stored.
        auto found = screens_.find(depth);
        if (found != screens_.end())
            return found->second.get();
        auto screen = std::make_unique<Screen>();
        XServer::Options options;
        options.width = kScreen.width();
        options.height = kScreen.height();
        options.depth = depth;
        screen->server = std::make_unique<XServer>(options);
        // On any failure below, the local screen is destroyed on return and nothing is cached, so
        // a later row tries that depth again from scratch.
        if (!screen->server->Ok()) {
            *why = QString("Xvfb did not start at depth %1").arg(depth);
            return nullptr;
        }
        screen->connection = std::make_unique<XcbConnection>(screen->server->Display());
        if (!screen->connection->Ok()) {
            *why = QString("no connection to the depth %1 server").arg(depth);
            return nullptr;
        }
        screen->helper = std::make_unique<QProcess>();
        // The helper runs with the server's environment rather than the test's own, so its window
        // appears on this server.
        screen->helper->setProcessEnvironment(screen->server->Environment());
        screen->helper->setProcessChannelMode(QProcess::ForwardedChannels);
        // The helper is this same program, started with the show switch that main recognises.
        screen->helper->start(QCoreApplication::applicationFilePath(), {kShowSwitch});
        if (!screen->helper->waitForStarted(10000)) {
            *why = "the pattern window could not be started";
            return nullptr;
        }
        // Poll until the window is mapped and painted.
        const QImage pattern = DepthCheckPicture(kScreen);
        const QRect whole(QPoint(0, 0), kScreen);
        QDeadlineTimer deadline(30000);
        // Readiness is judged through the GetImage route only, which keeps the shared-memory route
        // being tested out of the setup.
        while (!ShowsPattern(GrabX11Screen(screen->connection->c, screen->connection->Root(), whole,
                                           GrabRoute::GetImage),
                             pattern, depth)) {
            // Gives up after 30 seconds, or at once if the helper has exited, because then nothing
            // will ever paint.
            if (deadline.hasExpired() || screen->helper->state() == QProcess::NotRunning) {
                *why = QString("the pattern never appeared on the depth %1 screen").arg(depth);
                return nullptr;
            }
            // Sleeping 50 ms between polls keeps the loop from grabbing constantly.
            QThread::msleep(50);
        }
        // The screen is stored only after the pattern has been seen, so later callers can grab
        // straight away.
        return screens_.emplace(depth, std::move(screen)).first->second.get();
    }

private slots:
    // Clearing the map destroys each Screen, which kills its helper before the servers go away.
    void cleanupTestCase() { screens_.clear(); }

    // This gives 3 depths × 3 routes × 3 areas, which makes 27 rows.
    void grab_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("route");
        QTest::addColumn<QRect>("area");
        const QRect whole(QPoint(0, 0), kScreen);
        // Odd sizes and offsets: rows of 301 pixels at 16 bits are padded on the wire.
        const QRect odd(13, 7, 301, 199);
        // The last pixel of the screen, here the rectangle (639, 479, 1, 1).
        const QRect corner(kScreen.width() - 1, kScreen.height() - 1, 1, 1);
        for (int depth : {24, 16, 30}) {
            for (auto [route, name] : {std::pair{GrabRoute::SharedMemory, "shared memory"},
                                       std::pair{GrabRoute::GetImage, "GetImage"},
                                       std::pair{GrabRoute::Automatic, "automatic"}}) {
                for (auto [area, areaName] :
                     {std::pair{whole, "whole screen"}, std::pair{odd, "odd area"},
                      std::pair{corner, "last pixel"}}) {
                    const QByteArray row =
                        QString("depth %1, %2, %3").arg(depth).arg(name, areaName).toUtf8();
                    // Row names read, for example, "depth 16, GetImage, odd area".
                    QTest::newRow(row.constData()) << depth << int(route) << area;
                }
            }
        }
    }
    void grab() {
        QFETCH(int, depth);
        QFETCH(int, route);
        QFETCH(QRect, area);
        QString why;
        Screen *screen = ScreenOfDepth(depth, &why);
        QVERIFY2(screen, qPrintable(why));
        const QImage picture = GrabX11Screen(screen->connection->c, screen->connection->Root(),
                                             area, GrabRoute(route));
        QCOMPARE(picture.size(), area.size());
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        // The pattern is cropped to the same rectangle, so pixel (0, 0) of both pictures is the
        // area's top-left corner.
        QVERIFY(ShowsPattern(picture, DepthCheckPicture(kScreen).copy(area), depth));
        // The test server's own reader widens 16-bit pixels the way Qt does; so must we.
        const QImage reference = screen->server->Screen().copy(area);
        // Distance gives a readable number on failure before the stricter whole-image equality
        // below.
        QCOMPARE(Distance(picture, reference), 0);
        QVERIFY(picture == reference);
    }

    void sharedMemoryMatchesGetImage_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("24") << 24;
        QTest::newRow("16") << 16;
    }
    // Both routes grab the whole screen and must give identical images. Depth 30 has no row here.
    void sharedMemoryMatchesGetImage() {
        QFETCH(int, depth);
        QString why;
        Screen *screen = ScreenOfDepth(depth, &why);
        QVERIFY2(screen, qPrintable(why));
        const QRect whole(QPoint(0, 0), kScreen);
        const QImage shared = GrabX11Screen(screen->connection->c, screen->connection->Root(),
                                            whole, GrabRoute::SharedMemory);
        const QImage plain = GrabX11Screen(screen->connection->c, screen->connection->Root(), whole,
                                           GrabRoute::GetImage);
        QVERIFY(!shared.isNull());
        QVERIFY(shared == plain);
    }

    void refusedDepths_data() {
        QTest::addColumn<int>("depth");
        QTest::newRow("8") << 8;
    }
    // Uses its own small server, which is not cached, because the refused depth never shows the
    // pattern.
    void refusedDepths() {
        QFETCH(int, depth);
        XServer::Options options;
        options.width = 64;
        options.height = 48;
        options.depth = depth;
        XServer server(options);
        QVERIFY2(server.Ok(), "Xvfb did not start");
        XcbConnection connection(server.Display());
        QVERIFY(connection.Ok());
        // This confirms the server really runs at the requested depth, so the error below is about
        // depth and not a fallback.
        QCOMPARE(connection.RootDepth(), depth);
        // Both the automatic route and the explicit GetImage route must refuse with the same text.
        for (GrabRoute route : {GrabRoute::Automatic, GrabRoute::GetImage}) {
            try {
                GrabX11Screen(connection.c, connection.Root(), QRect(0, 0, 8, 8), route);
                QFAIL("no error");
            } catch (const Error &error) {
                QCOMPARE(error.Text(),
                         QString("Screens with %1-bit colour cannot be captured.").arg(depth));
            }
        }
    }

    void badRequests_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("rootWindow");
        QTest::addColumn<QString>("message");
        const QString outside = "The area to capture does not lie on the screen.";
        // The rows are width 0; 600 + 41 = 641, one pixel past the 640-wide screen; and y = -1.
        QTest::newRow("empty") << QRect(0, 0, 0, 10) << true << outside;
        QTest::newRow("past the right edge") << QRect(600, 0, 41, 10) << true << outside;
        QTest::newRow("above the top") << QRect(0, -1, 10, 10) << true << outside;
        QTest::newRow("not a root window") << QRect(0, 0, 10, 10) << false << "";
    }
    void badRequests() {
        QFETCH(QRect, area);
        QFETCH(bool, rootWindow);
        QFETCH(QString, message);
        QString why;
        Screen *screen = ScreenOfDepth(24, &why);
        QVERIFY2(screen, qPrintable(why));
        // Root() + 1 stands for a window that is not the root; the expected message is built from
        // that same id.
        const xcb_window_t window = screen->connection->Root() + (rootWindow ? 0 : 1);
        if (message.isEmpty())
            message = QString("Window %1 is not a root window.").arg(window);
        try {
            GrabX11Screen(screen->connection->c, window, area);
            QFAIL("no error");
        } catch (const Error &error) {
            QCOMPARE(error.Text(), message);
        }
    }

    // No server is needed here, because the connection is broken before any grab.
    void brokenConnection() {
        // A display name xcb cannot read: the connection is broken from the start.
        XcbConnection connection("no display");
        QVERIFY(!connection.Ok());
        try {
            GrabX11Screen(connection.c, XCB_NONE, QRect(0, 0, 8, 8));
            QFAIL("no error");
        } catch (const Error &error) {
            QCOMPARE(error.Text(), QString("The connection to the X server is broken."));
        }
    }
};

int main(int argc, char *argv[]) {
    // In the helper run, only the pattern window is shown; no test runs.
    if (argc == 2 && std::strcmp(argv[1], kShowSwitch) == 0)
        return ShowPatternWindow(argc, argv, DepthCheckPicture);
    QCoreApplication app(argc, argv);
    TestX11Grab test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_grab.moc"
