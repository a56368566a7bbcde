// Xorg with the dummy driver stands for a laptop with a projector: a second output switched on
// right and left of the first, the first output's resolution lowered and back, the primary one
// changed, the second output switched off. After each step the monitors are as xrandr
// --listmonitors lists them, the root window has their size and is read back whole, its
// background shows on every monitor, and the pointer reaches each of them.
#include "tests/support/xorg_dummy.h"

#include <QColor>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using Side = XorgDummy::Side;

const QRgb kBackground = 0x3366cc;

// The monitors as `xrandr --listmonitors` lists them, as "*DUMMY0 1920x1080+0+0" (the primary
// one starred), in the order listed.
QStringList ListedMonitors(const XServer &server) {
    // " 0: +*DUMMY0 1920/508x1080/286+0+0  DUMMY0"
    static const QRegularExpression line(QStringLiteral(
        "^\\s*\\d+: \\+?(\\*?)(\\S+) (\\d+)/\\d+x(\\d+)/\\d+\\+(-?\\d+)\\+(-?\\d+)"));
    QStringList monitors;
    for (const QString &text : server.Run("xrandr", {"--listmonitors"}).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            monitors << QStringLiteral("%1%2 %3x%4+%5+%6")
                            .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4),
                                 m.captured(5), m.captured(6));
    }
    std::sort(monitors.begin(), monitors.end(), [](const QString &a, const QString &b) {
        return a.mid(a.startsWith('*')) < b.mid(b.startsWith('*'));
    });
    return monitors;
}

// The rectangles of "name WxH+X+Y" monitors.
QList<QRect> Rects(const QStringList &monitors) {
    static const QRegularExpression geometry(QStringLiteral("(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$"));
    QList<QRect> rects;
    for (const QString &monitor : monitors) {
        const QRegularExpressionMatch m = geometry.match(monitor);
        rects << QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                       m.captured(2).toInt());
    }
    return rects;
}

struct Step {
    const char *what;
    std::function<bool(XorgDummy &)> change;
    QStringList monitors; // sorted by name, as ListedMonitors() gives them
    QSize root;
    QPoint hole = {-1, -1}; // a point of the screen outside every monitor, if any
};

} // namespace

class TestXorgDummySmoke : public QObject {
    Q_OBJECT

private slots:
    void laptopAndProjector_data() {
        QTest::addColumn<XServer::Desktop>("desktop");
        QTest::newRow("no window manager") << XServer::Desktop::Bare;
        QTest::newRow("openbox") << XServer::Desktop::Openbox;
    }
    void laptopAndProjector() {
        QFETCH(XServer::Desktop, desktop);
        XorgDummy::Options options;
        options.first = {1920, 1080};
        options.virtualSize = {3200, 1080};
        options.desktop = desktop;
        XorgDummy server(options);
        if (!server.Missing().isEmpty())
            QSKIP(qPrintable(server.Problem()));
        QVERIFY2(server.Ok(), qPrintable(server.Problem()));
        qInfo("Xorg with the dummy driver and %s ready after %.2f s",
              qPrintable(XServer::DesktopName(desktop)), server.StartSeconds());
        server.Run("xsetroot", {"-solid", QColor(kBackground).name()});

        const QSize panel(1920, 1080), projector(1280, 720), lower(1024, 768);
        const Step steps[] = {
            {"the panel alone", {}, {"*DUMMY0 1920x1080+0+0"}, {1920, 1080}},
            {"the projector right of the panel",
             [&](XorgDummy &s) { return s.SwitchOn("DUMMY1", projector, Side::RightOf); },
             {"*DUMMY0 1920x1080+0+0", "DUMMY1 1280x720+1920+0"},
             {3200, 1080}},
            // X has no negative coordinates: xrandr moves the panel right to make room.
            {"the projector left of the panel",
             [&](XorgDummy &s) { return s.SwitchOn("DUMMY1", projector, Side::LeftOf); },
             {"*DUMMY0 1920x1080+1280+0", "DUMMY1 1280x720+0+0"},
             {3200, 1080}},
            {"the panel lowered to 1024x768",
             [&](XorgDummy &s) { return s.SetMode("DUMMY0", lower); },
             {"*DUMMY0 1024x768+1280+0", "DUMMY1 1280x720+0+0"},
             {2304, 768}},
            {"the panel back to 1920x1080",
             [&](XorgDummy &s) { return s.SetMode("DUMMY0", panel); },
             {"*DUMMY0 1920x1080+1280+0", "DUMMY1 1280x720+0+0"},
             {3200, 1080}},
            {"the projector primary",
             [&](XorgDummy &s) { return s.SetPrimary("DUMMY1"); },
             {"DUMMY0 1920x1080+1280+0", "*DUMMY1 1280x720+0+0"},
             {3200, 1080}},
            {"the panel primary again",
             [&](XorgDummy &s) { return s.SetPrimary("DUMMY0"); },
             {"*DUMMY0 1920x1080+1280+0", "DUMMY1 1280x720+0+0"},
             {3200, 1080}},
            // xrandr keeps the screen's corner at (0, 0): the panel goes back there.
            {"the projector off",
             [&](XorgDummy &s) { return s.SwitchOff("DUMMY1"); },
             {"*DUMMY0 1920x1080+0+0"},
             {1920, 1080}},
            {"the projector right of the panel again",
             [&](XorgDummy &s) { return s.SwitchOn("DUMMY1", projector, Side::RightOf); },
             {"*DUMMY0 1920x1080+0+0", "DUMMY1 1280x720+1920+0"},
             {3200, 1080}},
            // The projector stays where it was: a hole opens between the two.
            {"the panel lowered beside the projector on its right",
             [&](XorgDummy &s) { return s.SetMode("DUMMY0", lower); },
             {"*DUMMY0 1024x768+0+0", "DUMMY1 1280x720+1920+0"},
             {3200, 768},
             {1500, 700}},
            // A mode the server does not list: made with gtf, its width not a multiple of 8.
            {"the projector at 1366x768",
             [&](XorgDummy &s) {
                 return s.SetMode("DUMMY1", {1366, 768});
             },
             {"*DUMMY0 1024x768+0+0", "DUMMY1 1366x768+1920+0"},
             {3286, 768},
             {1500, 700}},
            {"the projector off again",
             [&](XorgDummy &s) { return s.SwitchOff("DUMMY1"); },
             {"*DUMMY0 1024x768+0+0"},
             {1024, 768}},
            {"the panel back to 1920x1080 alone",
             [&](XorgDummy &s) { return s.SetMode("DUMMY0", panel); },
             {"*DUMMY0 1920x1080+0+0"},
             {1920, 1080}},
        };
        for (const Step &step : steps) {
            if (step.change)
                QVERIFY2(step.change(server),
                         qPrintable(QStringLiteral("%1: %2").arg(step.what, server.Problem())));
            const QStringList listed = ListedMonitors(server);
            QVERIFY2(listed == step.monitors,
                     qPrintable(
                         QStringLiteral("%1: xrandr lists %2").arg(step.what, listed.join(", "))));
            const QSize root = server.RootSize();
            QVERIFY2(root == step.root, qPrintable(QStringLiteral("%1: the root window is %2x%3")
                                                       .arg(step.what)
                                                       .arg(root.width())
                                                       .arg(root.height())));
            // Read back whole, the new size included.
            const QImage screen = server.Screen();
            QVERIFY2(screen.size() == step.root, step.what);
            for (const QRect &monitor : Rects(step.monitors)) {
                // Background on the whole of the monitor, including what was just added.
                for (const QPoint &p : {monitor.topLeft(), monitor.topRight(), monitor.center(),
                                        monitor.bottomLeft(), monitor.bottomRight()})
                    QVERIFY2((screen.pixel(p) & 0xffffff) == kBackground,
                             qPrintable(QStringLiteral("%1: pixel %2,%3 is #%4")
                                            .arg(step.what)
                                            .arg(p.x())
                                            .arg(p.y())
                                            .arg(screen.pixel(p) & 0xffffff, 6, 16, QChar('0'))));
                const QPoint centre = monitor.center();
                server.MoveTo(centre.x(), centre.y());
                QVERIFY2(
                    server.Run("xdotool", {"getmouselocation", "--shell"})
                        .contains(QStringLiteral("X=%1\nY=%2\n").arg(centre.x()).arg(centre.y())),
                    step.what);
            }
            // The pointer is not kept to the monitors: it goes into a hole between them.
            if (step.hole.x() >= 0) {
                server.MoveTo(step.hole.x(), step.hole.y());
                QVERIFY2(
                    server.Run("xdotool", {"getmouselocation", "--shell"})
                        .contains(
                            QStringLiteral("X=%1\nY=%2\n").arg(step.hole.x()).arg(step.hole.y())),
                    step.what);
            }
        }
    }

