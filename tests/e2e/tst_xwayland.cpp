// Under a Wayland desktop the program runs through XWayland, where the root window cannot be
// read and the desktop's screenshot portal gives the picture. Weston offers none that answers:
// entering writing mode fails once the portal has had its time. The user sees the error box and
// then the toolbar again, as for any failed command, instead of a program with no window left on
// screen.
#include "tests/support/strip_layout.h"
#include "tests/support/weston.h"
#include "tests/support/xserver.h"

#include <QTest>

namespace {
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
const QRgb kRed = 0xff0000;
} // namespace

class TestXWayland : public QObject {
    Q_OBJECT

private slots:
    void failedWritingModeLeavesTheToolbar() {
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        XServer host(options);
        QVERIFY(host.Ok());
        Weston weston(host);
        if (!weston.Problem().isEmpty())
            QSKIP(qPrintable(weston.Problem()));
        QProcessEnvironment extra;
        extra.insert("DISPLAY", weston.Display());
        Program program(host, extra);
        QVERIFY(program.Started());
        const qint64 pid = program.Pid();
        QTRY_VERIFY_WITH_TIMEOUT(!weston.Shown(pid, "TForm1").isEmpty(), 20000);
        const QRect strip = StripRect(kWidth);
        QTRY_COMPARE_WITH_TIMEOUT(host.Pixel(strip.left() + 12, 11), kRed, 15000);

        const QPoint pencil = ControlCentre(kWidth, "SpeedButton3");
        weston.Click(pencil.x(), pencil.y());
        // The error box, a window without a role, alone on screen, at the latest once the 30 s
        // allowed for the portal's answer are over.
        QTRY_VERIFY_WITH_TIMEOUT(!weston.Shown(pid, "").isEmpty(), 45000);
        for (const char *role : {"TForm1", "TForm2", "TForm3"})
            QVERIFY2(weston.Shown(pid, role).isEmpty(), role);
        weston.Key("Return");
        QTRY_VERIFY_WITH_TIMEOUT(weston.Shown(pid, "").isEmpty(), 15000);

        // The toolbar again, its strip at the top right where the user can reach it.
        QTRY_VERIFY_WITH_TIMEOUT(!weston.Shown(pid, "TForm1").isEmpty(), 5000);
        for (const char *role : {"TForm2", "TForm3"})
            QVERIFY2(weston.Shown(pid, role).isEmpty(), role);
        QTRY_COMPARE_WITH_TIMEOUT(host.Pixel(strip.left() + 12, 11), kRed, 5000);
        const QPoint exit = ControlCentre(kWidth, "SpeedButton1");
        weston.Click(exit.x(), exit.y());
        QCOMPARE(program.WaitForExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestXWayland)
#include "tst_xwayland.moc"
