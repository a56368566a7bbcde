// A laptop with a projector in extended mode: the strip stays at the laptop's top right, writing
// mode and the whiteboard cover both monitors, strokes land under the pointer on either and run
// across the boundary, what no monitor shows stays black, the capture holds both monitors, and
// changes of the monitors (plugged in, unplugged, a lower resolution and back) lose nothing.
// On Xvfb's RandR monitors with openbox or xfwm4, and on real outputs of Xorg's dummy driver.
#include "platform/x11/reply.h"
#include "tests/e2e/wallpaper.h"
#include "tests/support/screen_compare.h"
#include "tests/support/strip_layout.h"
#include "tests/support/test_pictures.h"
#include "tests/support/xcb_connection.h"
#include "tests/support/xorg_dummy.h"
#include "tests/support/xserver.h"

#include <QFile>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr QRgb kRed = 0xff0000;
constexpr QRgb kLime = 0x00ff00;
constexpr QRgb kWhite = 0xffffff;
constexpr QRgb kBlack = 0x000000;
const QSize kRoot(3200, 1080);
const QSize kLaptop(1920, 1080);
const QSize kProjector(1280, 720);
// A small laptop screen beside a projector larger than it: the middle of both is on the projector.
const QSize kSmallLaptop(1366, 768);
const QSize kLargeProjector(1834, 1080);
// Qt's dialogs, by the titles Qt's Chinese translation gives them.
const QString kColourDialog = QStringLiteral("^选择颜色");
const QString kSaveDialog = QStringLiteral("^另存为");

enum class Side { Right, Left };
enum class Server { XvfbOpenbox, XvfbXfwm4, DummyOpenbox };

