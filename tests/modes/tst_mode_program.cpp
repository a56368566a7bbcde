// The program itself under a window manager, driven like a user with synthetic input: a round
// trip through every mode, where a clear visibly takes the writing window away and brings it
// back once, and the window manager's close command (Alt+F4) leading back to the toolbar.
#include "tests/support/map_watch.h"
#include "tests/support/program_timing.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QRegularExpression>
#include <QTest>
#include <xcb/xcb.h>

#include <memory>

namespace {

// The strip's left edge on a 1024-pixel-wide screen; its buttons' centres.
constexpr int kStripLeft = StripRect(1024).left();
constexpr int kButtonY = 12;
constexpr int kWritingButton = kStripLeft + 50 + 11;       // SpeedButton3 on every strip
constexpr int kClearButton = kStripLeft + 109 + 11;        // SpeedButton5
constexpr int kToolbarBoardButton = kStripLeft + 133 + 11; // SpeedButton4 of the toolbar
constexpr int kBoardButton = kStripLeft + 132 + 11;        // SpeedButton4 of the other two
constexpr int kExitButton = kStripLeft + 201 + 11;         // SpeedButton1

const QString kToolbar = QStringLiteral("role:TForm1");
const QString kWriting = QStringLiteral("role:TForm2");
const QString kWhiteboard = QStringLiteral("role:TForm3");

class Session {
public:
    Session() : server(XServer::Options{.windowManager = true}) {
        if (server.Ok())
            program = std::make_unique<Program>(server);
    }

    bool Started() { return program && program->Started() && WaitShown(kToolbar); }

    QStringList Shown(const QString &key) const { return program->Shown(key); }
    bool WaitShown(const QString &name) {
        return QTest::qWaitFor([&] { return !Shown(name).isEmpty(); }, 15000);
    }
    bool WaitGone(const QString &name) {
        return QTest::qWaitFor([&] { return Shown(name).isEmpty(); }, 15000);
    }
    quint32 Window(const QString &name) const { return Shown(name).value(0).toUInt(); }

    void Click(int x) const { server.Click(x, kButtonY); }
    void Key(const QString &keys) const { server.Run("xdotool", {"key", keys}); }
    // A left-button stroke from (200, 300) to (320, 360).
    void Stroke() const {
        server.MoveTo(200, 300);
        server.Run("xdotool", {"mousedown", "1"});
        for (QPoint p : {QPoint(260, 330), QPoint(320, 360)})
            server.Run("xdotool",
                       {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
        server.Run("xdotool", {"mouseup", "1"});
    }
    bool PixelIs(QPoint p, QRgb colour) const {
        return server.Pixel(p.x(), p.y()) == (colour & 0xffffff);
    }
    bool StrokeShown() const { return PixelIs(QPoint(260, 330), qRgb(255, 0, 0)); }

    XServer server;
    std::unique_ptr<Program> program;
};

} // namespace

class TestModeProgram : public QObject {
    Q_OBJECT

private slots:
    void roundTripThroughTheModes() {
        Session s;
        QVERIFY(s.Started());
        const quint32 toolbarWindow = s.Window(kToolbar);

        s.Click(kWritingButton);
        QVERIFY(s.WaitShown(kWriting));
        QVERIFY(s.WaitGone(kToolbar));
        s.Stroke();
        QVERIFY(QTest::qWaitFor([&] { return s.StrokeShown(); }, 10000));

        // Like the toolbar, the writing window is listed under the program's title, never under
        // a caption of its own.
        QCOMPARE(s.server.Run("xdotool", {"getwindowname", QString::number(s.Window(kWriting))})
                     .trimmed(),
                 QString::fromUtf8("Quenmar屏幕涂鸦软件"));

        // The clear takes the writing window off the screen and shows it once more, without
        // the stroke; the toolbar stays away meanwhile.
        MapWatch writing(s.server.Display(), s.Window(kWriting));
        MapWatch toolbar(s.server.Display(), toolbarWindow);
        s.Click(kClearButton);
        QVERIFY(QTest::qWaitFor([&] { return writing.Seen().size() >= 2; }, 10000));
        // Anything more would come from a later tick of the re-open timer.
        QVERIFY(!QTest::qWaitFor([&] { return writing.Seen().size() > 2; }, 4 * kReopenMs));
        QCOMPARE(writing.Seen(), QStringList({"unmap", "map"}));
        QCOMPARE(toolbar.Seen(), QStringList());
        QVERIFY(QTest::qWaitFor([&] { return !s.StrokeShown(); }, 10000));

        s.Click(kBoardButton);
        QVERIFY(s.WaitShown(kWhiteboard));
        QVERIFY(QTest::qWaitFor([&] { return s.PixelIs(QPoint(260, 330), qRgb(255, 255, 255)); },
                                10000));
        s.Click(kWritingButton); // on the whiteboard: back to writing
        QVERIFY(s.WaitGone(kWhiteboard));
        QVERIFY(s.WaitShown(kWriting));
        QVERIFY(s.Shown(kToolbar).isEmpty());

        s.Click(kWritingButton); // on the writing window: leave writing
        QVERIFY(s.WaitShown(kToolbar));
        QVERIFY(s.WaitGone(kWriting));

        s.Click(kExitButton);
        QCOMPARE(s.program->WaitForExit(), 0);
    }