    // The server starts with the first output at the size asked for, a common one or not. The
    // virtual size bounds the screen's area, whatever its shape: a projector fits if the two
    // outputs together take no more pixels.
    void startSizes_data() {
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("virtualSize");
        QTest::addColumn<bool>("projectorFits");
        QTest::newRow("1920x1080, room right of it")
            << QSize(1920, 1080) << QSize(3200, 1080) << true;
        QTest::newRow("1280x800, as much room below it")
            << QSize(1280, 800) << QSize(1280, 1600) << true;
        QTest::newRow("1366x768, no room: the virtual size is the first's")
            << QSize(1366, 768) << QSize(800, 600) << false;
    }
    void startSizes() {
        QFETCH(QSize, first);
        QFETCH(QSize, virtualSize);
        QFETCH(bool, projectorFits);
        XorgDummy server({.first = first, .virtualSize = virtualSize});
        if (!server.Missing().isEmpty())
            QSKIP(qPrintable(server.Problem()));
        QVERIFY2(server.Ok(), qPrintable(server.Problem()));
        const XorgDummy::Monitor panel{"DUMMY0", QRect({0, 0}, first), true};
        QCOMPARE(server.Monitors(), QList<XorgDummy::Monitor>{panel});
        QCOMPARE(server.RootSize(), first);
        QCOMPARE(server.Screen().size(), first);

        const QSize projector(1024, 768);
        QCOMPARE(server.SwitchOn("DUMMY1", projector, Side::RightOf), projectorFits);
        const QSize root = projectorFits ? QSize(first.width() + projector.width(),
                                                 qMax(first.height(), projector.height()))
                                         : first;
        QCOMPARE(server.RootSize(), root);
        QCOMPARE(server.Screen().size(), root);
        if (projectorFits) {
            const XorgDummy::Monitor beside{"DUMMY1", QRect({first.width(), 0}, projector), false};
            QCOMPARE(server.Monitors(), (QList<XorgDummy::Monitor>{panel, beside}));
        } else {
            QVERIFY2(server.Problem().contains("RRSetScreenSize"), qPrintable(server.Problem()));
            QCOMPARE(server.Monitors(), QList<XorgDummy::Monitor>{panel});
        }
    }
};

QTEST_GUILESS_MAIN(TestXorgDummySmoke)
#include "tst_xorg_dummy_smoke.moc"
