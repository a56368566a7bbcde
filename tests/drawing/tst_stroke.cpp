// The stroke rule on the real drawing windows: mouse events go through Qt's whole input path
// (the window under the pointer, the child under the pointer, the implicit grab of a held
// button), and the checks read the pixels of the window's surface and of the screen.
#define QTEST_QPA_MOUSE_HANDLING
#include "tests/support/program_windows.h"
#include "tests/support/screen_compare.h"
#include "tests/support/strip_layout.h"
#include "toolkit/updown.h"

#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QToolTip>

namespace {

struct Step {
    enum Kind { Move, Press, Release, Width, BoxText, Show } kind;
    QPoint at;
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers;
    int number = 0;
    QString text;
};
using Steps = QList<Step>;

struct Probe {
    QPoint at;
    QColor colour;
};
using Probes = QList<Probe>;

struct Thickness {
    QPoint at;
    int rows;
};
using Thicknesses = QList<Thickness>;

Step Make(Step::Kind kind, QPoint at = {}, Qt::MouseButton button = Qt::NoButton,
          Qt::KeyboardModifiers modifiers = {}) {
    Step step{kind, at, button, modifiers, 0, {}};
    return step;
}
Step Move(int x, int y, Qt::KeyboardModifiers modifiers = {}) {
    return Make(Step::Move, {x, y}, Qt::NoButton, modifiers);
}
Step Press(Qt::MouseButton button, int x, int y, Qt::KeyboardModifiers modifiers = {}) {
    return Make(Step::Press, {x, y}, button, modifiers);
}
Step Press(Qt::MouseButton button, QPoint at) {
    return Make(Step::Press, at, button);
}
Step Release(Qt::MouseButton button, int x, int y) {
    return Make(Step::Release, {x, y}, button);
}
// Sets the width with the strip's spinner.
Step Width(int width) {
    Step step = Make(Step::Width);
    step.number = width;
    return step;
}
// Puts a text into the width box without the spinner.
Step BoxText(const QString &text) {
    Step step = Make(Step::BoxText);
    step.text = text;
    return step;
}
// Hides both drawing windows and shows this one (2: writing, 3: whiteboard).
Step Show(int window) {
    Step step = Make(Step::Show);
    step.number = window;
    return step;
}

const QColor kRed(255, 0, 0);
const QColor kLime(0, 255, 0);
constexpr auto L = Qt::LeftButton;
constexpr auto R = Qt::RightButton;
constexpr auto M = Qt::MiddleButton;

DrawingWindow *Window(int number) {
    if (number == 2)
        return Form2;
    return Form3;
}

QPoint LastPoint(int window) {
    return window == 2 ? TForm2::LastPoint() : TForm3::LastPoint();
}

// Rows that differ from the picture before, counted straight up and down from a point: the
// width of a horizontal segment there.
int InkRows(const QImage &image, const QImage &before, QPoint at) {
    auto ink = [&](int y) {
        return y >= 0 && y < image.height() && image.pixel(at.x(), y) != before.pixel(at.x(), y);
    };
    if (!ink(at.y()))
        return 0;
    int rows = 1;
    for (int y = at.y() - 1; ink(y); --y)
        ++rows;
    for (int y = at.y() + 1; ink(y); ++y)
        ++rows;
    return rows;
}

// Notes when a window receives a button press.
struct PressWatch : QObject {
    explicit PressWatch(QWidget *window) : window(window) { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == window && event->type() == QEvent::MouseButtonPress)
            seen = true;
        return false;
    }
    QWidget *window;
    bool seen = false;
};

// Collects what a window repaints.
struct PaintWatch : QObject {
    explicit PaintWatch(QWidget *window) : window(window) { window->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == window && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QWidget *window;
    QRegion painted;
};

} // namespace

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Probes)
Q_DECLARE_METATYPE(Thicknesses)

class TestStroke : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramWindows> windows;
    QRect strip; // the strip panel, in the (full-screen) window's pixels
    int current = 3;

    QPoint OnStrip() const { return strip.topLeft() + QPoint(49, 10); } // the panel itself

    void Run(const Steps &steps, QImage &before) {
        for (const Step &step : steps) {
            QWindow *w = Window(current)->windowHandle();
            switch (step.kind) {
            case Step::Move:
                QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, step.modifiers, step.at);
                break;
            case Step::Press:
                QTest::mouseEvent(QTest::MousePress, w, step.button, step.modifiers, step.at);
                break;
            case Step::Release:
                QTest::mouseEvent(QTest::MouseRelease, w, step.button, {}, step.at);
                break;
            case Step::Width:
                Window(current)->Strip().SetWidth(step.number);
                break;
            case Step::BoxText:
                Window(current)->Strip().Box()->setText(step.text);
                break;
            case Step::Show:
                current = step.number;
                ProgramWindows::ShowOnly(Window(current));
                before = Window(current)->Surface().copy();
                break;
            }
        }
    }

