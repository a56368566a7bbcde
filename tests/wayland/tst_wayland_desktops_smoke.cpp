// The Wayland desktops the end-to-end tests run the program on: each one starts, shows the slide
// (a native Wayland window, full screen) where the tests read the screen, passes a person's
// clicks and keys on to it, takes a screenshot through its portal where it has one, and leaves
// no process and no folder behind when it stops. The program itself does not run here.
#include "tests/support/wayland_desktop.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Running, not a zombie waiting for its parent: /proc/PID/stat's state field.
bool Running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) != "Z" && line.mid(close + 2, 1) != "X";
}

} // namespace

class TestWaylandDesktopsSmoke : public QObject {
    Q_OBJECT

private slots:
    void desktop_data() {
        QTest::addColumn<WaylandDesktop::Kind>("kind");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("pointer");
        QTest::addColumn<bool>("portal");
        QTest::newRow("gnome") << WaylandDesktop::Kind::Gnome << 1 << true << true;
        QTest::newRow("gnome-scale-2") << WaylandDesktop::Kind::Gnome << 2 << true << false;
        QTest::newRow("kwin-x11") << WaylandDesktop::Kind::KwinX11 << 1 << true << false;
        // No outer display: no pointer reaches a native window.
        QTest::newRow("kwin-virtual") << WaylandDesktop::Kind::KwinVirtual << 1 << false << true;
        QTest::newRow("sway") << WaylandDesktop::Kind::Sway << 1 << true << true;
    }

    void desktop() {
        QFETCH(WaylandDesktop::Kind, kind);
        QFETCH(int, scale);
        QFETCH(bool, pointer);
        QFETCH(bool, portal);
        WaylandDesktop desktop(kind, kWidth, kHeight, scale);
        if (!desktop.Missing().isEmpty())
            QSKIP(qPrintable(desktop.Problem()));
        QVERIFY2(desktop.Problem().isEmpty(), qPrintable(desktop.Problem()));
        qInfo("%s up in %.2f s: Xwayland %s, Wayland %s, outer display %s, user %s",
              qPrintable(desktop.Name()), desktop.StartSeconds(), qPrintable(desktop.Display()),
              qPrintable(desktop.WaylandDisplay()), qPrintable(desktop.OuterDisplay()),
              qPrintable(desktop.SessionUser()));
        QVERIFY(!desktop.Display().isEmpty());
        QVERIFY(QDir(desktop.Home() + "/Pictures").exists());
        // X clients reach Xwayland both as the session's user and as root, and the session's
        // user may write into the private home.
        for (WaylandDesktop::As as : {WaylandDesktop::As::SessionUser, WaylandDesktop::As::Caller})
            QVERIFY(desktop.Run("xdpyinfo", {}, as).contains("name of display:"));
        QCOMPARE(
            desktop.Run("sh", {"-c", "touch \"$HOME/Pictures/probe\" && echo written"}).trimmed(),
            QString("written"));

        // The slide fills the screen with its known picture.
        QVERIFY(desktop.StartSlide());
        QCOMPARE(desktop.SlideSize(), QSize(kWidth / scale, kHeight / scale));
        const QImage screen = desktop.Screen();
        QCOMPARE(screen.size(), QSize(kWidth, kHeight));
        QCOMPARE(desktop.SlideCellsShown(screen), 48);
        // and its colours everywhere but at the cells' edges
        int wrong = 0;
        for (int y = 5; y < kHeight; y += 37) {
            for (int x = 5; x < kWidth; x += 41) {
                const QRgb expected = WaylandDesktop::SlideColour(QPoint(x, y), desktop.Size());
                const bool nearEdge =
                    WaylandDesktop::SlideColour(QPoint(x - 3, y - 3), desktop.Size()) != expected ||
                    WaylandDesktop::SlideColour(QPoint(x + 3, y + 3), desktop.Size()) != expected;
                if (!nearEdge && (screen.pixel(x, y) & 0xffffff) != expected)
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);

        if (pointer) {
            // A click from far away, then one of the other button right beside it, land where
            // they were aimed, in the slide's own coordinates.
            desktop.Click(300, 420);
            QTRY_COMPARE_WITH_TIMEOUT(desktop.SlidePresses().size(), 1, 5000);
            WaylandDesktop::SlidePress press = desktop.SlidePresses().constLast();
            QVERIFY2((press.at - QPoint(300, 420) / scale).manhattanLength() <= 1,
                     qPrintable(QString("%1,%2").arg(press.at.x()).arg(press.at.y())));
            QCOMPARE(press.button, 1);
            desktop.Click(310, 430, 3);
            QTRY_COMPARE_WITH_TIMEOUT(desktop.SlidePresses().size(), 2, 5000);
            press = desktop.SlidePresses().constLast();
            QVERIFY((press.at - QPoint(310, 430) / scale).manhattanLength() <= 1);
            QCOMPARE(press.button, 3);
            desktop.Key("x");
            QTRY_VERIFY_WITH_TIMEOUT(desktop.SlideKeys().contains("x"), 5000);
        }

        if (portal) {
            QVERIFY(desktop.GrantScreenshotPortal());
            const QImage shot = desktop.PortalScreenshot();
            QCOMPARE(shot.size(), QSize(kWidth, kHeight));
            QCOMPARE(desktop.SlideCellsShown(shot), 48);
        }

        const QList<qint64> pids = desktop.Pids();
        const QString folder = desktop.SessionDir();
        QVERIFY(!pids.isEmpty());
        QVERIFY(QDir(folder).exists());
        desktop.Stop();
        qInfo("%s stopped in %.2f s", qPrintable(desktop.Name()), desktop.StopSeconds());
        for (qint64 pid : pids)
            QVERIFY2(!Running(pid), qPrintable(QString::number(pid)));
        QVERIFY(!QDir(folder).exists());
    }
};

QTEST_GUILESS_MAIN(TestWaylandDesktopsSmoke)
#include "tst_wayland_desktops_smoke.moc"
