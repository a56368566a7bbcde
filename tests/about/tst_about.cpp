// The About window on the real windows and a real X server with a window manager: where it
// opens over each mode, how it closes, the link, and its picture when enlarged. The last case
// runs the program itself on private servers, with and without a window manager.
#include "capture/jpeg.h"
#include "modes/transitions.h"
#include "tests/support/program_windows.h"
#include "tests/support/step_runner.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"
#include "toolkit/speedbutton.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>

#include <functional>

namespace {

// Real input on the test's X server.
void Xdotool(const QStringList &arguments) {
    QProcess::execute("xdotool", arguments);
}

// Glides the last few pixels, as a hand does: the window sees motion inside it, not only a jump.
void PointerTo(const QPoint &global) {
    for (const QPoint p : {global - QPoint(3, 0), global})
        Xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
}

// The window's outermost window on the screen: the window manager's frame round it, if any.
xcb_window_t OnScreen(const QWidget *window) {
    xcb_connection_t *c =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_window_t id = window->winId();
    for (;;) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr), &free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return id;
        id = tree->parent;
    }
}

// Whether the server reports the pointer at the point and over the window (its frame
// included): a click there goes to it.
bool PointerOver(const QPoint &global, const QWidget *window) {
    QProcess xdotool;
    xdotool.start("xdotool", {"getmouselocation", "--shell"});
    if (!xdotool.waitForFinished(5000))
        return false;
    const QString at = QString::fromLatin1(xdotool.readAllStandardOutput());
    return at.contains(QStringLiteral("X=%1\nY=%2\n").arg(global.x()).arg(global.y())) &&
           at.contains(QStringLiteral("WINDOW=%1\n").arg(OnScreen(window)));
}

QImage ScreenPixels(const QRect &global) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The window's client area as the screen shows it, once the screen shows all that the window
// paints; a null picture until then.
QImage ShownClient(QWidget *window) {
    const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = ScreenPixels(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    return shown == painted ? shown : QImage();
}

int CountPixels(const QImage &image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

bool AboutOnScreen() {
    return Form4->InModalLoop() && Form4->isVisible() && Form4->isActiveWindow() &&
           QTest::qWaitForWindowExposed(Form4, 0);
}

// Where the X server has the window's client area; Qt's own idea runs ahead of it after a move.
QRect ServerGeometry(QWidget *window) {
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const xcb_window_t id = window->winId();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> size(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, root, 0, 0), nullptr),
        &free);
    if (!size || !origin)
        return {};
    return {origin->dst_x, origin->dst_y, size->width, size->height};
}

// Framed by the window manager, sized to the design's outer size, and where Qt has put it. Qt
// maps points to the screen by what the server last reported, which can still lag behind both.
bool AboutSettled() {
    return AboutOnScreen() && Form4->frameGeometry().size() == QSize(248, 255) &&
           ServerGeometry(Form4) == Form4->geometry() &&
           Form4->windowHandle()->geometry() == Form4->geometry();
}

// Remembers the key and mouse events that reached the program.
class EventLog : public QObject {
public:
    EventLog() { qApp->installEventFilter(this); }
    ~EventLog() override { qApp->removeEventFilter(this); }
    bool Seen(QEvent::Type type, int key = 0) const { return seen_.contains({type, key}); }
    void Clear() { seen_.clear(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyRelease)
            seen_.insert({event->type(), static_cast<QKeyEvent *>(event)->key()});
        else if (event->type() == QEvent::MouseButtonRelease)
            seen_.insert({event->type(), 0});
        return false;
    }

private:
    QSet<std::pair<int, int>> seen_;
};

} // namespace

