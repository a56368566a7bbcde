// The strip's hints: the pointer resting on a control brings up its tooltip, in toolbar mode
// (where the toolbar window is never the active window unless clicked) as in writing mode and on
// the whiteboard. The tooltip, like the width box's menu, is a window that may lie over the strip,
// and it stays over it: the strip is not put back on top of the program's own windows. Nor is a
// tooltip ever part of writing mode's frozen picture of the screen.
#include "tests/e2e/wallpaper.h"
#include "tests/support/restack_count.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Qt shows a tooltip after the pointer has rested 700 ms: a few seconds are plenty.
constexpr int kTooltipMs = 5000;
// How long a shown tooltip is watched for the strip rising over it.
constexpr int kWatchMs = 1000;

bool StripShows(const QImage &screen) {
    const QPoint left = ControlCentre(kWidth, "LCP"), right = ControlCentre(kWidth, "RCP");
    return !screen.isNull() && (screen.pixel(left) & 0xffffff) == 0xff0000 &&
           (screen.pixel(right) & 0xffffff) == 0x00ff00;
}

// A window's place on the root window, as xwininfo reports it; null when it is not viewable.
QRect ViewableGeometry(const XServer &server, const QString &window) {
    const QString info = server.Run("xwininfo", {"-id", window});
    if (!info.contains(QLatin1String("IsViewable")))
        return {};
    const auto value = [&](const char *label) {
        const QRegularExpression line(QStringLiteral("%1:\\s*(-?\\d+)").arg(label));
        return line.match(info).captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                 value("Height"));
}

struct Tooltip {
    QString id;
    QRect geometry;
};

// The program's tooltip on the screen now (a viewable window of its own of the tooltip kind).
Tooltip ShownTooltip(const XServer &server, const Program &program) {
    for (const QString &id : program.VisibleWindows()) {
        if (!server.Run("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"})
                 .contains(QLatin1String("_NET_WM_WINDOW_TYPE_TOOLTIP")))
            continue;
        const QRect geometry = ViewableGeometry(server, id);
        if (!geometry.isEmpty())
            return {id, geometry};
    }
    return {};
}

// Watches a window of the program's that lies over the strip: empty when it is above the strip
// and the strip is not restacked while it is watched; otherwise what went wrong.
QString StripStaysBelow(RestackCount &restacks, quint32 window, quint32 strip) {
    const auto above = [&] {
        const QList<quint32> order = restacks.Order();
        return order.indexOf(window) > order.indexOf(strip);
    };
    if (!QTest::qWaitFor(above, kTooltipMs))
        return QStringLiteral("the strip is above it");
    // A measured interval: a strip put back on top of it again and again shows in the count.
    restacks.Take();
    QTest::qWait(kWatchMs);
    const int restacked = restacks.Take(strip);
    if (restacked > 0)
        return QStringLiteral("the strip was restacked %1 times").arg(restacked);
    return above() ? QString() : QStringLiteral("the strip went above it");
}

// The share of the area's pixels that differ between two pictures of the screen.
double ChangedShare(const QImage &before, const QImage &after, const QRect &area) {
    const QRect inside = area.intersected(before.rect()).intersected(after.rect());
    if (inside.isEmpty())
        return 0;
    int changed = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if ((before.pixel(x, y) & 0xffffff) != (after.pixel(x, y) & 0xffffff))
                ++changed;
    return double(changed) / (inside.width() * inside.height());
}

// How many pixels of the area, outside the strip, the screen shows otherwise than the picture.
int Unlike(const QImage &screen, const QImage &picture, const QRect &area) {
    const QRegion outside = QRegion(area & picture.rect()) - StripRect(kWidth);
    int unlike = 0;
    for (const QRect &r : outside)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                unlike += (screen.pixel(x, y) & 0xffffff) != (picture.pixel(x, y) & 0xffffff);
    return unlike;
}

} // namespace

