// How the real program ends: status 0 from any exit button at any depth of windows and from a
// close command, a clear refusal without an X display, no crash from stray input, and nothing
// left behind in the home folder.
#include "tests/support/on_top_probe.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 1024;

XServer::Options Screen(bool windowManager) {
    XServer::Options options;
    options.width = kWidth;
    options.height = 768;
    options.windowManager = windowManager;
    return options;
}

bool ShowsColour(const XServer &server, const QString &control, QRgb colour) {
    const QPoint at = ControlCentre(kWidth, control);
    return server.Pixel(at.x(), at.y()) == (colour & 0xffffff);
}

// Polls until the program shows a window that is not among `before`, with its strip painted.
QString WaitForNewWindow(const XServer &server, const Program &program,
                         const QStringList &before = {}) {
    QString shown;
    (void)QTest::qWaitFor(
        [&] {
            for (const QString &window : program.VisibleWindows())
                if (!before.contains(window))
                    shown = window;
            return !shown.isEmpty() && ShowsColour(server, "LCP", qRgb(255, 0, 0));
        },
        15000);
    return shown;
}

// Clicks a control of the strip, then leaves it at once so that no tooltip comes up to be
// mistaken for a window the click opened.
void ClickControl(const XServer &server, const QString &control) {
    const QPoint at = ControlCentre(kWidth, control);
    server.Click(at.x(), at.y());
    server.MoveTo(10, 400);
}

// What the window manager sends for a click on the close box or a taskbar's "close".
bool SendDeleteWindow(const QString &display, const QString &window) {
    xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char *name) {
        auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.toULong());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    auto sent = xcb_send_event_checked(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                       reinterpret_cast<const char *>(&event));
    xcb_generic_error_t *error = xcb_request_check(c, sent);
    const bool ok = error == nullptr;
    free(error);
    xcb_disconnect(c);
    return ok;
}

QStringList EntriesUnder(const QString &folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    return entries;
}

} // namespace