    // Ctrl+Z takes back the last stroke, Ctrl+Shift+Z puts it back, typed as the presenter
    // types them, on the writing window and on the whiteboard.
    void takeBackByKeys_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("window");
        QTest::newRow("writing") << kWritingButton << kWriting;
        QTest::newRow("whiteboard") << kToolbarBoardButton << kWhiteboard;
    }
    void takeBackByKeys() {
        QFETCH(int, button);
        QFETCH(QString, window);
        Session s;
        QVERIFY(s.Started());
        // Without the stroke the window shows the frozen screen, or the white board.
        const QRgb before = window == kWhiteboard ? qRgb(255, 255, 255) : s.server.Pixel(260, 330);
        s.Click(button);
        QVERIFY(s.WaitShown(window));
        s.Stroke();
        QVERIFY(QTest::qWaitFor([&] { return s.StrokeShown(); }, 10000));
        s.Key("ctrl+z");
        QVERIFY(QTest::qWaitFor([&] { return s.PixelIs(QPoint(260, 330), before); }, 10000));
        s.Key("ctrl+shift+z");
        QVERIFY(QTest::qWaitFor([&] { return s.StrokeShown(); }, 10000));
        s.Key("ctrl+z");
        QVERIFY(QTest::qWaitFor([&] { return s.PixelIs(QPoint(260, 330), before); }, 10000));
        s.Key("Escape");
        QVERIFY(s.WaitShown(kToolbar));
        QVERIFY(s.WaitGone(window));
        s.Click(kExitButton);
        QCOMPARE(s.program->WaitForExit(), 0);
    }

    // A close command (Alt+F4, or a close request sent to the window manager) to the window of
    // a mode leaves it as its leave button does; so does Escape.
    void closeCommandLeadsToTheToolbar_data() {
        QTest::addColumn<QStringList>("clicks"); // buttons pressed, each opening a window
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("key"); // the key pressed; none: a close request
        QTest::newRow("writing, Alt+F4") << QStringList{"writing"} << kWriting << "alt+F4";
        QTest::newRow("whiteboard, Alt+F4")
            << QStringList{"toolbar board"} << kWhiteboard << "alt+F4";
        QTest::newRow("whiteboard over writing, Alt+F4")
            << QStringList{"writing", "board"} << kWhiteboard << "alt+F4";
        QTest::newRow("whiteboard over writing, close request")
            << QStringList{"writing", "board"} << kWhiteboard << "";
        QTest::newRow("writing, Escape") << QStringList{"writing"} << kWriting << "Escape";
        QTest::newRow("whiteboard over writing, Escape")
            << QStringList{"writing", "board"} << kWhiteboard << "Escape";
    }
    void closeCommandLeadsToTheToolbar() {
        QFETCH(QStringList, clicks);
        QFETCH(QString, closed);
        QFETCH(QString, key);
        Session s;
        QVERIFY(s.Started());
        for (const QString &click : clicks) {
            if (click == "writing") {
                s.Click(kWritingButton);
                QVERIFY(s.WaitShown(kWriting));
            } else {
                s.Click(click == "board" ? kBoardButton : kToolbarBoardButton);
                QVERIFY(s.WaitShown(kWhiteboard));
            }
        }
        if (clicks.size() == 2) {
            // The writing window beneath the whiteboard takes no close command of its own.
            s.server.Run("wmctrl", {"-i", "-c", QString::number(s.Window(kWriting))});
            // The request reaches the program through the window manager, and nothing the
            // program shows tells that it has been handled: a time long enough for the round
            // trip stands for it.
            QVERIFY(!QTest::qWaitFor([&] { return !s.Shown(kToolbar).isEmpty(); }, 500));
            QVERIFY(!s.Shown(kWhiteboard).isEmpty());
        }
        if (!key.isEmpty()) {
            QVERIFY(s.server.Activate(QString::number(s.Window(closed))));
            s.Key(key);
        } else {
            s.server.Run("wmctrl", {"-i", "-c", QString::number(s.Window(closed))});
        }
        QVERIFY(s.WaitShown(kToolbar));
        QVERIFY(s.WaitGone(kWriting));
        QVERIFY(s.WaitGone(kWhiteboard));

        s.Click(kExitButton);
        QCOMPARE(s.program->WaitForExit(), 0);
    }
};

QTEST_GUILESS_MAIN(TestModeProgram)

#include "tst_mode_program.moc"
