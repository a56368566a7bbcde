// Writing mode in the real program on its own X server: a known picture on the screen, the
// toolbar's enter-writing button, strokes drawn with the X test extension, and the screen read
// back: the picture stays as it was outside the strokes, and the strokes have the pen's colour
// and width.
#include "tests/support/pixel_ratio.h"
#include "tests/support/screen_compare.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QTest>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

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
    // At every pixel ratio and colour depth the frozen screen is the screen pixel for pixel,
    // and a stroke of width 3 is 3 logical pixels wide, drawn at device resolution.
    void strokesOverTheFrozenScreen_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<PixelRatio>("pixelRatio");
        // Besides the usual ratios, the other way to each: a fractional scale factor, and a
        // whole ratio from Xft.dpi.
        for (const PixelRatio &r :
             PixelRatios() +
                 QList<PixelRatio>{{QStringLiteral("1.5"), 0, 1.5}, {QString(), 192, 2.0}})
            QTest::newRow(qPrintable(r.Name())) << 24 << r;
        QTest::newRow("30-bit screen") << 30 << PixelRatio{};
    }
    void strokesOverTheFrozenScreen() {
        QFETCH(int, depth);
        QFETCH(PixelRatio, pixelRatio);
        const double ratio = pixelRatio.ratio;
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.depth = depth;
        XServer server(options);
        QVERIFY(server.Ok());
        QVERIFY(pixelRatio.SetOn(server));
        // xwud cannot show a picture on a 30-bit screen: there the screen stays as it starts.
        const QImage picture = depth == 30 ? server.Screen() : Picture();
        QVERIFY(!picture.isNull());
        if (depth != 30)
            QVERIFY(server.ShowBackdrop(picture));
        QTRY_COMPARE(Differences(server.Screen(), picture, {}), 0);

        Program program(server, pixelRatio.Environment());
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        // Where the strip lies on the screen, in device pixels, with a pixel to spare round it.
        const int logicalWidth = qRound(kWidth / ratio);
        const auto device = [ratio](double logical) { return int(logical * ratio); };
        const QRect logical = StripRect(logicalWidth);
        const QRect strip(device(logical.left()) - 1, 0, device(logical.width()) + 3,
                          device(logical.bottom() + 1) + 2);
        const auto control = [&](const char *name) {
            const QPoint at = ControlCentre(logicalWidth, QLatin1String(name));
            return QPoint(device(at.x()), device(at.y()));
        };
        // The toolbar's strip is up once its left swatch shows red.
        const QPoint swatch = control("LCP");
        QTRY_COMPARE_WITH_TIMEOUT(server.Pixel(swatch.x(), swatch.y()), QRgb(0xff0000), 15000);

        const QPoint pencil = control("SpeedButton3");
        server.Click(pencil.x(), pencil.y());
        QTRY_VERIFY_WITH_TIMEOUT(!program.Shown(QStringLiteral("role:TForm2")).isEmpty(), 15000);
        // The writing window shows the picture as it was, its strip alone on top.
        QTRY_COMPARE(Differences(server.Screen(), picture, {strip}), 0);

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
            QTRY_VERIFY((server.Pixel(396, s.y) & 0xffffff) == (s.colour & 0xffffff));
        }

        const QImage screen = server.Screen();
        QList<QRect> leftOut{strip};
        // Width 3 as the strip starts: 3 logical pixels, as many device rows as that covers.
        const int rows = qRound(3 * ratio);
        const bool whole = 3 * ratio == rows;
        for (const auto &s : strokes) {
            for (int x = 206; x <= 394; ++x) {
                const int found = RowsOf(screen, x, s.y, s.colour);
                QVERIFY2(whole ? found == rows : qAbs(found - rows) <= 1,
                         qPrintable(QString("%1 rows at x %2").arg(found).arg(x)));
            }
            leftOut << QRect(QPoint(190, s.y - 2 - rows), QPoint(410, s.y + 2 + rows));
        }
        // Nothing else changed, and no pixel is blended: the stroke is crisp.
        QCOMPARE(Differences(screen, picture, leftOut), 0);
        for (const QRect &r : leftOut.mid(1))
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QRgb p = screen.pixel(x, y) & 0xffffff;
                    QVERIFY(p == 0xff0000 || p == 0x00ff00 ||
                            p == (picture.pixel(x, y) & 0xffffff));
                }

        const QPoint exit = control("SpeedButton1");
        server.Click(exit.x(), exit.y());
        QCOMPARE(program.WaitForExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWritingEndToEnd)
#include "tst_writing_end_to_end.moc"
