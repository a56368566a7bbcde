// The strip's see-through pixels at every pixel ratio: the pictures' pixels of the see-through
// colour, scaled with the strip, show the window beneath and pass its clicks, and no pixel of
// that colour, nor a blend of it, is left on the screen.
#include "tests/e2e/witness.h"
#include "tests/support/pixel_ratio.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QTest>
#include <QtMath>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

bool ShowsBackdrop(const QImage &screen, int x, int y) {
    return (screen.pixel(x, y) & 0xffffff) == (witness::Backdrop(x, y) & 0xffffff);
}

// A colour near the see-through RGB(128, 0, 0): the key itself or a blend of it with its
// neighbours, as a picture scaled without care would leave.
bool NearKey(QRgb p) {
    return qRed(p) >= 64 && qRed(p) <= 192 && qGreen(p) <= 48 && qBlue(p) <= 48;
}

QString PressLine(QPoint at) {
    return QStringLiteral("press 1 %1 %2").arg(at.x()).arg(at.y());
}

} // namespace

class TestSeeThroughRatios : public QObject {
    Q_OBJECT

private slots:
    void seeThroughPixelsAreExact_data() {
        QTest::addColumn<PixelRatio>("pixelRatio");
        for (const PixelRatio &r : PixelRatios())
            QTest::newRow(qPrintable(r.Name())) << r;
    }
    void seeThroughPixelsAreExact() {
        QFETCH(PixelRatio, pixelRatio);
        const double ratio = pixelRatio.ratio;
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        XServer server(options);
        QVERIFY(server.Ok());
        Witness beneath(server, QRect(0, 0, kWidth, kHeight), Witness::Look::Backdrop);
        QVERIFY(!beneath.WaitReady().isEmpty());
        // Set once the window beneath is up: it keeps ratio 1, and its picture the screen's.
        QVERIFY(pixelRatio.SetOn(server));
        Program program(server, pixelRatio.Environment());
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());

        // The strip in device pixels, with a pixel to spare round it.
        const QRect logical = StripRect(qRound(kWidth / ratio));
        const QRect strip(int(logical.left() * ratio) - 1, 0, int(logical.width() * ratio) + 3,
                          int((logical.bottom() + 1) * ratio) + 2);
        QImage screen;
        QTRY_VERIFY_WITH_TIMEOUT((screen = server.Screen(),
                                  (screen.pixel(strip.left() + int(13 * ratio), int(11 * ratio)) &
                                   0xffffff) == 0xff0000u),
                                 15000);
        // Everything outside the strip is see-through.
        for (int y = 0; y < kHeight; y += 3)
            for (int x = 0; x < kWidth; x += 3)
                if (!strip.contains(x, y))
                    QVERIFY2(ShowsBackdrop(screen, x, y),
                             qPrintable(QString("%1,%2").arg(x).arg(y)));

        // Inside it, the pictures' see-through pixels, scaled as the strip is: 18 at ratio 1. The
        // device pixels the strip's edges only partly cover are left out.
        const QRect inner(QPoint(qCeil(logical.left() * ratio), qCeil(logical.top() * ratio)),
                          QPoint(int((logical.right() + 1) * ratio) - 1,
                                 int((logical.bottom() + 1) * ratio) - 1));
        QList<QPoint> holes, keyLeft;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x) {
                if (!ShowsBackdrop(screen, x, y)) {
                    if (NearKey(screen.pixel(x, y)))
                        keyLeft << QPoint(x, y);
                } else if (inner.contains(x, y)) {
                    holes << QPoint(x, y);
                }
            }
        const double expected = 18 * ratio * ratio;
        qInfo("%lld see-through pixels in the strip, %.1f expected", holes.size(), expected);
        // At ratio 1.5 a picture's pixel covers one or two device pixels each way.
        QVERIFY(qAbs(holes.size() - expected) <= (ratio == qRound(ratio) ? 0 : 18 * ratio));
        QVERIFY2(keyLeft.isEmpty(),
                 qPrintable(QString("%1 pixels of the see-through colour shown, the first at %2,%3")
                                .arg(keyLeft.size())
                                .arg(keyLeft.value(0).x())
                                .arg(keyLeft.value(0).y())));

        // A click through a see-through pixel of the pencil reaches the window beneath; one on
        // the strip next to it does not.
        const QRect pencil(int(ControlRect(qRound(kWidth / ratio), "SpeedButton3").left() * ratio),
                           0, int(23 * ratio), int(22 * ratio));
        QPoint through;
        for (QPoint hole : holes)
            if (pencil.contains(hole) && hole.x() > strip.left() && hole.y() > strip.top())
                through = hole;
        QVERIFY(!through.isNull());
        server.Click(through.x(), through.y());
        QVERIFY2(beneath.WaitForLine(PressLine(through)), qPrintable(PressLine(through)));

        const QPoint exit = ControlCentre(qRound(kWidth / ratio), "SpeedButton1") * ratio;
        server.Click(exit.x(), exit.y());
        QCOMPARE(program.WaitForExit(), 0);
    }
};

int main(int argc, char **argv) {
    const int witness = witness::RunIfAsked(argc, argv);
    if (witness >= 0)
        return witness;
    QCoreApplication app(argc, argv);
    TestSeeThroughRatios test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_see_through_ratios.moc"
