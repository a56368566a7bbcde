// Writing mode in the real program on its own X server: a known picture on the screen, the
// toolbar's enter-writing button, strokes drawn with the X test extension, and the screen read
// back: the picture stays as it was outside the strokes, and the strokes have the pen's colour
// and width.
#include "tests/support/screen_compare.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QTest>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The strip lies 272 pixels left of the right edge, one below the top, 225 × 22; the
// enter-writing button is 50 pixels into it, and the exit button 201.
const QRect kStrip(kWidth - 272, 1, 225, 22);
const QPoint kEnterWriting = kStrip.topLeft() + QPoint(61, 11);
const QPoint kExit = kStrip.topLeft() + QPoint(212, 11);

// Squares of four colours, none of them the pen's red or lime.
QImage Picture() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(30, 60, 200), qRgb(240, 220, 40), qRgb(20, 20, 20),
                            qRgb(200, 200, 200)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixel(x, y, colours[(x / 16 + y / 16 * 3) % 4]);
    return image;
}

} // namespace

class TestWritingEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void strokesOverTheFrozenScreen() {
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        XServer server(options);
        QVERIFY(server.Ok());
        const QImage picture = Picture();
        QVERIFY(server.ShowBackdrop(picture));
        QTRY_COMPARE(Differences(server.Screen(), picture, {}), 0);

        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        // The toolbar's strip is up once its left swatch shows red.
        QTRY_COMPARE_WITH_TIMEOUT(server.Pixel(kStrip.left() + 12, 11), QRgb(0xff0000), 15000);

        server.Click(kEnterWriting.x(), kEnterWriting.y());
        QTRY_VERIFY_WITH_TIMEOUT(!program.Shown(QStringLiteral("role:TForm2")).isEmpty(), 15000);
        // The writing window shows the picture as it was, its strip alone on top.
        QTRY_COMPARE(Differences(server.Screen(), picture, {kStrip}), 0);

        const struct {
            const char *button;
            int y;
            QRgb colour;
        } strokes[] = {{"1", 300, qRgb(255, 0, 0)}, {"3", 500, qRgb(0, 255, 0)}};
        for (const auto &s : strokes) {
            const QString y = QString::number(s.y);
            server.Run("xdotool", {"mousemove", "--sync", "200", y});
            server.Run("xdotool", {"mousedown", s.button});
            for (const char *x : {"260", "330", "400"})
                server.Run("xdotool", {"mousemove", "--sync", x, y});
            server.Run("xdotool", {"mouseup", s.button});
            QTRY_VERIFY((server.Pixel(399, s.y) & 0xffffff) == (s.colour & 0xffffff));
        }

        const QImage screen = server.Screen();
        QList<QRect> leftOut{kStrip};
        for (const auto &s : strokes) {
            // Width 3, as the strip starts: three rows from end to end.
            for (int x = 202; x <= 398; ++x)
                QCOMPARE(RowsOf(screen, x, s.y, s.colour), 3);
            leftOut << QRect(QPoint(196, s.y - 4), QPoint(404, s.y + 4));
        }
        QCOMPARE(Differences(screen, picture, leftOut), 0);

        server.Click(kExit.x(), kExit.y());
        QCOMPARE(program.WaitForExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWritingEndToEnd)
#include "tst_writing_end_to_end.moc"