QString At(QPoint p) {
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// One run of the program on a laptop and a projector.
class Session {
public:
    Session(Server kind, Side side, bool projector = true, QSize laptopSize = ::kLaptop,
            QSize projectorSize = ::kProjector)
        : kind_(kind), kLaptop(laptopSize), kProjector(projectorSize) {
        laptop = QRect(side == Side::Right ? QPoint(0, 0) : QPoint(kProjector.width(), 0), kLaptop);
        this->projector =
            QRect(side == Side::Right ? QPoint(kLaptop.width(), 0) : QPoint(0, 0), kProjector);
        if (kind == Server::DummyOpenbox) {
            XorgDummy::Options options;
            options.first = kLaptop;
            options.virtualSize = kRoot;
            options.desktop = XServer::Desktop::Openbox;
            dummy_ = std::make_unique<XorgDummy>(options);
            if (!dummy_->Missing().isEmpty()) {
                skip = dummy_->Problem();
                return;
            }
            server = dummy_.get();
        } else {
            XServer::Options options;
            options.width = kRoot.width();
            options.height = kRoot.height();
            options.desktop = kind == Server::XvfbXfwm4 ? XServer::Desktop::Xfwm4Compositing
                                                        : XServer::Desktop::Openbox;
            xvfb_ = std::make_unique<XServer>(options);
            server = xvfb_.get();
        }
        if (projector)
            PlugIn(side);
        else if (kind != Server::DummyOpenbox)
            SetMonitors({Monitor("*LAPTOP", laptop)});
        backdrop = JpegCheckPicture(kRoot);
    }

    static QString Monitor(const QString &name, const QRect &r) {
        return QStringLiteral("%1 %2x%3+%4+%5")
            .arg(name)
            .arg(r.width())
            .arg(r.height())
            .arg(r.x())
            .arg(r.y());
    }
    bool SetMonitors(const QStringList &monitors) { return xvfb_->SetMonitors(monitors); }

    // The projector on at its side of the laptop; the laptop at its place for that side.
    bool PlugIn(Side side) {
        laptop.moveTopLeft(side == Side::Right ? QPoint(0, 0) : QPoint(kProjector.width(), 0));
        projector =
            QRect(side == Side::Right ? QPoint(laptop.right() + 1, 0) : QPoint(0, 0), kProjector);
        if (dummy_)
            return dummy_->SwitchOn("DUMMY1", kProjector,
                                    side == Side::Right ? XorgDummy::Side::RightOf
                                                        : XorgDummy::Side::LeftOf);
        return SetMonitors({Monitor("*LAPTOP", laptop), Monitor("PROJ", projector)});
    }
    // The laptop's screen alone gives way to the projector alone at (0, 0), the lid closed
    // ("second screen only"), or back, in one step; real outputs only.
    bool SecondScreenOnly(bool projectorOnly) {
        laptop = projectorOnly ? QRect() : QRect(QPoint(0, 0), kLaptop);
        projector = projectorOnly ? QRect(QPoint(0, 0), kProjector) : QRect();
        return projectorOnly ? dummy_->SwitchOver("DUMMY0", "DUMMY1", kProjector)
                             : dummy_->SwitchOver("DUMMY1", "DUMMY0", kLaptop);
    }
    QString Problem() const { return dummy_ ? dummy_->Problem() : QString(); }
    bool Unplug() {
        laptop.moveTopLeft(QPoint(0, 0));
        projector = QRect();
        if (dummy_)
            return dummy_->SwitchOff("DUMMY1");
        return SetMonitors({Monitor("*LAPTOP", laptop)});
    }

    bool Start() {
        if (!server->Ok())
            return false;
        // xfwm4's compositor stops compositing while an unmanaged window covers the whole
        // screen, and shows that window alone: the picture leaves the last row to the desktop,
        // which xfwm4 paints black.
        if (kind_ == Server::XvfbXfwm4) {
            QPainter(&backdrop).fillRect(0, kRoot.height() - 1, kRoot.width(), 1, Qt::black);
            wallpaper = std::make_unique<Wallpaper>(
                server->Display(), backdrop.copy(0, 0, kRoot.width(), kRoot.height() - 1));
        } else {
            wallpaper = std::make_unique<Wallpaper>(server->Display(), backdrop);
        }
        if (!wallpaper->Ok())
            return false;
        program = std::make_unique<Program>(*server);
        return program->Started() && StripUp();
    }

    // A control of the strip at the laptop's top right.
    QPoint Control(const QString &name) const {
        return laptop.topLeft() + ControlCentre(kLaptop.width(), name);
    }
    QRect Strip() const {
        return StripRect(kLaptop.width()).translated(laptop.topLeft()).adjusted(0, 0, 47, 2);
    }
    bool StripUp(int timeoutMs = 15000) const {
        const QPoint swatch =
            laptop.topLeft() + StripRect(kLaptop.width()).topLeft() + QPoint(12, 10);
        return QTest::qWaitFor([&] { return server->Pixel(swatch.x(), swatch.y()) == kRed; },
                               timeoutMs);
    }
    void Press(const QString &control) const {
        const QPoint at = Control(control);
        server->Click(at.x(), at.y());
    }
    bool WaitShown(const QString &key) const {
        return QTest::qWaitFor([&] { return !program->Shown(key).isEmpty(); }, 15000);
    }
    // A stroke with this button through the points.
    void Draw(const QList<QPoint> &points, int button = 1) const {
        const QString b = QString::number(button);
        server->Run("xdotool", {"mousemove", "--sync", QString::number(points[0].x()),
                                QString::number(points[0].y())});
        server->Run("xdotool", {"mousedown", b});
        for (const QPoint &p : points.mid(1))
            server->Run("xdotool",
                        {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
        server->Run("xdotool", {"mouseup", b});
    }
    // The backdrop as the monitors show it: black where no monitor is.
    QImage Expected() const {
        QImage expected(kRoot, QImage::Format_RGB32);
        expected.fill(Qt::black);
        QPainter painter(&expected);
        for (const QRect &r : {laptop, projector})
            painter.drawImage(r.topLeft(), backdrop, r);
        return expected;
    }
    QRect Void() const {
        return QRegion(QRect(QPoint(0, 0), kRoot))
            .subtracted(laptop)
            .subtracted(projector)
            .boundingRect();
    }

    Server kind_;
    const QSize kLaptop, kProjector;
    QString skip;
    QRect laptop, projector;
    QImage backdrop;
    XServer *server = nullptr;
    std::unique_ptr<Wallpaper> wallpaper;
    std::unique_ptr<Program> program;

private:
    std::unique_ptr<XServer> xvfb_;
    std::unique_ptr<XorgDummy> dummy_;
};

// One pixel of the screen, read at once (a whole screen takes long under the sanitizers).
QRgb ScreenPixel(const XcbConnection &x, QPoint at) {
    const Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(x.c,
                            xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.Root(), int16_t(at.x()),
                                          int16_t(at.y()), 1, 1, ~0u),
                            nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return 0xffffffff;
    const uint8_t *p = xcb_get_image_data(image.get());
    return qRgb(p[2], p[1], p[0]) & 0xffffff;
}

// A window that changes its colour (dark blues) every few milliseconds, so that a picture of it
// never settles, and counts the presses that reach it. Unmanaged, right above the wallpaper, under
// every other window; it keeps changing on a thread of its own, also while the test waits for a
// tool.
class Flicker {
public:
    Flicker(const QString &display, const QRect &area, xcb_window_t above) : x_(display) {
        if (!x_.Ok())
            return;
        id_ = xcb_generate_id(x_.c);
        const uint32_t values[] = {kFirst, 1, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(x_.c, XCB_COPY_FROM_PARENT, id_, x_.Root(), int16_t(area.x()),
                          int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        const uint32_t place[] = {above, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(x_.c, id_, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             place);
        xcb_map_window(x_.c, id_);
        xcb_flush(x_.c);
        changing_ = std::jthread([this](std::stop_token stop) {
            for (uint32_t shade = 0; !stop.stop_requested(); ++shade) {
                const uint32_t pixel = kFirst + (shade % kShades) * 2;
                xcb_change_window_attributes(x_.c, id_, XCB_CW_BACK_PIXEL, &pixel);
                xcb_clear_area(x_.c, 0, id_, 0, 0, 0, 0);
                xcb_flush(x_.c);
                while (xcb_generic_event_t *event = xcb_poll_for_event(x_.c)) {
                    if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS)
                        ++presses_;
                    std::free(event);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    bool Ok() const { return id_ != 0; }
    QRgb ScreenPixel(QPoint at) { return ::ScreenPixel(x_, at); }
    // Whether the screen shows one of its colours here.
    static bool Shows(QRgb pixel) { return pixel >= kFirst && pixel < kFirst + 2 * kShades; }
    int Presses() const { return presses_; }

private:
    static constexpr uint32_t kFirst = 0x000040, kShades = 64;
    XcbConnection x_;
    xcb_window_t id_ = 0;
    std::atomic<int> presses_ = 0;
    std::jthread changing_; // stopped and joined before the connection closes
};

#define START(s)                                                                                   \
    if (!(s).skip.isEmpty())                                                                       \
        QSKIP(qPrintable((s).skip));                                                               \
    QVERIFY((s).Start())

} // namespace

class TestProjector : public QObject {
    Q_OBJECT

private slots:
    void everyMonitor_data() {
        QTest::addColumn<Server>("kind");
        QTest::addColumn<Side>("side");
        QTest::addColumn<QSize>("laptopSize");
        QTest::addColumn<QSize>("projectorSize");
        QTest::newRow("openbox, projector right")
            << Server::XvfbOpenbox << Side::Right << kLaptop << kProjector;
        QTest::newRow("openbox, projector left")
            << Server::XvfbOpenbox << Side::Left << kLaptop << kProjector;
        QTest::newRow("openbox, larger projector right")
            << Server::XvfbOpenbox << Side::Right << kSmallLaptop << kLargeProjector;
        QTest::newRow("xfwm4 compositing, projector right")
            << Server::XvfbXfwm4 << Side::Right << kLaptop << kProjector;
        QTest::newRow("real outputs, projector left")
            << Server::DummyOpenbox << Side::Left << kLaptop << kProjector;
    }
    void everyMonitor() {
        QFETCH(Server, kind);
        QFETCH(Side, side);
        QFETCH(QSize, laptopSize);
        QFETCH(QSize, projectorSize);
        Session s(kind, side, true, laptopSize, projectorSize);
        START(s);
        XServer &x = *s.server;

        // Writing mode: each monitor frozen as it was, the gap black, the strip on the laptop.
        s.Press("SpeedButton3");
        QVERIFY(s.WaitShown("role:TForm2"));
        const QImage expected = s.Expected();
        QTRY_VERIFY2_WITH_TIMEOUT(
            Differences(x.Screen(), expected, {s.Strip()}) == 0,
            qPrintable(QString::number(Differences(x.Screen(), expected, {s.Strip()}))), 5000);
        QVERIFY(s.StripUp(1000));

        // A dialog opened from the strip comes up on the laptop, not over the middle of both.
        s.Press("LCP");
        QVERIFY(s.WaitShown(kColourDialog));
        const QString chooser = s.program->Shown(kColourDialog).first();
        const QStringList place =
            x.Run("xdotool", {"getwindowgeometry", "--shell", chooser}).split('\n');
        QRect shown;
        for (const QString &line : place) {
            const QString value = line.section('=', 1);
            if (line.startsWith("X="))
                shown.moveLeft(value.toInt());
            else if (line.startsWith("Y="))
                shown.moveTop(value.toInt());
            else if (line.startsWith("WIDTH="))
                shown.setWidth(value.toInt());
            else if (line.startsWith("HEIGHT="))
                shown.setHeight(value.toInt());
        }
        QVERIFY2(!shown.isEmpty() && s.laptop.contains(shown),
                 qPrintable(QStringLiteral("%1 %2x%3")
                                .arg(At(shown.topLeft()))
                                .arg(shown.width())
                                .arg(shown.height())));
        QVERIFY(x.Activate(chooser));
        x.Run("xdotool", {"key", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(s.program->Shown(kColourDialog).isEmpty(), 10000);

        // A stroke across the boundary is one line, under the pointer on both sides.
        const int boundary = side == Side::Right ? s.laptop.right() + 1 : s.projector.right() + 1;
        QList<QPoint> across;
        for (int dx = -120; dx <= 120; dx += 40)
            across << QPoint(boundary + dx, 300);
        s.Draw(across);
        for (int dx = -110; dx <= 110; dx += 5)
            QTRY_VERIFY2(x.Pixel(boundary + dx, 300) == kRed, qPrintable(At({boundary + dx, 300})));
        // The right button on the projector.
        const QPoint p = s.projector.topLeft();
        s.Draw({p + QPoint(100, 500), p + QPoint(200, 500), p + QPoint(300, 500)}, 3);
        QTRY_COMPARE(x.Pixel(p.x() + 200, 500), kLime);
        // From the projector into what no monitor shows: nothing lands there.
        const QRect gap = s.Void();
        const int down = gap.left() + 300;
        s.Draw({QPoint(down, 650), QPoint(down, 700), QPoint(down, 800), QPoint(down, 900)});
        QTRY_COMPARE(x.Pixel(down, 700), kRed);
        QCOMPARE(x.Pixel(down, 800), kBlack);
        QCOMPARE(x.Pixel(down, 900), kBlack);

        // The whiteboard: white on both, black between, strokes on the projector.
        s.Press("SpeedButton4");
        QVERIFY(s.WaitShown("role:TForm3"));
        QTRY_COMPARE(x.Pixel(s.laptop.center().x(), s.laptop.center().y()), kWhite);
        QTRY_COMPARE(x.Pixel(s.projector.center().x(), s.projector.center().y()), kWhite);
        QCOMPARE(x.Pixel(gap.center().x(), gap.center().y()), kBlack);
        QVERIFY(s.StripUp(1000));
        s.Draw({p + QPoint(100, 400), p + QPoint(300, 400)});
        QTRY_COMPARE(x.Pixel(p.x() + 200, 400), kRed);
        s.Press("SpeedButton5"); // clear: every monitor white again
        QTRY_COMPARE(x.Pixel(p.x() + 200, 400), kWhite);

        // Back to the toolbar, then a capture of both monitors.
        s.Press("SpeedButton4");
        QTRY_VERIFY_WITH_TIMEOUT(s.program->Shown("role:TForm3").isEmpty(), 10000);
        QVERIFY(s.StripUp());
        const QString file = x.Home() + "/both.jpg";
        s.Press("SpeedButton6");
        QVERIFY(s.WaitShown(kSaveDialog));
        QVERIFY(x.Activate(s.program->Shown(kSaveDialog).first()));
        x.Run("xdotool", {"type", "--delay", "5", file});
        x.Run("xdotool", {"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(QFile(file).size() > 0, 15000);
        QImage saved;
        QTRY_VERIFY(saved.load(file));
        QCOMPARE(saved.size(), kRoot);
        // Every 16-pixel block about as the monitors showed it (JPEG is lossy), the strip's
        // blocks left out.
        saved = saved.convertToFormat(QImage::Format_RGB32);
        int off = 0;
        for (int y = 0; y + 16 <= kRoot.height(); y += 16)
            for (int x0 = 0; x0 + 16 <= kRoot.width(); x0 += 16) {
                const QRect block(x0, y, 16, 16);
                if (block.intersects(s.Strip().adjusted(-16, -16, 16, 16)))
                    continue;
                long sum[2] = {0, 0};
                for (int yy = y; yy < y + 16; ++yy)
                    for (int xx = x0; xx < x0 + 16; ++xx) {
                        sum[0] += qGray(saved.pixel(xx, yy));
                        sum[1] += qGray(expected.pixel(xx, yy));
                    }
                if (std::abs(sum[0] - sum[1]) / 256 > 12)
                    ++off;
            }
        QVERIFY2(off == 0, qPrintable(QString::number(off) + " blocks differ"));

        s.Press("SpeedButton1");
        QCOMPARE(s.program->WaitForExit(), 0);
    }

    // A projector plugged in during writing mode: for the moment its picture is taken the
    // writing window leaves it to what lies beneath, here a window whose picture never settles
    // (so the moment lasts as long as the program waits for it). A stroke made on the projector
    // then reaches that window not at all and is drawn once the picture is in.
    void pressWhileNewMonitorIsRead() {
        Session s(Server::XvfbOpenbox, Side::Right, false);
        START(s);
        XServer &x = *s.server;
        const QRect projector(QPoint(kLaptop.width(), 0), kProjector);
        Flicker beneath(x.Display(), projector, s.wallpaper->Window());
        QVERIFY(beneath.Ok());
        const QPoint middle = projector.center();
        QTRY_VERIFY(Flicker::Shows(beneath.ScreenPixel(middle)));

        s.Press("SpeedButton3");
        QVERIFY(s.WaitShown("role:TForm2"));
        QVERIFY(s.PlugIn(Side::Right));
        // The writing window over the projector, black until the picture comes; then the
        // window beneath shows through while the picture is taken.
        QTRY_COMPARE(beneath.ScreenPixel(middle), kBlack);
        QTRY_VERIFY_WITH_TIMEOUT(Flicker::Shows(beneath.ScreenPixel(middle)), 5000);
        s.Draw({middle - QPoint(100, 0), middle, middle + QPoint(100, 0)});

        QTRY_COMPARE(x.Pixel(middle.x() + 50, middle.y()), kRed);
        QCOMPARE(x.Pixel(middle.x() - 50, middle.y()), kRed);
        QCOMPARE(beneath.Presses(), 0);

        s.Press("SpeedButton1");
        QCOMPARE(s.program->WaitForExit(), 0);
    }

    // The laptop's screen alone gives way to the projector alone in one step (the lid closed,
    // "second screen only"): in writing mode every monitor is new, black until its picture
    // comes. A stroke made on it meanwhile lands nowhere, and what was drawn on the laptop stays
    // in the record: back, the laptop's screen shows its stroke, which Ctrl+Z takes back.
    void everyMonitorNew() {
        Session s(Server::DummyOpenbox, Side::Right, false);
        START(s);
        XServer &x = *s.server;
        XcbConnection reader(x.Display());
        QVERIFY(reader.Ok());
        s.Press("SpeedButton3");
        QVERIFY(s.WaitShown("role:TForm2"));
        s.Draw({QPoint(200, 400), QPoint(300, 400), QPoint(400, 400)});
        QTRY_COMPARE(x.Pixel(300, 400), kRed);

        // The strip at the projector's top right tells that the window has followed; once the
        // projector shows black, a stroke across it at once and in one go comes before its
        // picture, which is taken a quarter of a second later. (Should it come later on a slow
        // run, it is drawn on the picture, and the second Ctrl+Z below is the laptop's.)
        const QPoint swatch = StripRect(kProjector.width()).topLeft() + QPoint(12, 10);
        const int y = 600;
        QVERIFY(ScreenPixel(reader, swatch) != kRed);
        QVERIFY2(s.SecondScreenOnly(true), qPrintable(s.Problem()));
        QVERIFY(QTest::qWaitFor([&] { return ScreenPixel(reader, swatch) == kRed; }, 5000));
        (void)QTest::qWaitFor([&] { return ScreenPixel(reader, QPoint(640, y)) == kBlack; }, 250);
        x.Run("xdotool",
              {"mousemove", "300", QString::number(y), "mousedown", "1", "mousemove", "640",
               QString::number(y), "mousemove", "980", QString::number(y), "mouseup", "1"});
        const QRgb beneath = s.backdrop.pixel(640, 100) & 0xffffff;
        QTRY_COMPARE(ScreenPixel(reader, QPoint(640, 100)), beneath);

        // Back, the laptop's screen shows its stroke; Ctrl+Z takes it back.
        QVERIFY2(s.SecondScreenOnly(false), qPrintable(s.Problem()));
        QVERIFY(s.StripUp(5000));
        QTRY_COMPARE(x.Pixel(300, 400), kRed);
        x.Run("xdotool", {"key", "ctrl+z", "ctrl+z"});
        QTRY_COMPARE(x.Pixel(300, 400), s.backdrop.pixel(300, 400) & 0xffffff);

        s.Press("SpeedButton1");
        QCOMPARE(s.program->WaitForExit(), 0);
    }

    // Changes of the monitors in writing mode and on the whiteboard: what was drawn stays with
    // its monitor, and a change undone shows every pixel as before.
    // The monitors change while the mode is off: the projector moves from the laptop's right to
    // its left, the box around both the same size as before. Shown again, the mode's window has
    // its strip at the laptop's top right, where the laptop is now.
    void shownAgainAfterTheMonitorsMoved_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("writing") << "writing";
        QTest::newRow("whiteboard") << "whiteboard";
    }
    void shownAgainAfterTheMonitorsMoved() {
        QFETCH(QString, mode);
        const QString window = mode == "writing" ? "role:TForm2" : "role:TForm3";
        // The toolbar's button into the mode, and the mode's button back, at the same place.
        const QString button = mode == "writing" ? "SpeedButton3" : "SpeedButton4";
        Session s(Server::XvfbOpenbox, Side::Right);
        START(s);
        s.Press(button);
        QVERIFY(s.WaitShown(window));
        QVERIFY(s.StripUp(5000));
        s.Press(button);
        QTRY_VERIFY_WITH_TIMEOUT(s.program->Shown(window).isEmpty(), 15000);

        QVERIFY(s.PlugIn(Side::Left));
        QVERIFY(s.StripUp(5000));
        s.Press(button);
        QVERIFY(s.WaitShown(window));
        QVERIFY2(s.StripUp(5000), "the strip is not at the laptop's top right");
        s.Press("SpeedButton1");
        QCOMPARE(s.program->WaitForExit(), 0);
    }

    void changes_data() {
        QTest::addColumn<Server>("kind");
        QTest::addColumn<QString>("mode");
        QTest::newRow("openbox, writing") << Server::XvfbOpenbox << "writing";
        QTest::newRow("openbox, whiteboard") << Server::XvfbOpenbox << "whiteboard";
        QTest::newRow("real outputs, writing") << Server::DummyOpenbox << "writing";
    }
    void changes() {
        QFETCH(Server, kind);
        QFETCH(QString, mode);
        const bool writing = mode == "writing";
        Session s(kind, Side::Right, false);
        START(s);
        XServer &x = *s.server;
        s.Press(writing ? "SpeedButton3" : "SpeedButton4");
        QVERIFY(s.WaitShown(writing ? "role:TForm2" : "role:TForm3"));
        s.Draw({QPoint(200, 400), QPoint(300, 400), QPoint(400, 400)});
        QTRY_COMPARE(x.Pixel(300, 400), kRed);

        // The projector plugged in at the left moves the laptop, its picture and its stroke.
        QVERIFY(s.PlugIn(Side::Left));
        QVERIFY(s.StripUp(5000));
        QTRY_COMPARE(x.Pixel(s.laptop.left() + 300, 400), kRed);
        QCOMPARE(x.Pixel(s.laptop.left() + 300, 420),
                 writing ? s.backdrop.pixel(300, 420) & 0xffffff : kWhite);
        // The projector shows what lies on it: the backdrop, or white board.
        const QPoint onProjector = s.projector.center();
        QTRY_COMPARE(x.Pixel(onProjector.x(), onProjector.y()),
                     writing ? s.backdrop.pixel(onProjector) & 0xffffff : kWhite);
        s.Draw(
            {s.projector.topLeft() + QPoint(100, 200), s.projector.topLeft() + QPoint(300, 200)});
        QTRY_COMPARE(x.Pixel(s.projector.left() + 200, 200), kRed);

        // Ctrl+Z takes back the projector's stroke, then the laptop's from before the projector
        // came, at its new place; Ctrl+Shift+Z puts both back.
        const QPoint onLaptop(s.laptop.left() + 300, 400),
            onProjectorStroke(s.projector.left() + 200, 200);
        const QRgb laptopBeneath = writing ? s.backdrop.pixel(300, 400) & 0xffffff : kWhite;
        const QRgb projectorBeneath =
            writing ? s.backdrop.pixel(onProjectorStroke) & 0xffffff : kWhite;
        x.Run("xdotool", {"key", "ctrl+z"});
        QTRY_COMPARE(x.Pixel(onProjectorStroke.x(), onProjectorStroke.y()), projectorBeneath);
        QCOMPARE(x.Pixel(onLaptop.x(), onLaptop.y()), kRed);
        x.Run("xdotool", {"key", "ctrl+z"});
        QTRY_COMPARE(x.Pixel(onLaptop.x(), onLaptop.y()), laptopBeneath);
        x.Run("xdotool", {"key", "ctrl+shift+z", "ctrl+shift+z"});
        QTRY_COMPARE(x.Pixel(onProjectorStroke.x(), onProjectorStroke.y()), kRed);
        QTRY_COMPARE(x.Pixel(onLaptop.x(), onLaptop.y()), kRed);
        const QImage both = x.Screen();

        // Unplugged: the laptop goes back to the left edge with its stroke; plugged back in,
        // the projector shows its stroke again, and every pixel is as it was.
        QVERIFY(s.Unplug());
        QVERIFY(s.StripUp(5000));
        QTRY_COMPARE(x.Pixel(300, 400), kRed);
        QVERIFY(s.PlugIn(Side::Left));
        QVERIFY(s.StripUp(5000));
        QTRY_VERIFY2(Differences(x.Screen(), both, {}) == 0,
                     qPrintable(QString::number(Differences(x.Screen(), both, {}))));

        // Mirrored at a lower resolution, then back: every pixel as it was again.
        if (kind != Server::DummyOpenbox) {
            QVERIFY(s.SetMonitors({Session::Monitor("*LAPTOP", QRect(0, 0, 1024, 768)),
                                   Session::Monitor("PROJ", QRect(0, 0, 1024, 768))}));
            const QPoint swatch = StripRect(1024).topLeft() + QPoint(12, 10);
            QTRY_COMPARE(x.Pixel(swatch.x(), swatch.y()), kRed);
            QVERIFY(s.PlugIn(Side::Left));
            QVERIFY(s.StripUp(5000));
            QTRY_VERIFY2(Differences(x.Screen(), both, {}) == 0,
                         qPrintable(QString::number(Differences(x.Screen(), both, {}))));
        }

        s.Press("SpeedButton1");
        QCOMPARE(s.program->WaitForExit(), 0);
    }
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    TestProjector test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_projector.moc"