// Stands in for the desktop's browser.
class FakeBrowser : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class TestAbout : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;

    // The strip window of a mode, entered from the toolbar by its strip button.
    static StripWindow *EnterMode(const QString &mode, Scenario &scenario) {
        if (mode == "writing") {
            scenario.Then("enter writing",
                          [] { QTest::mouseClick(Form1->SpeedButton3, Qt::LeftButton); });
            return Form2;
        }
        if (mode == "whiteboard") {
            scenario.Then("enter the whiteboard",
                          [] { QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton); });
            return Form3;
        }
        return Form1;
    }

    static SpeedButton *AboutButton(StripWindow *window) {
        return window->findChild<SpeedButton *>("SpeedButton2");
    }

    // Opens the About window from the mode's strip once that mode is on screen.
    static void OpenAbout(StripWindow *opener, Scenario &scenario) {
        scenario.Then(
            "the mode's strip shown, to click its About button",
            [opener] {
                return opener->isVisible() && (opener == Form1 || opener->InModalLoop()) &&
                       QTest::qWaitForWindowExposed(opener, 0);
            },
            [opener] { QTest::mouseClick(AboutButton(opener), Qt::LeftButton); });
    }

    // Goes back to the toolbar from the mode the scenario entered, so that every loop ends.
    static void LeaveMode(StripWindow *opener, Scenario &scenario) {
        if (opener == Form2)
            scenario.Then("leave writing", modes::LeaveWriting);
        else if (opener == Form3)
            scenario.Then("whiteboard to toolbar", modes::WhiteboardToToolbar);
    }

