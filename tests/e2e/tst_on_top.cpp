// The strip over other programs on the desktops presenters use (openbox, xfwm4 compositing,
// openbox with picom): above a focused full-screen slideshow and usable from there, back on top
// of a window that keeps raising itself within a few milliseconds, never taking the keyboard
// from the window the user clicked, no shadow or stale frame outside the strip, and one entry in
// the task list in every mode.
#include "tests/e2e/witness.h"
#include "tests/support/on_top_probe.h"
#include "tests/support/screen_compare.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QTest>

#include <optional>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
using Desktop = XServer::Desktop;

XServer::Options On(Desktop desktop) {
    XServer::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.desktop = desktop;
    return options;
}

void AddDesktops(bool pictureChecks = false) {
    QTest::addColumn<int>("desktop");
    QList<Desktop> desktops{Desktop::Openbox, Desktop::Xfwm4Compositing, Desktop::OpenboxPicom};
    if (pictureChecks)
        desktops << Desktop::OpenboxPicomSample;
    for (Desktop d : desktops)
        QTest::newRow(qPrintable(XServer::DesktopName(d))) << int(d);
}

bool StripShows(const QImage &screen) {
    const QPoint left = ControlCentre(kWidth, "LCP"), right = ControlCentre(kWidth, "RCP");
    return !screen.isNull() && (screen.pixel(left) & 0xffffff) == 0xff0000 &&
           (screen.pixel(right) & 0xffffff) == 0x00ff00;
}

QString Active(const XServer &server) {
    return server.Run("xdotool", {"getactivewindow"}).trimmed();
}

// Pixels outside the strip that are not the slideshow's picture.
int ChangedOutsideStrip(const QImage &screen) {
    static const QImage slide = witness::BackdropImage(QSize(kWidth, kHeight));
    return Differences(screen, slide, {StripRect(kWidth)});
}

// Makes the slide window full screen and gives it the keyboard, as a presenter starts a show.
bool StartSlideshow(const XServer &server, const QString &slide) {
    server.Run("wmctrl", {"-i", "-r", slide, "-b", "add,fullscreen"});
    return QTest::qWaitFor(
        [&] {
            server.Run("wmctrl", {"-i", "-a", slide});
            const QImage screen = server.Screen();
            return Active(server) == slide &&
                   Differences(screen, witness::BackdropImage(QSize(kWidth, kHeight)), {}) == 0;
        },
        15000);
}

bool WaitForStrip(const XServer &server) {
    return QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000);
}

// A server on one of the desktops with the program started on it; `failure` says which step did
// not come about, null once the strip shows.
struct StripOnDesktop {
    explicit StripOnDesktop(Desktop desktop) : server(On(desktop)) {
        if (!server.Ok()) {
            failure = "the X server did not start";
            return;
        }
        program.emplace(server);
        if (!program->Started())
            failure = "the program did not start";
        else if (!WaitForStrip(server))
            failure = "the strip did not show";
    }
    XServer server;
    std::optional<Program> program;
    const char *failure = nullptr;
};

// Whether window a is above window b in the window manager's stacking list.
bool Above(const XServer &server, const QString &a, const QString &b) {
    const QString list = server.Run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QList<quint32> ids;
    for (const QString &item : list.mid(list.indexOf('#') + 1).split(',', Qt::SkipEmptyParts))
        ids << item.trimmed().toUInt(nullptr, 16);
    const qsizetype at = ids.indexOf(a.toUInt()), bt = ids.indexOf(b.toUInt());
    return at >= 0 && bt >= 0 && at > bt;
}