private slots:
    void initTestCase() {
        windows = std::make_unique<ProgramWindows>();
        // Nothing may have moved a last point before the first case.
        QCOMPARE(TForm2::LastPoint(), QPoint(0, 0));
        QCOMPARE(TForm3::LastPoint(), QPoint(0, 0));
        QScreen *screen = QGuiApplication::primaryScreen();
        strip = StripRect(screen->geometry().width());
        // The real pointer rests over the strip, where it reaches no window's stroke handler.
        QCursor::setPos(OnStrip());
    }
    void cleanupTestCase() { windows.reset(); }
    void cleanup() {
        for (DrawingWindow *w :
             {static_cast<DrawingWindow *>(Form2), static_cast<DrawingWindow *>(Form3)}) {
            w->Hide();
            w->Strip().SetWidth(3);
        }
    }

    void rule_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Probes>("ink");
        QTest::addColumn<QList<QPoint>>("untouched");
        QTest::addColumn<Thicknesses>("thickness");
        QTest::addColumn<QPoint>("last");

        const int sl = strip.left();
        // The first stroke of the run: a right press on the strip captures nothing, so the first
        // move that reaches the window has the button held and draws from the top left corner.
        QTest::newRow("first segment from the corner")
            << Steps{Show(3), Press(R, OnStrip()), Move(400, 300), Release(R, 400, 300)}
            << Probes{{{200, 150}, kLime}, {{4, 3}, kLime}} << QList<QPoint>{} << Thicknesses{}
            << QPoint(400, 300);
        QTest::newRow("a move without a button only records")
            << Steps{Show(3),        Move(100, 400),      Move(200, 400), Press(L, 200, 400),
                     Move(300, 400), Release(L, 300, 400)}
            << Probes{{{250, 400}, kRed}} << QList<QPoint>{{150, 400}, {400, 300}}
            << Thicknesses{{{250, 400}, 3}} << QPoint(300, 400);
        QTest::newRow("press and release draw nothing")
            << Steps{Show(3),
                     Move(300, 300),
                     Press(L, 300, 300),
                     Release(L, 300, 300),
                     Press(R, 300, 300),
                     Release(R, 300, 300)}
            << Probes{} << QList<QPoint>{{300, 300}, {301, 300}, {300, 301}} << Thicknesses{}
            << QPoint(300, 300);
        QTest::newRow("left colour") << Steps{Show(3), Move(100, 500), Press(L, 100, 500),
                                              Move(300, 500), Release(L, 300, 500)}
                                     << Probes{{{200, 500}, kRed}} << QList<QPoint>{}
                                     << Thicknesses{{{200, 500}, 3}} << QPoint(300, 500);
        QTest::newRow("right colour") << Steps{Show(3), Move(100, 500), Press(R, 100, 500),
                                               Move(300, 500), Release(R, 300, 500)}
                                      << Probes{{{200, 500}, kLime}} << QList<QPoint>{}
                                      << Thicknesses{{{200, 500}, 3}} << QPoint(300, 500);
        QTest::newRow("both buttons take the left colour")
            << Steps{Show(3),        Move(100, 500),       Press(R, 100, 500), Press(L, 100, 500),
                     Move(300, 500), Release(R, 300, 500), Move(400, 500),     Release(L, 400, 500)}
            << Probes{{{200, 500}, kRed}, {{350, 500}, kRed}} << QList<QPoint>{} << Thicknesses{}
            << QPoint(400, 500);
        for (int width : {0, 1, 15}) {
            QTest::addRow("width %d", width)
                << Steps{Show(3),        Width(width),        Move(100, 600), Press(L, 100, 600),
                         Move(300, 600), Release(L, 300, 600)}
                << Probes{{{200, 600}, kRed}} << QList<QPoint>{}
                << Thicknesses{{{200, 600}, std::max(width, 1)}} << QPoint(300, 600);
        }
        QTest::newRow("width read on every move")
            << Steps{Show(3),        Width(1),
                     Move(100, 600), Press(L, 100, 600),
                     Move(300, 600), Width(15),
                     Move(500, 600), Width(0),
                     Move(700, 600), Release(L, 700, 600)}
            << Probes{} << QList<QPoint>{}
            << Thicknesses{{{200, 600}, 1}, {{400, 600}, 15}, {{600, 600}, 1}} << QPoint(700, 600);
        QTest::newRow("width read from the box")
            << Steps{Show(3),
                     Width(3),
                     BoxText("12"),
                     Move(100, 600),
                     Press(L, 100, 600),
                     Move(300, 600),
                     Release(L, 300, 600)}
            << Probes{} << QList<QPoint>{} << Thicknesses{{{200, 600}, 12}} << QPoint(300, 600);
        const auto all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        QTest::newRow("shift, ctrl and alt change nothing")
            << Steps{Show(3),
                     Move(100, 700, all),
                     Press(L, 100, 700, all),
                     Move(300, 700, all),
                     Release(L, 300, 700),
                     Move(100, 800, Qt::ShiftModifier),
                     Press(R, 100, 800, Qt::ControlModifier),
                     Move(300, 800, Qt::AltModifier),
                     Release(R, 300, 800)}
            << Probes{{{200, 700}, kRed}, {{200, 800}, kLime}} << QList<QPoint>{}
            << Thicknesses{{{200, 700}, 3}, {{200, 800}, 3}} << QPoint(300, 800);
        QTest::newRow("middle button draws nothing, the last point follows")
            << Steps{Show(3),        Move(100, 700),       Press(M, 100, 700),
                     Move(300, 700), Release(M, 300, 700), Press(R, 300, 700),
                     Move(300, 900), Release(R, 300, 900)}
            << Probes{{{300, 800}, kLime}} << QList<QPoint>{{200, 700}, {200, 800}} << Thicknesses{}
            << QPoint(300, 900);
        // A sharp turn at width 15: the ends are round, so the outside of the corner is filled
        // and square corners are not.
        QTest::newRow("round ends join the segments")
            << Steps{Show(3),        Width(15),      Move(400, 600),      Press(L, 400, 600),
                     Move(500, 600), Move(400, 650), Release(L, 400, 650)}
            << Probes{{{505, 600}, kRed}, {{500, 606}, kRed}, {{450, 600}, kRed}}
            << QList<QPoint>{{507, 593}, {507, 607}} << Thicknesses{} << QPoint(400, 650);
        // Over the strip a right stroke reaches nothing: one straight segment joins the point
        // where it left the window to the point where it came back.
        QTest::newRow("right stroke across the strip")
            << Steps{Show(3),
                     Move(sl - 30, 10),
                     Press(R, sl - 30, 10),
                     Move(sl + 20, 10),
                     Move(sl + 100, 15),
                     Move(sl + 100, 120),
                     Release(R, sl + 100, 120)}
            << Probes{{{sl + 35, 65}, kLime}} << QList<QPoint>{{sl + 60, 12}, {sl + 100, 80}}
            << Thicknesses{} << QPoint(sl + 100, 120);
        // A left press on the window holds the mouse: the stroke follows the pointer over the
        // strip (drawn under it) and beyond the window's edge.
        QTest::newRow("left stroke across the strip")
            << Steps{Show(3),
                     Move(sl - 30, 10),
                     Press(L, sl - 30, 10),
                     Move(sl + 20, 10),
                     Move(sl + 100, 15),
                     Move(sl + 100, 120),
                     Release(L, sl + 100, 120)}
            << Probes{{{sl + 60, 12}, kRed}, {{sl + 100, 80}, kRed}} << QList<QPoint>{{sl + 35, 65}}
            << Thicknesses{} << QPoint(sl + 100, 120);
        const int w = strip.right() + 48; // the window's width
        QTest::newRow("left stroke beyond the edge")
            << Steps{Show(3),
                     Move(w - 80, 500),
                     Press(L, w - 80, 500),
                     Move(w + 80, 500),
                     Move(w + 80, 700),
                     Move(w - 80, 700),
                     Release(L, w - 80, 700)}
            << Probes{{{w - 1, 500}, kRed}, {{w - 1, 700}, kRed}, {{w - 40, 700}, kRed}}
            << QList<QPoint>{{w - 40, 600}} << Thicknesses{{{w - 40, 500}, 3}}
            << QPoint(w - 80, 700);
        QTest::newRow("right stroke beyond the edge")
            << Steps{Show(3),
                     Move(w - 80, 500),
                     Press(R, w - 80, 500),
                     Move(w + 80, 500),
                     Move(w + 80, 700),
                     Move(w - 80, 700),
                     Release(R, w - 80, 700)}
            << Probes{{{w - 80, 600}, kLime}} << QList<QPoint>{{w - 1, 500}, {w - 40, 700}}
            << Thicknesses{} << QPoint(w - 80, 700);
        QTest::newRow("left press on the strip draws nothing")
            << Steps{Show(3),
                     Move(sl - 100, 300),
                     Press(L, OnStrip()),
                     Move(sl - 100, 200),
                     Move(sl - 200, 400),
                     Release(L, sl - 200, 400)}
            << Probes{} << QList<QPoint>{{sl - 100, 250}, {sl - 150, 300}} << Thicknesses{}
            << QPoint(sl - 100, 300);
        QTest::newRow("right press on the strip draws once on the window")
            << Steps{Show(3),
                     Move(sl - 100, 300),
                     Press(R, OnStrip()),
                     Move(sl - 100, 200),
                     Move(sl - 200, 200),
                     Release(R, sl - 200, 200)}
            << Probes{{{sl - 100, 250}, kLime}, {{sl - 150, 200}, kLime}}
            << QList<QPoint>{{sl - 25, 105}} << Thicknesses{} << QPoint(sl - 200, 200);
        QTest::newRow("last point survives hiding")
            << Steps{Show(3),        Move(600, 300),      Show(3), Press(R, OnStrip()),
                     Move(600, 500), Release(R, 600, 500)}
            << Probes{{{600, 400}, kLime}} << QList<QPoint>{} << Thicknesses{} << QPoint(600, 500);
        QTest::newRow("last points are per window")
            << Steps{Show(2), Move(900, 800),      Show(3),        Move(100, 900),
                     Show(2), Press(R, OnStrip()), Move(700, 900), Release(R, 700, 900)}
            << Probes{{{800, 850}, kLime}} << QList<QPoint>{{400, 900}} << Thicknesses{}
            << QPoint(700, 900);
    }
    void rule() {
        QFETCH(Steps, steps);
        QFETCH(Probes, ink);
        QFETCH(QList<QPoint>, untouched);
        QFETCH(Thicknesses, thickness);
        QFETCH(QPoint, last);

        QImage before;
        Run(steps, before);
        if (QTest::currentTestFailed())
            return;
        const QImage &surface = Window(current)->Surface();
        for (const Probe &p : ink)
            QVERIFY2(QColor(surface.pixel(p.at)) == p.colour,
                     qPrintable(QStringLiteral("no ink at %1,%2").arg(p.at.x()).arg(p.at.y())));
        for (QPoint p : untouched)
            QVERIFY2(surface.pixel(p) == before.pixel(p),
                     qPrintable(QStringLiteral("drawn at %1,%2").arg(p.x()).arg(p.y())));
        for (const Thickness &t : thickness)
            QCOMPARE(InkRows(surface, before, t.at), t.rows);
        QCOMPARE(LastPoint(current), last);
    }

    // A stroke across the strip is drawn into the surface but never shows on the strip: the
    // strip on screen stays exactly as it renders itself.
    void stripShowsNoStroke_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("left") << Qt::LeftButton << kRed;
        QTest::newRow("right") << Qt::RightButton << kLime;
    }
    void stripShowsNoStroke() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QColor, colour);
        ProgramWindows::ShowOnly(Form3);
        Form3->Strip().SetWidth(15);
        const QPoint origin = Form3->mapToGlobal(QPoint(0, 0));
        const QRect onScreen = strip.translated(origin);
        // The strip as it paints itself now: its width box looks different once the window has
        // the keyboard, which may come a moment after it shows. A hint may come up over it on a
        // slow run; it is no stroke.
        const auto look = [&] {
            return Form3->Panel1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto stripAsDrawn = [&] {
            QToolTip::hideText();
            return PrimaryScreenShows().copy(onScreen) == look();
        };
        const auto stripDifference = [&] {
            const QImage shown = PrimaryScreenShows().copy(onScreen);
            const QImage expected = look();
            QRect differs;
            for (int y = 0; y < expected.height(); ++y)
                for (int x = 0; x < expected.width(); ++x)
                    if (shown.pixel(x, y) != expected.pixel(x, y))
                        differs |= QRect(x, y, 1, 1);
            return QString("the strip differs within %1,%2 %3x%4")
                .arg(differs.x())
                .arg(differs.y())
                .arg(differs.width())
                .arg(differs.height());
        };
        if (!QTest::qWaitFor(stripAsDrawn))
            QFAIL(qPrintable(stripDifference()));

        const int y = strip.center().y();
        QWindow *w = Form3->windowHandle();
        QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {strip.left() - 40, y});
        QTest::mouseEvent(QTest::MousePress, w, button, {}, {strip.left() - 40, y});
        for (int x = strip.left() - 20; x <= strip.right() + 20; x += 20)
            QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {x, y});
        QTest::mouseEvent(QTest::MouseRelease, w, button, {}, {strip.right() + 20, y});

        const QPoint left = origin + QPoint(strip.left() - 10, y);
        const QPoint right = origin + QPoint(strip.right() + 10, y);
        QTRY_VERIFY(QColor(PrimaryScreenShows().pixel(left)) == colour &&
                    QColor(PrimaryScreenShows().pixel(right)) == colour);
        QCOMPARE(QColor(Form3->Surface().pixel(strip.center())), colour);
        // The buttons the pointer crossed may still be repainting; a stroke over the strip
        // would stay.
        if (!QTest::qWaitFor(stripAsDrawn))
            QFAIL(qPrintable(stripDifference()));
    }

    // A segment repaints the rectangle it touched and nothing more, however much was drawn.
    void repaintsOnlyWhatASegmentTouched() {
        ProgramWindows::ShowOnly(Form3);
        Form3->Strip().SetWidth(15);
        QWindow *w = Form3->windowHandle();
        QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {100, 300});
        QTest::mouseEvent(QTest::MousePress, w, Qt::LeftButton, {}, {100, 300});
        for (int x = 120; x <= 700; x += 20)
            QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {x, 300 + x % 40});
        PaintWatch watch(Form3);
        QTest::mouseEvent(QTest::MouseMove, w, Qt::NoButton, {}, {740, 340});
        QTRY_VERIFY(!watch.painted.isEmpty());
        QTest::mouseEvent(QTest::MouseRelease, w, Qt::LeftButton, {}, {740, 340});
        const QRect segment = QRect(QPoint(700, 320), QPoint(740, 340));
        // The pen reaches 7.5 pixels beyond the ends; a few more are allowed for rounding.
        QVERIFY(watch.painted.contains(segment.adjusted(-7, -7, 7, 7)));
        QVERIFY(segment.adjusted(-12, -12, 12, 12).contains(watch.painted.boundingRect()));
    }

    // Every motion event with a held button draws its own segment, however fast they come: a
    // zigzag sent in one burst by the X test extension keeps every one of its tips.
    void fastMotionKeepsEveryTip() {
        ProgramWindows::ShowOnly(Form3);
        const QPoint origin = Form3->mapToGlobal(QPoint(0, 0));
        QList<QPoint> tips;
        for (int i = 0; i < 80; ++i)
            tips << QPoint(100 + 8 * i, i % 2 ? 300 : 200);
        auto coordinates = [&](QPoint p) {
            return QStringList{QString::number(origin.x() + p.x()),
                               QString::number(origin.y() + p.y())};
        };
        QCOMPARE(QProcess::execute("xdotool",
                                   QStringList{"mousemove", "--sync"} + coordinates(tips.first())),
                 0);
        QTRY_COMPARE(TForm3::LastPoint(), tips.first());
        // The press goes alone: a window manager may hold the pointer while it looks at a press,
        // and the server merges the moves that come meanwhile.
        PressWatch press(Form3);
        QCOMPARE(QProcess::execute("xdotool", {"mousedown", "1"}), 0);
        QTRY_VERIFY(press.seen);
        QStringList burst;
        for (QPoint tip : tips.mid(1))
            burst << "mousemove" << coordinates(tip);
        burst << "mouseup"
              << "1";
        // This thread waits for the whole burst, so all of it is queued when events run again.
        QCOMPARE(QProcess::execute("xdotool", burst), 0);
        QTRY_COMPARE(TForm3::LastPoint(), tips.last());
        const QImage &surface = Form3->Surface();
        for (QPoint tip : tips.mid(1, tips.size() - 2)) {
            const QPoint inside = tip + QPoint(0, tip.y() == 200 ? 2 : -2);
            QVERIFY2(QColor(surface.pixel(inside)) == kRed,
                     qPrintable(QStringLiteral("tip at %1,%2 cut").arg(tip.x()).arg(tip.y())));
        }
        QCursor::setPos(origin + OnStrip());
    }
};

DORVIK_TEST_MAIN(TestStroke)
#include "tst_stroke.moc"
