// Fingers and a pen on a touch screen, as presenters and teachers draw: the program on Xorg with
// a simulated ten-point touch screen and a pen with pressure (XorgInput), input sent as the
// devices send it, pixels read back from the screen.
#include "tests/support/screen_compare.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xorg_input.h"

#include <QTest>

namespace {

constexpr int kWidth = 1920;
const QRgb kRed = 0xff0000;  // the left colour
const QRgb kLime = 0x00ff00; // the right colour
const QRgb kWhite = 0xffffff;
const QString kColourDialog = QStringLiteral("^选择颜色");

// The program on its own Xorg with a touch screen and a pen, shown on the whiteboard or in
// writing mode.
struct Session {
    XorgInput server{XorgDummy::Options{.desktop = XServer::Desktop::Openbox}};
    std::unique_ptr<Program> program;

    bool Start(const QString &mode) {
        if (!server.Ok())
            return false;
        program = std::make_unique<Program>(server);
        if (!program->Started() || !WaitFor([&] { return Pixel(StripLeft() + 12, 11) == kRed; }))
            return false;
        // Writing mode shows the screen as it was: a white window to draw over, as on a slide.
        const bool writing = mode == "writing";
        Tap(writing ? "SpeedButton3" : "SpeedButton4");
        if (!WaitFor(
                [&] { return !program->Shown(writing ? "role:TForm2" : "role:TForm3").isEmpty(); }))
            return false;
        // Mapped is not yet painted: the whiteboard is white before a test reads the screen.
        return writing || WaitFor([&] { return Pixel(300, 600) == kWhite; });
    }
    static int StripLeft() { return StripRect(kWidth).left(); }
    QRgb Pixel(int x, int y) const { return server.Pixel(x, y) & 0xffffff; }
    QRgb Pixel(QPoint p) const { return Pixel(p.x(), p.y()); }
    static bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 15000) {
        return QTest::qWaitFor(condition, timeoutMs);
    }
    // The mouse clicks a strip control.
    void Tap(const QString &control) const {
        const QPoint at = ControlCentre(kWidth, control);
        server.Click(at.x(), at.y());
    }
    // A finger alone taps a strip control.
    bool FingerTap(int id, const QString &control) {
        return server.TouchDown(id, ControlCentre(kWidth, control)) && server.TouchUp(id);
    }
    // The colour of the left swatch as the strip shows it: what fingers draw in.
    QRgb Ink() const { return Pixel(ControlCentre(kWidth, "LCP")); }
    // Waits for the program to have handled everything sent so far: a mouse stroke on this row
    // at the right, where nothing else draws, shows in the left colour. Qt reads the pen's
    // proximity from the device's property when it handles the property's change, not from the
    // change itself: a pen that came in is near for the program only if the program got there
    // before the pen left.
    bool Sync(int y) const {
        const QString row = QString::number(y);
        server.Run("xdotool", {"mousemove", "--sync", "1500", row, "mousedown", "1", "mousemove",
                               "--sync", "1600", row, "mouseup", "1"});
        return WaitFor([&] { return Pixel(1550, y) == Ink(); }, 5000);
    }
    // The first of the program's windows that match (Program::Shown), once there is one.
    QString WaitShown(const QString &key) const {
        QString window;
        WaitFor([&] {
            const QStringList shown = program->Shown(key);
            window = shown.isEmpty() ? QString() : shown.first();
            return !window.isEmpty();
        });
        return window;
    }
    bool WaitGone(const QString &key) const {
        return WaitFor([&] { return program->Shown(key).isEmpty(); });
    }
    // Each point on the line from a to b, every `step` pixels (both ends in).
    static QList<QPoint> Line(QPoint a, QPoint b, int step = 10) {
        QList<QPoint> points;
        const int n = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())) / step;
        for (int i = 0; i <= n; ++i)
            points << a + (b - a) * i / std::max(n, 1);
        return points;
    }
};