void Drag(const XServer &server, QPoint from, QPoint to) {
    server.MoveTo(from.x(), from.y());
    server.Run("xdotool", {"mousedown", "1"});
    server.Run("xdotool",
               {"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
    server.Run("xdotool", {"mouseup", "1"});
}

} // namespace

class TestOnTop : public QObject {
    Q_OBJECT

private slots:
    void stripOverFullScreenSlideshow_data() { AddDesktops(true); }

    void stripOverFullScreenSlideshow() {
        QFETCH(int, desktop);
        XServer server(On(Desktop(desktop)));
        QVERIFY(server.Ok());
        Witness slide(server, QRect(0, 0, kWidth, kHeight), Witness::Look::Slide);
        const QString slideId = slide.WaitReady();
        QVERIFY(!slideId.isEmpty());
        QVERIFY(StartSlideshow(server, slideId));

        Program program(server);
        QVERIFY(program.Started());
        QImage screen;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         screen = server.Screen();
                         return StripShows(screen) && ChangedOutsideStrip(screen) == 0;
                     },
                     15000),
                 qPrintable(QStringLiteral("%1 pixels outside the strip changed, strip shown: %2")
                                .arg(ChangedOutsideStrip(screen))
                                .arg(StripShows(screen))));
        QCOMPARE(Active(server), slideId);
        // Nothing comes later either: no shadow fading in, no darkening.
        for (int look = 0; look < 4; ++look) {
            QTest::qWait(250);
            screen = server.Screen();
            QVERIFY(StripShows(screen));
            QCOMPARE(ChangedOutsideStrip(screen), 0);
        }

        // Writing mode from the strip: the writing window comes up over the slideshow.
        const QPoint pencil = ControlCentre(kWidth, "SpeedButton3");
        server.Click(pencil.x(), pencil.y());
        QStringList writing;
        QVERIFY(QTest::qWaitFor(
            [&] {
                writing = program.Shown("role:TForm2");
                return writing.size() == 1 && Active(server) == writing[0];
            },
            15000));
        QVERIFY(Above(server, writing[0], slideId));
        Drag(server, QPoint(800, 540), QPoint(1100, 560));
        QVERIFY2(QTest::qWaitFor([&] { return ChangedOutsideStrip(server.Screen()) > 0; }, 10000),
                 "the stroke did not show");
        QVERIFY(!slide.Lines().contains(QLatin1String("press 1 800 540")));

        // Back to the toolbar: the strip is over the slideshow again, the stroke is gone.
        server.Click(pencil.x(), pencil.y());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         screen = server.Screen();
                         return program.Shown("role:TForm2").isEmpty() && StripShows(screen) &&
                                ChangedOutsideStrip(screen) == 0;
                     },
                     15000),
                 qPrintable(QStringLiteral("%1 pixels outside the strip changed")
                                .arg(ChangedOutsideStrip(screen))));
        // And it stays on top when the slideshow is given the keyboard again.
        server.Run("wmctrl", {"-i", "-a", slideId});
        QVERIFY(QTest::qWaitFor([&] { return Active(server) == slideId; }, 10000));
        QTest::qWait(200);
        QVERIFY(StripShows(server.Screen()));
    }

    void selfRaisingWindowHidesStripBriefly_data() { AddDesktops(); }

    void selfRaisingWindowHidesStripBriefly() {
        QFETCH(int, desktop);
        const StripOnDesktop on{Desktop(desktop)};
        QVERIFY2(!on.failure, on.failure);
        const XServer &server = on.server;
        Raiser raiser(server, QRect(kWidth - 400, 0, 400, 120));
        QVERIFY(raiser.WaitReady());
        // It is there, over the screen around the strip.
        QVERIFY(QTest::qWaitFor(
            [&] { return server.Pixel(kWidth - 390, 100) == (Raiser::kColour & 0xffffff); },
            10000));
        const HiddenTime hidden =
            SampleHidden(server, ControlCentre(kWidth, "LCP"), qRgb(255, 0, 0), 5000);
        qInfo("%d readings in %.1f s: strip hidden %.2f %% of the time, %d times, longest %.1f ms",
              hidden.samples, hidden.seconds, 100 * hidden.fraction, hidden.stretches,
              hidden.longestMs);
        QVERIFY(hidden.samples > 100);
        QVERIFY2(hidden.fraction <= 0.05, "hidden more than 5 % of the time");
        QVERIFY2(hidden.longestMs <= 50, "hidden longer than 50 ms at a time");
    }

    void keysReachTheClickedWindow_data() { AddDesktops(); }

    void keysReachTheClickedWindow() {
        QFETCH(int, desktop);
        const StripOnDesktop on{Desktop(desktop)};
        QVERIFY2(!on.failure, on.failure);
        const XServer &server = on.server;
        // Two other programs' windows, side by side; the user goes back and forth between them.
        Witness left(server, QRect(100, 200, 700, 500), Witness::Look::Blue);
        Witness right(server, QRect(1000, 200, 700, 500), Witness::Look::Blue);
        const QString leftId = left.WaitReady(), rightId = right.WaitReady();
        QVERIFY(!leftId.isEmpty() && !rightId.isEmpty());

        // Round after round, many ticks apart: the clicked window is active and gets the keys.
        for (int round = 0; round < 3; ++round) {
            for (auto [window, id, at] : {std::tuple{&left, leftId, QPoint(450, 450)},
                                          std::tuple{&right, rightId, QPoint(1350, 450)}}) {
                server.Click(at.x(), at.y());
                QVERIFY2(QTest::qWaitFor([&] { return Active(server) == id; }, 10000),
                         qPrintable(QStringLiteral("round %1: %2 active, not %3")
                                        .arg(round)
                                        .arg(Active(server), id)));
                QTest::qWait(100);
                const QString key = QString(QChar('a' + round));
                server.Run("xdotool", {"type", key});
                QVERIFY2(
                    window->WaitForLine("key " + key),
                    qPrintable(
                        QStringLiteral("round %1: the key did not reach %2").arg(round).arg(id)));
                QCOMPARE(Active(server), id);
            }
        }

        // A click on the width box gives the strip the keyboard: Up and Down step the width. The
        // box's caret blinks, so its looks are gathered over a blink first.
        const QRect box = ControlRect(kWidth, "Edit1");
        server.Click(box.center().x(), box.center().y());
        QList<QImage> looks;
        for (int i = 0; i < 15; ++i) {
            const QImage look = server.Screen().copy(box);
            if (!looks.contains(look))
                looks << look;
            QTest::qWait(100);
        }
        server.Run("xdotool", {"key", "Up"});
        QVERIFY2(QTest::qWaitFor([&] { return !looks.contains(server.Screen().copy(box)); }, 10000),
                 "Up did not change the width");
        server.Run("xdotool", {"key", "Down"});
        QVERIFY2(QTest::qWaitFor([&] { return looks.contains(server.Screen().copy(box)); }, 10000),
                 "Down did not bring the width back");
        // And a click on another window takes it back.
        server.Click(450, 450);
        QVERIFY(QTest::qWaitFor([&] { return Active(server) == leftId; }, 10000));
        server.Run("xdotool", {"type", "z"});
        QVERIFY(left.WaitForLine("key z"));
    }

    void oneTaskbarEntryInEveryMode_data() { AddDesktops(); }

    void oneTaskbarEntryInEveryMode() {
        QFETCH(int, desktop);
        const StripOnDesktop on{Desktop(desktop)};
        QVERIFY2(!on.failure, on.failure);
        const XServer &server = on.server;
        const Program &program = *on.program;
        const QString entry = WaitForTaskbarEntry(server, program.Pid());
        QVERIFY(!entry.isEmpty());
        const QString toolbar = program.WaitForWindows().value(0); // unmanaged: never listed
        QCOMPARE(server.Run("xdotool", {"getwindowname", entry}).trimmed(),
                 QString::fromUtf8("Quenmar屏幕涂鸦软件"));
        // Writing, then the whiteboard over it (both drawing windows open), then back.
        for (const char *button : {"SpeedButton3", "SpeedButton4"}) {
            const QStringList before = program.WaitForWindows();
            const QPoint at = ControlCentre(kWidth, QString::fromLatin1(button));
            server.Click(at.x(), at.y());
            server.MoveTo(10, 600);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QStringList now = program.WaitForWindows();
                    return std::any_of(now.begin(), now.end(),
                                       [&](const QString &w) { return !before.contains(w); });
                },
                15000));
            // Once the window manager lists every window the program shows, one is an entry.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QString list = server.Run("xprop", {"-root", "_NET_CLIENT_LIST"});
                    for (const QString &w : program.WaitForWindows())
                        if (w != toolbar &&
                            !list.contains(QStringLiteral("0x%1").arg(w.toUInt(), 0, 16)))
                            return false;
                    return true;
                },
                10000));
            QCOMPARE(TaskbarEntries(server, program.Pid()), QStringList{entry});
        }
    }
};

int main(int argc, char **argv) {
    const int raiser = RunRaiserIfAsked(argc, argv);
    if (raiser >= 0)
        return raiser;
    const int witness = witness::RunIfAsked(argc, argv);
    if (witness >= 0)
        return witness;
    QCoreApplication app(argc, argv);
    TestOnTop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_on_top.moc"