private slots:
    void init() {
        windows = std::make_unique<ProgramWindows>();
        QVERIFY(ProgramWindows::ShowToolbar());
    }
    void cleanup() {
        windows.reset();
        QDesktopServices::unsetUrlHandler("https");
    }

    // The first opening centres the whole window, frame included, on the screen over every
    // mode, gives the focus to OK, and returns to the mode unchanged.
    void opensCentredOverEveryMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("toolbar") << "toolbar";
        QTest::newRow("writing") << "writing";
        QTest::newRow("whiteboard") << "whiteboard";
    }
    void opensCentredOverEveryMode() {
        QFETCH(QString, mode);
        Scenario scenario;
        StripWindow *opener = EnterMode(mode, scenario);
        OpenAbout(opener, scenario);
        QRect frame, main;
        bool mainVisible = true, openerEnabled = true, focusOnOk = false;
        bool modeGoesOn = false;
        scenario.Then("About window shown", AboutSettled, [&] {
            frame = Form4->frameGeometry();
            main = Form1->frameGeometry();
            mainVisible = Form1->isVisible();
            openerEnabled = opener->Enabled();
            focusOnOk = Form4->BitBtn1->hasFocus();
            QTest::keyClick(Form4->BitBtn1, Qt::Key_Return);
        });
        scenario.Then(
            "About window closed", [] { return !Form4->isVisible(); },
            [&] {
                modeGoesOn = opener->isVisible() && opener->Enabled() &&
                             (opener == Form1 || opener->InModalLoop()) &&
                             Form1->isVisible() == (opener == Form1);
            });
        LeaveMode(opener, scenario);
        QCOMPARE(scenario.Run(), QString());

        const QRect screen = Form1->screen()->geometry();
        // The main window holds the strip's place at the top right of the screen, shown or not.
        QCOMPARE(main, StripRect(screen.width()).translated(screen.topLeft()));
        QCOMPARE(mainVisible, mode == "toolbar");
        QCOMPARE(frame.size(), QSize(248, 255));
        QCOMPARE(frame.topLeft(), QPoint(screen.left() + (screen.width() - 248) / 2,
                                         screen.top() + (screen.height() - 255) / 2));
        QVERIFY(!openerEnabled);
        QVERIFY(focusOnOk);
        QVERIFY(modeGoesOn);
    }

    // Dragged by its title bar and closed, it opens there again, from whichever mode.
    void reopensWhereItWasClosed_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("toolbar, then writing") << "toolbar"
                                               << "writing";
        QTest::newRow("whiteboard, then toolbar") << "whiteboard"
                                                  << "toolbar";
    }
    void reopensWhereItWasClosed() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QPoint drag(-150, 90);
        QRect before, moved, reopened;

        Scenario one;
        StripWindow *opener = EnterMode(first, one);
        OpenAbout(opener, one);
        one.Then("About window shown", AboutSettled, [&] {
            before = Form4->frameGeometry();
            const int titleHeight = Form4->geometry().top() - before.top();
            const QPoint title = before.topLeft() + QPoint(60, titleHeight / 2);
            PointerTo(title);
            Xdotool({"mousedown", "1"});
            PointerTo(title + drag / 2);
            PointerTo(title + drag);
            Xdotool({"mouseup", "1"});
        });
        one.Then(
            "About window dragged",
            [&] { return Form4->frameGeometry().topLeft() == before.topLeft() + drag; },
            [&] {
                moved = Form4->frameGeometry();
                Form4->BitBtn1->click();
            });
        one.Then(
            "About window closed", [] { return !Form4->isVisible(); }, [] {});
        LeaveMode(opener, one);
        QCOMPARE(one.Run(), QString());

        Scenario two;
        opener = EnterMode(second, two);
        OpenAbout(opener, two);
        two.Then("About window shown", AboutSettled, [&] {
            reopened = Form4->frameGeometry();
            Form4->BitBtn1->click();
        });
        two.Then(
            "About window closed", [] { return !Form4->isVisible(); }, [] {});
        LeaveMode(opener, two);
        QCOMPARE(two.Run(), QString());

        QCOMPARE(moved.topLeft(), before.topLeft() + drag);
        QCOMPARE(reopened, moved);
    }

    // Real keys and the title bar's close button, through the window manager. Escape is sent
    // like the others; once the program has seen it, the window must still be open, and over
    // writing mode or the whiteboard, whose windows Escape leaves, the mode goes on.
    void closing_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("mode");
        QTest::newRow("Enter") << "key Return" << true << "toolbar";
        QTest::newRow("keypad Enter") << "key KP_Enter" << true << "toolbar";
        QTest::newRow("Space") << "key space" << true << "toolbar";
        QTest::newRow("Alt+F4") << "key alt+F4" << true << "toolbar";
        QTest::newRow("close button") << "close button" << true << "toolbar";
        QTest::newRow("Escape") << "key Escape" << false << "toolbar";
        QTest::newRow("Escape over writing mode") << "key Escape" << false << "writing";
        QTest::newRow("Escape over the whiteboard") << "key Escape" << false << "whiteboard";
    }
    void closing() {
        QFETCH(QString, input);
        QFETCH(bool, closes);
        QFETCH(QString, mode);
        EventLog log;
        bool escapeSeen = false, openAfterEscape = false;
        Scenario scenario;
        StripWindow *opener = EnterMode(mode, scenario);
        OpenAbout(opener, scenario);
        QPoint closeButton;
        scenario.Then(
            "About window shown, OK focused",
            [] { return AboutSettled() && Form4->BitBtn1->hasFocus(); },
            [&] {
                if (input == "close button") {
                    // The close button sits at the right end of the title bar.
                    const QRect frame = Form4->frameGeometry();
                    const int title = Form4->geometry().top() - frame.top();
                    closeButton = {frame.right() - title / 2, frame.top() + title / 2};
                    PointerTo(closeButton);
                } else {
                    log.Clear();
                    Xdotool(input.split(' '));
                }
            });
        if (input == "close button")
            scenario.Then(
                "pointer on the close button, over the About window",
                [&] { return PointerOver(closeButton, Form4); },
                [] {
                    Xdotool({"click", "1"});
                });
        if (closes) {
            scenario.Then(
                "About window closed", [] { return !Form4->InModalLoop(); }, [] {});
        } else {
            scenario.Then(
                "Escape seen", [&] { return log.Seen(QEvent::KeyRelease, Qt::Key_Escape); },
                [&] {
                    escapeSeen = true;
                    openAfterEscape = Form4->InModalLoop() && Form4->isVisible();
                    Form4->BitBtn1->click();
                });
        }
        if (opener != Form1)
            scenario.Then(
                "About closed, the mode going on",
                [opener] {
                    return !Form4->isVisible() && opener->isVisible() && opener->InModalLoop();
                },
                [] {});
        LeaveMode(opener, scenario);
        QCOMPARE(scenario.Run(), QString());
        QVERIFY(!Form4->isVisible());
        QVERIFY(Form1->isVisible()); // back in toolbar mode
        if (!closes) {
            QVERIFY(escapeSeen);
            QVERIFY(openAfterEscape);
        }
    }

    // The link shows in the window-text colour and turns blue while the pointer is over it;
    // read back from the screen.
    void linkTurnsBlueUnderThePointer() {
        const QRgb blue = qRgb(0, 0, 255);
        const QRgb text = Form4->palette().color(QPalette::WindowText).rgb();
        int blueOver = 0, textOver = 0, blueAway = -1, textAway = 0;
        LinkLabel *link = Form4->spSkinLinkLabel1;
        auto linkPixels = [link] {
            return ScreenPixels(QRect(link->mapToGlobal(QPoint(0, 0)), link->size()));
        };
        Scenario scenario;
        OpenAbout(Form1, scenario);
        scenario.Then("About window shown", AboutSettled,
                      [&] { PointerTo(link->mapToGlobal(link->rect().center())); });
        scenario.Then(
            "link blue under the pointer",
            [&] { return link->Hovered() && CountPixels(linkPixels(), blue) > 0; },
            [&] {
                const QImage over = linkPixels();
                blueOver = CountPixels(over, blue);
                textOver = CountPixels(over, text);
                PointerTo(Form4->Label1->mapToGlobal(Form4->Label1->rect().center()));
            });
        scenario.Then(
            "link back to text colour",
            [&] { return !link->Hovered() && CountPixels(linkPixels(), blue) == 0; },
            [&] {
                const QImage away = linkPixels();
                blueAway = CountPixels(away, blue);
                textAway = CountPixels(away, text);
                Form4->BitBtn1->click();
            });
        QCOMPARE(scenario.Run(), QString());
        // Letters and underline: at least as many pixels as half a row of the label.
        QVERIFY2(blueOver >= link->width() / 2, qPrintable(QString::number(blueOver)));
        QCOMPARE(textOver, 0);
        QCOMPARE(blueAway, 0);
        QVERIFY2(textAway >= link->width() / 2, qPrintable(QString::number(textAway)));
    }

    // A left click hands the address to the desktop's URL handler once and the window stays;
    // other buttons open nothing.
    void linkClickOpensTheAddress_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("opens");
        QTest::newRow("left") << 1 << 1;
        QTest::newRow("middle") << 2 << 0;
        QTest::newRow("right") << 3 << 0;
    }
    void linkClickOpensTheAddress() {
        QFETCH(int, button);
        QFETCH(int, opens);
        FakeBrowser browser;
        QDesktopServices::setUrlHandler("https", &browser, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });
        EventLog log;
        LinkLabel *link = Form4->spSkinLinkLabel1;
        bool stillOpen = false;
        Scenario scenario;
        OpenAbout(Form1, scenario);
        scenario.Then("About window shown", AboutSettled, [&] {
            log.Clear();
            PointerTo(link->mapToGlobal(link->rect().center()));
        });
        // Clicked once the window has seen the pointer come over the link.
        scenario.Then(
            "link hovered", [&] { return link->Hovered(); },
            [&] {
                Xdotool({"click", QString::number(button)});
            });
        scenario.Then(
            "button release seen", [&] { return log.Seen(QEvent::MouseButtonRelease); },
            [&] {
                stillOpen = Form4->InModalLoop() && Form4->isVisible();
                Form4->BitBtn1->click();
            });
        QCOMPARE(scenario.Run(), QString());
        QVERIFY(stillOpen);
        QCOMPARE(browser.opened.size(), opens);
        if (opens) {
            const QUrl address = browser.opened.first();
            QCOMPARE(address, link->url());
            QCOMPARE(address.scheme(), QStringLiteral("https"));
            // The caption names the site, then the same address, with no spaces.
            QVERIFY(link->text().endsWith("网站" + address.toString()));
            QVERIFY(!link->text().contains(' '));
        }
    }

    // Enlarged, the window shows the background picture at its natural size from the top
    // left, up to 303 x 236, and the button face beyond; the controls stay where they were.
    void enlargedShowsThePictureThenTheButtonFace() {
        QFile file(":/pictures/about_background.jpg");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QImage picture = DecodeJpeg(file.readAll());
        QCOMPARE(picture.size(), QSize(303, 236));
        const QRgb face = Form4->palette().color(QPalette::Button).rgb();
        QCOMPARE(Form4->palette().color(QPalette::Window).rgb(), face);
        QImage client;
        QRect okBefore, linkBefore, okAfter, linkAfter;
        Scenario scenario;
        OpenAbout(Form1, scenario);
        // The link takes the size of its text as the window shows.
        scenario.Then("About window shown", AboutSettled, [&] {
            okBefore = Form4->BitBtn1->geometry();
            linkBefore = Form4->spSkinLinkLabel1->geometry();
            Form4->resize(360, 300);
        });
        scenario.Then(
            "About window enlarged",
            [] {
                return Form4->size() == QSize(360, 300) && Form4->Image2->size() == QSize(360, 300);
            },
            [] {});
        scenario.Then(
            "enlarged window painted on the screen",
            [&] {
                client = ShownClient(Form4);
                return !client.isNull();
            },
            [&] {
                okAfter = Form4->BitBtn1->geometry();
                linkAfter = Form4->spSkinLinkLabel1->geometry();
                Form4->BitBtn1->click();
            });
        QCOMPARE(scenario.Run(), QString());
        QCOMPARE(okAfter, okBefore);
        QCOMPARE(linkAfter, linkBefore);
        // Places no control covers: inside the picture, along its right and bottom edges, and
        // beyond them.
        for (const QPoint p : {QPoint(280, 100), QPoint(200, 120), QPoint(302, 235),
                               QPoint(10, 235), QPoint(302, 40), QPoint(150, 180)})
            QCOMPARE(client.pixel(p) & 0xffffff, picture.pixel(p) & 0xffffff);
        for (const QPoint p : {QPoint(303, 0), QPoint(303, 235), QPoint(0, 236), QPoint(302, 236),
                               QPoint(359, 299), QPoint(330, 120)})
            QCOMPARE(client.pixel(p) & 0xffffff, face & 0xffffff);
    }

    // The divider's two bevels, the title's opaque box and the check mark on OK, as they show.
    void looksAsDesigned() {
        QImage client;
        Scenario scenario;
        OpenAbout(Form1, scenario);
        scenario.Then(
            "About window painted on the screen",
            [&] { return AboutSettled() && !(client = ShownClient(Form4)).isNull(); },
            [] { Form4->BitBtn1->click(); });
        QCOMPARE(scenario.Run(), QString());
        const QPalette palette = Form4->palette();
        const QRgb light = palette.color(QPalette::Light).rgb() & 0xffffff;
        const QRgb dark = palette.color(QPalette::Dark).rgb() & 0xffffff;
        const QRgb face = palette.color(QPalette::Button).rgb() & 0xffffff;
        const QRect divider = Form4->Panel1->geometry();
        QCOMPARE(divider, QRect(0, 29, 234, 4));
        const int x = divider.center().x();
        QCOMPARE(client.pixel(x, 29) & 0xffffff, light);
        QCOMPARE(client.pixel(x, 30) & 0xffffff, dark);
        QCOMPARE(client.pixel(x, 31) & 0xffffff, light);
        QCOMPARE(client.pixel(x, 32) & 0xffffff, dark);
        QCOMPARE(CountPixels(client.copy(divider), qRgb(255, 255, 0)), 0);
        // The title's box: the button face at its corners, over the blue picture.
        const QRect title = Form4->Label1->geometry();
        QCOMPARE(title.topLeft(), QPoint(64, 56));
        QVERIFY(CountPixels(client.copy(title.left(), title.top(), title.width(), 1), face) >=
                title.width() * 3 / 4);
        QVERIFY(client.pixel(title.left() - 1, title.top()) != client.pixel(title.topLeft()));
        // The icon and the link let the picture show around them: the icon's corner and the
        // link's top row, above the letters.
        QFile file(":/pictures/about_background.jpg");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QImage picture = DecodeJpeg(file.readAll());
        QCOMPARE(Form4->Image1->geometry(), QRect(8, 0, 36, 34));
        QCOMPARE(client.pixel(8, 0), picture.pixel(8, 0));
        QCOMPARE(client.pixel(43, 33), picture.pixel(43, 33));
        QVERIFY(client.copy(8, 0, 32, 32) != picture.copy(8, 0, 32, 32));
        const QRect link = Form4->spSkinLinkLabel1->geometry();
        QCOMPARE(link.topLeft(), QPoint(16, 152));
        QCOMPARE(client.copy(link.left(), link.top(), link.width(), 1),
                 picture.copy(link.left(), link.top(), link.width(), 1));
        // A green mark left of the caption.
        const QRect ok = Form4->BitBtn1->geometry();
        int green = 0;
        for (int py = ok.top(); py <= ok.bottom(); ++py)
            for (int px = ok.left(); px < ok.center().x(); ++px) {
                const QColor c = client.pixelColor(px, py);
                green += c.green() > c.red() + 60 && c.green() > c.blue() + 60;
            }
        QVERIFY2(green >= 10, qPrintable(QString::number(green)));
    }

    // The program itself, opened from its toolbar on a server of its own: 248 x 255 with the
    // window manager's frame, the design's 240 x 217 client area without one, centred either
    // way; Enter closes it and the program goes on.
    void programOpensItAtTheDesignSize_data() {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("openbox") << true;
        QTest::newRow("no window manager") << false;
    }
    void programOpensItAtTheDesignSize() {
        QFETCH(bool, windowManager);
        XServer::Options options;
        options.windowManager = windowManager;
        XServer server(options);
        QVERIFY(server.Ok());
        Program program(server);
        QVERIFY(program.Started());
        QVERIFY(!program.WaitForWindows().isEmpty());

        // The About button where the toolbar window puts it on that screen: the strip keeps its
        // distance to the right edge.
        const QPoint about = ControlCentre(options.width, "SpeedButton2");
        server.Click(about.x(), about.y());
        const QStringList ids = server.WaitForWindow("^关于");
        QCOMPARE(ids.size(), 1);
        // Its title bar says "关于" and nothing more: no program name appended.
        QCOMPARE(server.Run("xdotool", {"getwindowname", ids.first()}).trimmed(),
                 QString::fromUtf8("关于"));

        const QString info = server.Run("xwininfo", {"-id", ids.first()});
        auto field = [&](const QString &name) {
            const QRegularExpression re(name + R"(:\s*(-?\d+))");
            return re.match(info).captured(1).toInt();
        };
        const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                           field("Width"), field("Height"));
        QRect outer = client;
        if (windowManager) {
            // left, right, top, bottom
            const QStringList extents =
                server.Run("xprop", {"-id", ids.first(), "_NET_FRAME_EXTENTS"})
                    .section('=', 1)
                    .split(',', Qt::SkipEmptyParts);
            QCOMPARE(extents.size(), 4);
            outer.adjust(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
                         extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
            QCOMPARE(outer.size(), QSize(248, 255));
        } else {
            QCOMPARE(client.size(), QSize(240, 217));
        }
        QCOMPARE(outer.topLeft(), QPoint((options.width - outer.width()) / 2,
                                         (options.height - outer.height()) / 2));

        server.Run("xdotool", {"key", "Return"});
        QVERIFY(QTest::qWaitFor(
            [&] {
                return server.Run("xdotool", {"search", "--onlyvisible", "--name", "^关于"})
                    .trimmed()
                    .isEmpty();
            },
            10000));
        QVERIFY(!program.WaitForWindows().isEmpty()); // the toolbar goes on
    }
};

DORVIK_TEST_MAIN(TestAbout)

#include "tst_about.moc"