class TestProgramEnd : public QObject {
    Q_OBJECT

private slots:
    // Every window on the way is a modal loop inside the handler of the one before it.
    void exitButtonEndsWithStatusZero_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::newRow("toolbar") << QStringList{"SpeedButton1"};
        QTest::newRow("writing") << QStringList{"SpeedButton3", "SpeedButton1"};
        QTest::newRow("whiteboard") << QStringList{"SpeedButton4", "SpeedButton1"};
        QTest::newRow("whiteboard over writing")
            << QStringList{"SpeedButton3", "SpeedButton4", "SpeedButton1"};
    }

    void exitButtonEndsWithStatusZero() {
        QFETCH(QStringList, clicks);
        XServer server(Screen(true));
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!WaitForNewWindow(server, program).isEmpty());
        for (qsizetype i = 0; i + 1 < clicks.size(); ++i) {
            const QStringList before = program.VisibleWindows();
            ClickControl(server, clicks[i]);
            QVERIFY2(!WaitForNewWindow(server, program, before).isEmpty(),
                     qPrintable("no new window after " + clicks[i]));
        }
        ClickControl(server, clicks.back());
        QCOMPARE(program.WaitForExit(), 0);
    }

    // The close command goes to the program's entry in the task list (the window manager's
    // "close" there); without a window manager there is no list, and it goes to the strip's window.
    void closeCommandEndsWithStatusZero_data() {
        QTest::addColumn<int>("desktop");
        QTest::addColumn<QString>("mode"); // the strip button that leads there first, if any
        using D = XServer::Desktop;
        QTest::newRow("openbox, toolbar, wmctrl -c") << int(D::Openbox) << QString();
        QTest::newRow("openbox, writing, wmctrl -c") << int(D::Openbox) << "SpeedButton3";
        QTest::newRow("openbox, whiteboard, wmctrl -c") << int(D::Openbox) << "SpeedButton4";
        QTest::newRow("xfwm4, toolbar, wmctrl -c") << int(D::Xfwm4Compositing) << QString();
        QTest::newRow("no window manager, WM_DELETE_WINDOW") << int(D::Bare) << QString();
    }

    void closeCommandEndsWithStatusZero() {
        QFETCH(int, desktop);
        QFETCH(QString, mode);
        XServer::Options options = Screen(false);
        options.desktop = XServer::Desktop(desktop);
        XServer server(options);
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        const QString window = WaitForNewWindow(server, program);
        QVERIFY(!window.isEmpty());
        if (!mode.isEmpty()) {
            const QStringList before = program.VisibleWindows();
            ClickControl(server, mode);
            QVERIFY(!WaitForNewWindow(server, program, before).isEmpty());
        }
        if (options.desktop != XServer::Desktop::Bare) {
            const QString entry = WaitForTaskbarEntry(server, program.Pid());
            QVERIFY(!entry.isEmpty());
            server.Run("wmctrl", {"-i", "-c", entry});
        } else {
            QVERIFY(SendDeleteWindow(server.Display(), window));
        }
        QCOMPARE(program.WaitForExit(), 0);
    }

    void noDisplayIsRefusedInOneLine_data() {
        QTest::addColumn<QString>("display"); // null: not set at all
        QTest::addColumn<bool>("platformNamed");
        QTest::newRow("DISPLAY unset") << QString() << false;
        QTest::newRow("DISPLAY unset, xcb named") << QString() << true;
        QTest::newRow("DISPLAY empty") << QString("") << false;
        QTest::newRow("display gone") << QString("gone") << false;
        QTest::newRow("display gone, xcb named") << QString("gone") << true;
        // Qt starts there but paints every window black.
        QTest::newRow("8-bit palette display") << QString("palette") << false;
    }

    void noDisplayIsRefusedInOneLine() {
        QFETCH(QString, display);
        QFETCH(bool, platformNamed);
        std::unique_ptr<XServer> server;
        if (display == QLatin1String("gone")) {
            // A display that existed a moment ago and is dead now.
            server = std::make_unique<XServer>();
            QVERIFY(server->Ok());
            display = server->Display();
            server.reset();
        } else if (display == QLatin1String("palette")) {
            XServer::Options options;
            options.depth = 8;
            server = std::make_unique<XServer>(options);
            QVERIFY(server->Ok());
            display = server->Display();
        }
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_RUNTIME_DIR", home.path());
        if (!display.isNull())
            env.insert("DISPLAY", display);
        if (platformNamed)
            env.insert("QT_QPA_PLATFORM", "xcb");

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(DORVIK_BINARY, {});
        QVERIFY(program.waitForStarted(10000));
        // Generous: this only tells a refusal from a program that hangs.
        if (!program.waitForFinished(30000)) {
            program.kill();
            program.waitForFinished(5000);
            QFAIL("the program did not end without a display");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        const QString output = QString::fromLocal8Bit(program.readAll()).trimmed();
        QVERIFY2(!output.contains('\n'), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("X11")), qPrintable(output));
        QVERIFY(EntriesUnder(home.path()).isEmpty());
    }

    // Stray presses of every button and keys on the strip change nothing for good; the colour
    // dialogs closed with Escape leave the swatches as they were.
    void strayInputNeverEndsTheProgram() {
        XServer server(Screen(true));
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        const QString window = WaitForNewWindow(server, program);
        QVERIFY(!window.isEmpty());

        const QStringList controls{"LCP",          "RCP",          "SpeedButton3", "Edit1",
                                   "UpDown1",      "SpeedButton5", "SpeedButton4", "SpeedButton6",
                                   "SpeedButton2", "SpeedButton1"};
        for (const QString &control : controls) {
            const QPoint at = ControlCentre(kWidth, control);
            server.MoveTo(at.x(), at.y());
            // Middle, right, the four wheel directions, back and forward.
            for (int button = 2; button <= 9; ++button)
                server.Run("xdotool", {"click", QString::number(button)});
            // A context menu opened by the right button goes away.
            server.Run("xdotool", {"key", "Escape"});
        }
        server.MoveTo(10, 400);
        for (const char *control : {"Edit1", "SpeedButton5"})
            ClickControl(server, QString::fromLatin1(control));
        // Past both ends of the spinner.
        const QRect spinner = ControlRect(kWidth, "UpDown1");
        server.MoveTo(spinner.center().x(), spinner.top() + 3);
        server.Run("xdotool", {"click", "--repeat", "14", "--delay", "30", "1"});
        server.MoveTo(spinner.center().x(), spinner.bottom() - 3);
        server.Run("xdotool", {"click", "--repeat", "20", "--delay", "30", "1"});
        server.MoveTo(10, 400);
        ClickControl(server, "Edit1");
        server.Run("xdotool", {"key",       "Up",     "Up",     "Down", "a",      "1",
                               "BackSpace", "Delete", "Return", "Tab",  "space",  "ctrl+a",
                               "ctrl+x",    "ctrl+v", "ctrl+z", "Home", "End",    "Page_Up",
                               "Page_Down", "F1",     "F10",    "Menu", "Escape", "Escape"});

        for (const char *swatch : {"LCP", "RCP"}) {
            ClickControl(server, QString::fromLatin1(swatch));
            QVERIFY2(QTest::qWaitFor([&] { return program.VisibleWindows().size() == 2; }, 15000),
                     "no colour dialog opened");
            server.Run("xdotool", {"key", "Escape"});
            QVERIFY2(QTest::qWaitFor([&] { return program.VisibleWindows().size() == 1; }, 15000),
                     "the colour dialog stayed open");
        }
        QVERIFY(QTest::qWaitFor([&] { return ShowsColour(server, "LCP", qRgb(255, 0, 0)); }));
        QVERIFY(ShowsColour(server, "RCP", qRgb(0, 255, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(program.VisibleWindows(), QStringList{window}, 10000);

        ClickControl(server, "SpeedButton1");
        QCOMPARE(program.WaitForExit(), 0);
    }

    void homeFolderStaysEmpty() {
        XServer server(Screen(false));
        QVERIFY(server.Ok());
        QVERIFY(EntriesUnder(server.Home()).isEmpty());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!WaitForNewWindow(server, program).isEmpty());
        // A confirmed colour dialog is what would save its custom colours.
        ClickControl(server, "LCP");
        QVERIFY(QTest::qWaitFor([&] { return program.VisibleWindows().size() == 2; }, 15000));
        server.Run("xdotool", {"key", "Return"});
        QVERIFY2(QTest::qWaitFor([&] { return ShowsColour(server, "LCP", qRgb(0, 0, 0)); }),
                 "the swatch did not take the confirmed colour");
        ClickControl(server, "SpeedButton1");
        QCOMPARE(program.WaitForExit(), 0);
        QCOMPARE(EntriesUnder(server.Home()), QStringList());
    }
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    TestProgramEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_end.moc"