class TestTooltips : public QObject {
    Q_OBJECT

private slots:
    void hintUnderThePointer_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("control");
        QTest::newRow("toolbar: left colour") << "toolbar"
                                              << "LCP";
        QTest::newRow("toolbar: writing mode") << "toolbar"
                                               << "SpeedButton3";
        QTest::newRow("toolbar: width box") << "toolbar"
                                            << "Edit1";
        QTest::newRow("toolbar: width spinner") << "toolbar"
                                                << "UpDown1";
        QTest::newRow("toolbar: exit") << "toolbar"
                                       << "SpeedButton1";
        QTest::newRow("writing: clear") << "writing"
                                        << "SpeedButton5";
        QTest::newRow("writing: right colour") << "writing"
                                               << "RCP";
        QTest::newRow("whiteboard: capture") << "whiteboard"
                                             << "SpeedButton6";
        QTest::newRow("whiteboard: about") << "whiteboard"
                                           << "SpeedButton2";
    }

    void hintUnderThePointer() {
        QFETCH(QString, mode);
        QFETCH(QString, control);
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.desktop = XServer::Desktop::Openbox;
        XServer server(options);
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY2(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000),
                 "the strip did not show");
        QString strip = program.WaitForWindows().value(0);
        QVERIFY(!strip.isEmpty());

        if (mode != QLatin1String("toolbar")) {
            const bool writing = mode == QLatin1String("writing");
            const QPoint button = ControlCentre(kWidth, writing ? "SpeedButton3" : "SpeedButton4");
            server.Click(button.x(), button.y());
            QStringList shown;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    shown = program.Shown(writing ? "role:TForm2" : "role:TForm3");
                    return shown.size() == 1;
                },
                15000));
            QVERIFY(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000));
            strip = shown[0];
        }
        // Away from the strip, until no tooltip shows (the clicked button's may have come up).
        server.MoveTo(kWidth / 2, kHeight / 2);
        QVERIFY(QTest::qWaitFor([&] { return ShownTooltip(server, program).id.isEmpty(); },
                                kTooltipMs + 10000));
        const QImage before = server.Screen();

        // Onto the control's top rows: the tooltip comes up below the pointer, on the strip's
        // lower rows.
        const QRect rect = ControlRect(kWidth, control);
        QVERIFY(!rect.isEmpty());
        const QPoint at(rect.center().x(), rect.top() + 1);
        RestackCount restacks(server.Display());
        QVERIFY(restacks.Ok());
        server.MoveTo(at.x(), at.y());
        QElapsedTimer clock;
        clock.start();
        Tooltip tip;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         tip = ShownTooltip(server, program);
                         return !tip.id.isEmpty();
                     },
                     kTooltipMs),
                 "no tooltip came up");
        qInfo("the tooltip came up after %lld ms at %d,%d %dx%d", clock.elapsed(), tip.geometry.x(),
              tip.geometry.y(), tip.geometry.width(), tip.geometry.height());
        // It is the control's: right below the pointer, beginning at it (or ending at it, where
        // the screen ends on the right).
        QVERIFY2(tip.geometry.left() <= at.x() + 2 && tip.geometry.right() >= at.x() - 8,
                 "the tooltip is not beside the pointer");
        QVERIFY2(tip.geometry.top() > at.y() && tip.geometry.top() <= at.y() + 40,
                 "the tooltip is not below the pointer");
        // And it shows on the screen.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return ChangedShare(before, server.Screen(), tip.geometry) > 0.5; },
                     kTooltipMs),
                 "the tooltip does not show on the screen");

        // The strip is not put over its own tooltip.
        const quint32 stripWindow = restacks.TopLevel(strip.toUInt());
        QVERIFY(stripWindow != XCB_NONE);
        const QString wrong = StripStaysBelow(restacks, tip.id.toUInt(), stripWindow);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(ShownTooltip(server, program).id, tip.id);
    }

    // Writing mode freezes the screen as it is beneath the program's windows: the pencil's
    // tooltip, up as the pointer rests on it when the mode begins, is not in the picture; nor is
    // the writing window's own, up as monitors come and the picture of them is read.
    void notInTheFrozenPicture() {
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.desktop = XServer::Desktop::Openbox;
        XServer server(options);
        QVERIFY(server.Ok());
        QImage backdrop(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                backdrop.setPixel(x, y, qRgb(x & 0xff, y & 0xff, 160));
        Wallpaper wallpaper(server.Display(), backdrop);
        QVERIFY(wallpaper.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY2(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000),
                 "the strip did not show");

        // Resting on the pencil's lower rows: its tooltip comes up below the strip.
        const QRect pencil = ControlRect(kWidth, "SpeedButton3");
        const QPoint at(pencil.center().x(), pencil.bottom() - 2);
        const auto tooltipUp = [&](Tooltip &tip) {
            server.MoveTo(at.x(), at.y());
            return QTest::qWaitFor(
                [&] {
                    tip = ShownTooltip(server, program);
                    return !tip.id.isEmpty() &&
                           Unlike(server.Screen(), backdrop, tip.geometry) >
                               tip.geometry.width() * tip.geometry.height() / 2;
                },
                kTooltipMs);
        };
        const auto tooltipGone = [&] {
            server.MoveTo(kWidth / 2, kHeight - 100);
            return QTest::qWaitFor([&] { return ShownTooltip(server, program).id.isEmpty(); },
                                   kTooltipMs + 10000);
        };
        Tooltip tip;
        QVERIFY2(tooltipUp(tip), "the pencil's tooltip did not come up");
        server.Click(at.x(), at.y());
        QVERIFY(QTest::qWaitFor([&] { return program.Shown("role:TForm2").size() == 1; }, 15000));
        QVERIFY(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000));
        QVERIFY(tooltipGone());
        QCOMPARE(Unlike(server.Screen(), backdrop, tip.geometry), 0);

        // A stroke on the frozen picture: it goes with the monitor it was drawn on.
        server.Run("xdotool", {"mousemove", "--sync", "200", "600"});
        server.Run("xdotool", {"mousedown", "1"});
        for (const char *x : {"260", "330", "400"})
            server.Run("xdotool", {"mousemove", "--sync", x, "600"});
        server.Run("xdotool", {"mouseup", "1"});
        QTRY_COMPARE(server.Pixel(300, 600), QRgb(0xff0000));

        // Two monitors come instead of the one, the primary one where the strip is: the window
        // reads the screen beneath it for them while the writing window's tooltip is up.
        QVERIFY2(tooltipUp(tip), "the writing window's tooltip did not come up");
        QVERIFY(server.SetMonitors({"left 640x1080+0+0", "*right 1280x1080+640+0"}));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return (server.Pixel(300, 600) & 0xffffff) ==
                                (backdrop.pixel(300, 600) & 0xffffff);
                     },
                     10000),
                 "the new monitors' picture did not come");
        QVERIFY(tooltipGone());
        // Still the writing window, over the screen, that shows it. Under the sanitizers it was
        // once not viewable just then, as the window followed the monitors: waited for.
        QVERIFY(QTest::qWaitFor([&] { return program.Shown("role:TForm2").size() == 1; }, 15000));
        QVERIFY(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000));
        QCOMPARE(Unlike(server.Screen(), backdrop, tip.geometry), 0);
    }

    // The width box's menu opens at the pointer, over the strip's lower rows.
    void menuOverTheStrip() {
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.desktop = XServer::Desktop::Openbox;
        XServer server(options);
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY2(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000),
                 "the strip did not show");
        const QStringList before = program.WaitForWindows();
        QCOMPARE(before.size(), 1);
        RestackCount restacks(server.Display());
        QVERIFY(restacks.Ok());

        const QRect box = ControlRect(kWidth, "Edit1");
        server.Click(box.center().x(), box.top() + 1, 3);
        QString menu;
        QRect geometry;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (const QString &id : program.VisibleWindows()) {
                             geometry = ViewableGeometry(server, id);
                             if (!before.contains(id) && !geometry.isEmpty()) {
                                 menu = id;
                                 return true;
                             }
                         }
                         return false;
                     },
                     kTooltipMs),
                 "no menu came up");
        QVERIFY2(geometry.intersects(StripRect(kWidth)), "the menu is not over the strip");
        const QString wrong =
            StripStaysBelow(restacks, menu.toUInt(), restacks.TopLevel(before[0].toUInt()));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        server.Run("xdotool", {"key", "Escape"});
        QVERIFY(QTest::qWaitFor([&] { return ViewableGeometry(server, menu).isEmpty(); }, 10000));
    }
};

QTEST_GUILESS_MAIN(TestTooltips)
#include "tst_tooltips.moc"