#define START(s, mode)                                                                             \
    do {                                                                                           \
        if (!(s).server.Missing().isEmpty())                                                       \
            QSKIP(qPrintable((s).server.Problem()));                                               \
        QVERIFY2((s).Start(mode), qPrintable((s).server.Problem()));                               \
    } while (false)

} // namespace

class TestTouch : public QObject {
    Q_OBJECT

private slots:
    // Fingers moving at once each draw a line of their own, in the left colour, with nothing
    // between them.
    void fingersAtOnce_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("fingers");
        QTest::newRow("two fingers on the whiteboard") << "whiteboard" << 2;
        QTest::newRow("ten fingers on the whiteboard") << "whiteboard" << 10;
        QTest::newRow("ten fingers in writing mode") << "writing" << 10;
    }
    void fingersAtOnce() {
        QFETCH(QString, mode);
        QFETCH(int, fingers);
        Session s;
        START(s, mode);
        const QImage before = s.server.Screen();
        const auto column = [](int finger) { return 200 + 150 * finger; };
        for (int f = 0; f < fingers; ++f)
            QVERIFY2(s.server.TouchDown(f, {column(f), 300}), qPrintable(s.server.Problem()));
        for (int y = 310; y <= 500; y += 10)
            for (int f = 0; f < fingers; ++f)
                QVERIFY(s.server.TouchMove(f, {column(f), y}));
        for (int f = 0; f < fingers; ++f)
            QVERIFY(s.server.TouchUp(f));
        for (int f = 0; f < fingers; ++f)
            for (int y : {305, 400, 495})
                QVERIFY2(Session::WaitFor([&] { return s.Pixel(column(f), y) == kRed; }, 5000),
                         qPrintable(QString("finger %1 at y %2").arg(f).arg(y)));
        // Nothing between the fingers, nor from one's end to the next one's start.
        for (int f = 0; f + 1 < fingers; ++f)
            for (int y : {300, 400, 500}) {
                const QPoint between(column(f) + 75, y);
                QCOMPARE(s.Pixel(between), before.pixel(between) & 0xffffff);
            }
    }

    // A finger that lands while another is down starts its own stroke; one that lifts ends only
    // its own; one that lands again starts anew where it lands.
    void fingersComeAndGo() {
        Session s;
        START(s, "whiteboard");
        QVERIFY(s.server.TouchDown(1, {200, 300}));
        for (QPoint p : Session::Line({200, 300}, {400, 300}))
            QVERIFY(s.server.TouchMove(1, p));
        QVERIFY(s.server.TouchDown(2, {200, 500}));
        for (QPoint p : Session::Line({200, 500}, {400, 500}))
            QVERIFY(s.server.TouchMove(2, p));
        QVERIFY(s.server.TouchUp(1));
        for (QPoint p : Session::Line({400, 500}, {400, 700}))
            QVERIFY(s.server.TouchMove(2, p));
        QVERIFY(s.server.TouchDown(1, {700, 300}));
        for (QPoint p : Session::Line({700, 300}, {900, 300}))
            QVERIFY(s.server.TouchMove(1, p));
        QVERIFY(s.server.TouchUp(1));
        QVERIFY(s.server.TouchUp(2));
        for (QPoint on : {QPoint(300, 300), QPoint(300, 500), QPoint(400, 600), QPoint(800, 300)})
            QVERIFY2(Session::WaitFor([&] { return s.Pixel(on) == kRed; }, 5000),
                     qPrintable(QString("%1,%2").arg(on.x()).arg(on.y())));
        for (QPoint off : {QPoint(550, 300), QPoint(300, 400), QPoint(550, 500), QPoint(550, 400)})
            QCOMPARE(s.Pixel(off), kWhite);
    }

    // A touch on the strip works it as a tap, alone or while another finger draws, and never
    // draws.
    void tapsOnTheStrip() {
        Session s;
        START(s, "whiteboard");
        QVERIFY(s.server.TouchDown(1, {200, 300}));
        for (QPoint p : Session::Line({200, 300}, {400, 300}))
            QVERIFY(s.server.TouchMove(1, p));
        QVERIFY(Session::WaitFor([&] { return s.Pixel(300, 300) == kRed; }, 5000));
        // The clear button, tapped by a second finger: the board is white again, and the first
        // finger draws on.
        const QPoint clear = ControlCentre(kWidth, "SpeedButton5");
        QVERIFY(s.server.TouchDown(2, clear));
        QVERIFY(s.server.TouchUp(2));
        QVERIFY(Session::WaitFor([&] { return s.Pixel(300, 300) == kWhite; }, 5000));
        for (QPoint p : Session::Line({400, 300}, {400, 500}))
            QVERIFY(s.server.TouchMove(1, p));
        QVERIFY(s.server.TouchUp(1));
        QVERIFY(Session::WaitFor([&] { return s.Pixel(400, 450) == kRed; }, 5000));
        // One finger alone taps the button with the leave picture: back to the toolbar.
        const QPoint leave = ControlCentre(kWidth, "SpeedButton4");
        QVERIFY(s.server.TouchDown(3, leave));
        QVERIFY(s.server.TouchUp(3));
        QVERIFY(Session::WaitFor([&] { return s.program->Shown("role:TForm3").isEmpty(); }));
        QVERIFY(!s.program->Shown("role:TForm1").isEmpty());
    }

    // The pen's tip draws in the left colour, with its first side button in the right colour;
    // hovering never draws, whatever button is held.
    void pen_data() {
        QTest::addColumn<QList<int>>("buttons"); // side buttons held
        QTest::addColumn<bool>("tip");
        QTest::addColumn<QRgb>("ink"); // 0: none
        QTest::newRow("tip") << QList<int>{} << true << kRed;
        QTest::newRow("tip and the first side button") << QList<int>{3} << true << kLime;
        QTest::newRow("tip and the other side button") << QList<int>{2} << true << kRed;
        QTest::newRow("hovering") << QList<int>{} << false << QRgb(0);
        QTest::newRow("hovering with the first side button") << QList<int>{3} << false << QRgb(0);
        QTest::newRow("hovering with the other side button") << QList<int>{2} << false << QRgb(0);
    }
    void pen() {
        QFETCH(QList<int>, buttons);
        QFETCH(bool, tip);
        QFETCH(QRgb, ink);
        Session s;
        START(s, "whiteboard");
        QVERIFY(s.server.PenIn({200, 400}));
        for (int b : buttons)
            QVERIFY(s.server.PenButton(b, true));
        if (tip)
            QVERIFY(s.server.PenTip(true, 1.0));
        for (QPoint p : Session::Line({200, 400}, {600, 400}))
            QVERIFY(s.server.PenMove(p, tip ? 1.0 : 0.0));
        if (tip)
            QVERIFY(s.server.PenTip(false));
        for (int b : buttons)
            QVERIFY(s.server.PenButton(b, false));
        QVERIFY(s.server.PenOut());
        // Something the program surely drew after the pen: a mouse stroke far from it.
        s.server.Run("xdotool", {"mousemove", "--sync", "200", "800", "mousedown", "1", "mousemove",
                                 "--sync", "400", "800", "mouseup", "1"});
        QVERIFY(Session::WaitFor([&] { return s.Pixel(300, 800) == kRed; }, 5000));
        // The pen's line lands within a pixel or two of where it was sent.
        int inked = 0;
        for (int x = 250; x <= 550; x += 50)
            for (int dy = -2; dy <= 2; ++dy)
                inked += s.Pixel(x, 400 + dy) != kWhite && (!ink || s.Pixel(x, 400 + dy) == ink);
        if (ink)
            QVERIFY2(inked >= 7, qPrintable(QString::number(inked)));
        else
            QCOMPARE(inked, 0);
    }

    // The width follows the pressure: the strip's width times the pressure, rounded, never
    // under one pixel.
    void pressure_data() {
        QTest::addColumn<double>("pressure");
        QTest::addColumn<int>("rows");
        QTest::newRow("full") << 1.0 << 15;
        QTest::newRow("a third") << 0.34 << 5;
        QTest::newRow("the lightest touch") << 0.02 << 1;
    }
    void pressure() {
        QFETCH(double, pressure);
        QFETCH(int, rows);
        Session s;
        START(s, "whiteboard");
        // Width 15, by the spinner's upper arrow; the server hands the program the clicks
        // before the pen's events.
        const QRect spinner = ControlRect(kWidth, "UpDown1");
        for (int i = 0; i < 12; ++i)
            s.server.Click(spinner.center().x(), spinner.top() + 4);
        QVERIFY(s.server.PenIn({200, 400}));
        QVERIFY(s.server.PenTip(true, pressure));
        for (QPoint p : Session::Line({200, 400}, {600, 400}))
            QVERIFY(s.server.PenMove(p, pressure));
        QVERIFY(s.server.PenTip(false));
        QVERIFY(s.server.PenOut());
        QVERIFY(Session::WaitFor([&] { return s.Pixel(400, 400) == kRed; }, 5000));
        const QImage screen = s.server.Screen();
        for (int x : {300, 400, 500})
            QCOMPARE(RowsOf(screen, x, 400, kRed | 0xff000000), rows);
    }

    // A finger (or a hand resting beside the pen) is down on the board while another taps a
    // strip control whose click runs a loop of its own: the colour dialog, or the whiteboard over
    // writing mode. The resting finger lifts while the loop runs, which cancels the touch on the
    // window beneath; the loop ends. The program lives on, keeps what the finger drew, and its
    // strip works by touch afterwards.
    void tapThatRunsALoop_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("palm");   // a hand resting beside the pen instead of a finger
        QTest::addColumn<QString>("end"); // the key that ends the loop, or the control tapped
        for (bool palm : {false, true}) {
            const char *rest = palm ? "a hand resting" : "a finger drawing";
            for (const char *key : {"Escape", "Return"})
                QTest::addRow("left swatch, %s, %s", rest, key) << "LCP" << palm << key;
            QTest::addRow("whiteboard button, %s, Escape", rest)
                << "SpeedButton4" << palm << "Escape";
            QTest::addRow("whiteboard button, %s, pencil", rest)
                << "SpeedButton4" << palm << "SpeedButton3";
        }
    }
    void tapThatRunsALoop() {
        QFETCH(QString, control);
        QFETCH(bool, palm);
        QFETCH(QString, end);
        const bool swatch = control == "LCP";
        Session s;
        START(s, swatch ? "whiteboard" : "writing");
        const QRgb desktop = s.Pixel(1550, 1000);
        if (palm)
            QVERIFY(s.server.PenIn({1000, 700}));
        QVERIFY(s.Sync(1000));
        QVERIFY(s.server.TouchDown(1, {300, 400}));
        for (QPoint p : Session::Line({300, 400}, {500, 400}))
            QVERIFY(s.server.TouchMove(1, p));
        if (!palm)
            QVERIFY(Session::WaitFor([&] { return s.Pixel(480, 400) == kRed; }, 5000));
        QVERIFY(s.server.TouchDown(2, ControlCentre(kWidth, control)));
        QVERIFY(s.server.TouchUp(2));
        const QString loop = s.WaitShown(swatch ? kColourDialog : "role:TForm3");
        QVERIFY(!loop.isEmpty());
        // The resting finger lifts while the loop runs.
        QVERIFY(s.server.TouchUp(1));
        if (palm)
            QVERIFY(s.server.PenOut());
        if (end.startsWith("SpeedButton")) {
            QVERIFY(Session::WaitFor([&] { return s.Pixel(300, 600) == kWhite; }));
            QVERIFY(s.FingerTap(3, end));
        } else {
            QVERIFY(s.server.Activate(loop));
            s.server.Run("xdotool", {"key", end});
        }
        QVERIFY(s.WaitGone(swatch ? kColourDialog : "role:TForm3"));
        // Where the loop ended: the whiteboard still, the toolbar (Escape from the whiteboard), or
        // writing mode shown anew (the pencil), over the desktop without the mouse's stroke.
        const auto ended = [&] {
            if (swatch)
                return !s.program->Shown("role:TForm3").isEmpty();
            if (end == "Escape")
                return !s.program->Shown("role:TForm1").isEmpty() &&
                       s.program->Shown("role:TForm2").isEmpty();
            return !s.program->Shown("role:TForm2").isEmpty() && s.Pixel(1550, 1000) == desktop;
        };
        QVERIFY2(Session::WaitFor(ended), qPrintable(s.program->Output()));
        if (swatch) {
            // What the finger drew stays; a hand drew nothing.
            for (int x = 320; x <= 480; x += 40)
                QCOMPARE(s.Pixel(x, 400), palm ? kWhite : kRed);
        } else {
            // The strip's whiteboard button, tapped by a finger alone.
            QVERIFY(s.FingerTap(4, "SpeedButton4"));
            QVERIFY(!s.WaitShown("role:TForm3").isEmpty());
            QVERIFY(Session::WaitFor([&] { return s.Pixel(300, 600) == kWhite; }));
        }
        // On the whiteboard: a finger draws while another taps the clear button, then draws on.
        const QRgb ink = s.Ink();
        QVERIFY(s.server.TouchDown(5, {300, 700}));
        for (QPoint p : Session::Line({300, 700}, {500, 700}))
            QVERIFY(s.server.TouchMove(5, p));
        QVERIFY(Session::WaitFor([&] { return s.Pixel(400, 700) == ink; }, 5000));
        QVERIFY(s.FingerTap(6, "SpeedButton5"));
        QVERIFY(Session::WaitFor([&] { return s.Pixel(400, 700) == kWhite; }, 5000));
        QCOMPARE(s.Pixel(400, 400), kWhite);
        for (QPoint p : Session::Line({500, 700}, {500, 850}))
            QVERIFY(s.server.TouchMove(5, p));
        QVERIFY(s.server.TouchUp(5));
        QVERIFY(Session::WaitFor([&] { return s.Pixel(500, 800) == ink; }, 5000));
        // A finger alone opens the colour dialog, which comes and goes as ever.
        QVERIFY(s.FingerTap(7, "LCP"));
        const QString dialog = s.WaitShown(kColourDialog);
        QVERIFY(!dialog.isEmpty());
        QVERIFY(s.server.Activate(dialog));
        s.server.Run("xdotool", {"key", "Escape"});
        QVERIFY(s.WaitGone(kColourDialog));
        QVERIFY(!s.program->Shown("role:TForm3").isEmpty());
    }

    // While the pen is near the screen, a hand resting on it draws nothing; once the pen has
    // gone, fingers draw again.
    void palmBesideThePen() {
        Session s;
        START(s, "whiteboard");
        QVERIFY(s.server.PenIn({1000, 600}));
        // A hand goes down once the program has heard of the pen.
        QVERIFY(s.Sync(1000));
        QVERIFY(s.server.TouchDown(1, {200, 300}));
        for (QPoint p : Session::Line({200, 300}, {400, 300}))
            QVERIFY(s.server.TouchMove(1, p));
        QVERIFY(s.server.TouchUp(1));
        QVERIFY(s.server.PenOut());
        QVERIFY(s.server.TouchDown(2, {200, 500}));
        for (QPoint p : Session::Line({200, 500}, {400, 500}))
            QVERIFY(s.server.TouchMove(2, p));
        QVERIFY(s.server.TouchUp(2));
        QVERIFY(Session::WaitFor([&] { return s.Pixel(300, 500) == kRed; }, 5000));
        for (int x = 200; x <= 400; x += 20)
            QCOMPARE(s.Pixel(x, 300), kWhite);
    }
};

QTEST_GUILESS_MAIN(TestTouch)
#include "tst_touch.moc"
