// The real program on a private X server: its one task list entry with the title and the pencil
// icon, the strip at the top right with the screen beneath showing and taking clicks everywhere
// else (on the picture pixels of the see-through colour too), and the strip put back over
// another always-on-top window without taking the focus from it.
#include "tests/e2e/witness.h"
#include "tests/support/on_top_probe.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>

namespace {

// A window property as xprop prints it with the given format ("8x", "32c"), as numbers.
QList<quint32> PropertyValues(const XServer &server, const QString &window, const QString &name,
                              const QString &format) {
    const QString out = server.Run(
        "xprop", {"-id", window, "-notype", "-f", name, format, QStringLiteral("=$0+\\n"), name});
    QList<quint32> values;
    const qsizetype at = out.indexOf('=');
    if (at < 0)
        return values;
    for (const QString &item : out.mid(at + 1).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint32 value = item.trimmed().toUInt(&ok, 0);
        if (!ok)
            return {};
        values.append(value);
    }
    return values;
}

// The part of the screen where it differs from the backdrop; the whole screen when unreadable.
QRect ChangedArea(const QImage &screen, QSize size) {
    if (screen.size() != size)
        return QRect(QPoint(0, 0), size);
    int left = size.width(), top = size.height(), right = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if ((line[x] & 0xffffff) != (witness::Backdrop(x, y) & 0xffffff)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool SameColours(const QImage &a, const QImage &b) {
    if (a.isNull() || a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                return false;
    return true;
}

int BackdropPixelsIn(const QImage &screen, const QRect &area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((screen.pixel(x, y) & 0xffffff) == (witness::Backdrop(x, y) & 0xffffff))
                ++count;
    return count;
}

// Where the see-through pixels of a button's picture are on the screen: the picture is found in
// the button by its drawn pixels (neither its background nor the see-through colour).
QList<QPoint> SeeThroughPixelsOfPicture(const QImage &screen, const QRect &button,
                                        const QString &pictureFile) {
    const QImage picture = QImage(pictureFile).convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    const QRgb background = picture.pixel(0, picture.height() - 1);
    const QRgb seeThrough = qRgb(128, 0, 0);
    QList<QPoint> drawn, keyed;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (p == seeThrough)
                keyed.append(QPoint(x, y));
            else if (p != background)
                drawn.append(QPoint(x, y));
        }
    }
    QList<QPoint> found;
    for (int oy = button.top(); oy + picture.height() - 1 <= button.bottom(); ++oy) {
        for (int ox = button.left(); ox + picture.width() - 1 <= button.right(); ++ox) {
            const bool match = std::all_of(drawn.begin(), drawn.end(), [&](QPoint p) {
                return (screen.pixel(ox + p.x(), oy + p.y()) & 0xffffff) ==
                       (picture.pixel(p) & 0xffffff);
            });
            if (match) {
                if (!found.isEmpty())
                    return {}; // found twice: the place is not known
                for (QPoint p : keyed)
                    found.append(QPoint(ox, oy) + p);
            }
        }
    }
    return found;
}

// Whether the strip shows as it did in the reference picture of it, but for the width box, whose
// frame follows the window's activation, and for the black of the empty screen, which shows
// through the strip's see-through pixels.
bool StripShows(const QImage &screen, const QImage &reference, int width) {
    const QRect strip = StripRect(width);
    const QRect box = ControlRect(width, "Edit1");
    if (screen.isNull() || reference.size() != strip.size())
        return false;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        for (int x = strip.left(); x <= strip.right(); ++x) {
            const QRgb expected = reference.pixel(x - strip.left(), y - strip.top()) & 0xffffff;
            if (box.contains(x, y) || expected == 0)
                continue;
            if ((screen.pixel(x, y) & 0xffffff) != expected)
                return false;
        }
    }
    return true;
}

QString PressLine(QPoint at, int button = 1) {
    return QStringLiteral("press %1 %2 %3").arg(button).arg(at.x()).arg(at.y());
}

XServer::Options Screen(int width, bool windowManager) {
    XServer::Options options;
    options.width = width;
    options.height = 768;
    options.windowManager = windowManager;
    return options;
}

} // namespace

class TestFloatingToolbar : public QObject {
    Q_OBJECT

private slots:
    void oneWindowWithTitleAndIcon() {
        XServer server(Screen(1024, true));
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        // Once the strip is painted, every window the program will show at start is up.
        const QPoint swatch = ControlCentre(1024, "LCP");
        QVERIFY(QTest::qWaitFor([&] { return server.Pixel(swatch.x(), swatch.y()) == 0xff0000; },
                                15000));
        QCOMPARE(program.VisibleWindows().size(), 1);
        // The strip's window is not the window manager's: the program's entry in the task list
        // is a window of its own, never shown.
        const QString entry = WaitForTaskbarEntry(server, program.Pid());
        QVERIFY(!entry.isEmpty());
        QVERIFY(!program.VisibleWindows().contains(entry));

        QByteArray name;
        for (quint32 byte : PropertyValues(server, entry, "_NET_WM_NAME", "8x"))
            name.append(char(byte));
        QCOMPARE(QString::fromUtf8(name), QString::fromUtf8("Quenmar屏幕涂鸦软件"));

        // The icon property holds one or more pictures: width, height, then ARGB pixels.
        const QList<quint32> icon = PropertyValues(server, entry, "_NET_WM_ICON", "32c");
        const QImage pencil = QImage(DORVIK_SOURCE_DIR "/resources/pictures/pencil_icon.png")
                                  .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(pencil.size(), QSize(32, 32));
        bool shown = false;
        for (qsizetype at = 0; at + 2 <= icon.size();) {
            const qsizetype w = icon[at], h = icon[at + 1];
            if (at + 2 + w * h > icon.size())
                break;
            if (w == 32 && h == 32) {
                int different = 0;
                for (int i = 0; i < 32 * 32; ++i) {
                    const QRgb expected = pencil.pixel(i % 32, i / 32);
                    const QRgb actual = icon[at + 2 + i];
                    // The toolkit keeps pictures premultiplied: a partly transparent pixel comes
                    // back as close as that allows.
                    const QRgb e = qPremultiply(expected), a = qPremultiply(actual);
                    different += qAlpha(e) != qAlpha(a) || qAbs(qRed(e) - qRed(a)) > 1 ||
                                 qAbs(qGreen(e) - qGreen(a)) > 1 || qAbs(qBlue(e) - qBlue(a)) > 1;
                }
                QCOMPARE(different, 0);
                shown = true;
            }
            at += 2 + w * h;
        }
        QVERIFY2(shown, "no 32 x 32 picture in _NET_WM_ICON");
    }

    void stripFloatsOverASeeThroughWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("1024 wide") << 1024 << false;
        QTest::newRow("1920 wide") << 1920 << false;
        QTest::newRow("1024 wide, openbox") << 1024 << true;
    }

    void stripFloatsOverASeeThroughWindow() {
        QFETCH(int, width);
        QFETCH(bool, windowManager);
        XServer server(Screen(width, windowManager));
        QVERIFY(server.Ok());
        const QSize size(width, 768);
        Witness beneath(server, QRect(QPoint(0, 0), size), Witness::Look::Backdrop);
        QVERIFY(!beneath.WaitReady().isEmpty());
        const QImage backdrop = witness::BackdropImage(size);
        QVERIFY(QTest::qWaitFor([&] { return SameColours(server.Screen(), backdrop); }, 15000));

        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        // Only the strip differs from what lies beneath; everything else is see-through.
        const QRect strip = StripRect(width);
        QImage screen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                screen = server.Screen();
                return ChangedArea(screen, size) == strip;
            },
            15000));
        // The see-through colour in the pictures: 2 pixels of the pencil, 1 of the whiteboard
        // and 15 of the capture picture show the backdrop through the strip.
        QCOMPARE(BackdropPixelsIn(screen, strip), 2 + 1 + 15);
        const QList<QPoint> pencilHoles =
            SeeThroughPixelsOfPicture(screen, ControlRect(width, "SpeedButton3"),
                                      DORVIK_SOURCE_DIR "/resources/pictures/pencil.bmp");
        QCOMPARE(pencilHoles.size(), 2);
        for (QPoint hole : pencilHoles)
            QCOMPARE(screen.pixel(hole) & 0xffffff,
                     witness::Backdrop(hole.x(), hole.y()) & 0xffffff);

        // Clicks outside the strip and through the pencil's holes reach the window beneath.
        const QList<QPoint> through{
            {width - 10, 10},       // right of the strip
            {strip.left() - 1, 10}, // just left of it
            {strip.left() + 100, strip.bottom() + 1},
            {5, 5},
            pencilHoles[0],
            pencilHoles[1],
        };
        for (QPoint at : through) {
            server.Click(at.x(), at.y());
            QVERIFY2(beneath.WaitForLine(PressLine(at)), qPrintable(PressLine(at)));
        }
        // A click on the strip stays with the strip (the clear button does nothing here): the
        // window beneath sees the next click outside, but not this one.
        const QPoint onStrip = ControlCentre(width, "SpeedButton5");
        server.Click(onStrip.x(), onStrip.y());
        const QPoint after(20, 300);
        server.Click(after.x(), after.y());
        QVERIFY(beneath.WaitForLine(PressLine(after)));
        QVERIFY(!beneath.Lines().contains(PressLine(onStrip)));
    }

    void stripReturnsOverAnotherOnTopWindow_data() {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }

    void stripReturnsOverAnotherOnTopWindow() {
        QFETCH(bool, windowManager);
        const int width = 1024;
        XServer server(Screen(width, windowManager));
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());
        const QPoint swatch = ControlCentre(width, "LCP");
        QImage shown;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage screen = server.Screen();
                const bool steady =
                    StripShows(screen, shown, width) && screen.pixel(swatch) == qRgb(255, 0, 0);
                shown = screen.copy(StripRect(width));
                return steady;
            },
            15000));

        // Another program's always-on-top window covers the strip and has the focus.
        const QRect cover(width - 320, 0, 320, 80);
        Witness other(server, cover, Witness::Look::Blue, true);
        const QString otherId = other.WaitReady();
        QVERIFY(!otherId.isEmpty());
        QVERIFY(other.WaitForLine("active"));
        const QPoint besideStrip(cover.left() + 5, 60);
        for (int round = 0; round < 5; ++round) {
            server.Run("xdotool", {"windowraise", otherId});
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             const QImage screen = server.Screen();
                             return StripShows(screen, shown, width) &&
                                    screen.pixel(besideStrip) == qRgb(0, 0, 255);
                         },
                         10000),
                     qPrintable(QStringLiteral("round %1: the strip stays covered").arg(round)));
        }
        QVERIFY2(!other.Lines().contains("inactive"), "the strip took the activation");
        const QString focus = server.Run("xdotool", {"getwindowfocus"}).trimmed();
        QCOMPARE(focus, otherId);
    }
};

int main(int argc, char **argv) {
    const int witness = witness::RunIfAsked(argc, argv);
    if (witness >= 0)
        return witness;
    QCoreApplication app(argc, argv);
    TestFloatingToolbar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_floating_toolbar.moc"
