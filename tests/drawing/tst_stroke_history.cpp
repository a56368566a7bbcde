// Strokes of several pointers and taking them back, on pictures in memory: a script of fingers
// landing, moving and lifting is drawn through the window's bookkeeping; after Ctrl+Z and
// Ctrl+Shift+Z the picture must be exactly the one drawn with the strokes that remain, in their
// order, as if the others had never been drawn.
#include "drawing/pointer_strokes.h"
#include "drawing/stroke_history.h"

#include <QTest>
#include <optional>

namespace {

// "1d10,20" finger 1 lands at (10, 20); "1m30,40" it moves there; "1u" it lifts; "z" Ctrl+Z;
// "Z" Ctrl+Shift+Z. Finger 1 draws red, 2 blue, 3 green, at widths 9, 5 and 1.
using Script = QStringList;

constexpr QRgb kColours[] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 160, 0)};
constexpr int kWidths[] = {9, 5, 1};

QImage Picture(QSize size, qreal ratio) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb(x & 0xff, y & 0xff, 128));
    picture.setDevicePixelRatio(ratio);
    return picture;
}

// A picture of one colour: the grey new monitors show.
constexpr QRgb kGrey = qRgb(90, 90, 90);
QImage Grey(QSize size, qreal ratio) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(kGrey);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

// How the record keeps the picture beneath its strokes: a whole copy; the tiles its strokes
// reach, of a picture of many colours or of one; nothing but the one colour of the picture.
enum class Keeping { Whole, Tiles, TilesOfOneColour, Plain };
constexpr Keeping kKeepings[] = {Keeping::Whole, Keeping::Tiles, Keeping::TilesOfOneColour,
                                 Keeping::Plain};
const char *Named(Keeping keeping) {
    switch (keeping) {
    case Keeping::Whole:
        return "a whole copy";
    case Keeping::Tiles:
        return "tiles";
    case Keeping::TilesOfOneColour:
        return "tiles of one colour";
    case Keeping::Plain:
        return "one colour";
    }
    return "";
}
QImage PictureFor(Keeping keeping, QSize size, qreal ratio) {
    return keeping == Keeping::Tiles || keeping == Keeping::Whole ? Picture(size, ratio)
                                                                  : Grey(size, ratio);
}

// A row for each way of keeping the picture, the keeping last.
template <class... Values> void Rows(const char *name, const Values &...values) {
    for (Keeping keeping : kKeepings) {
        QTestData &row = QTest::addRow("%s, %s", name, Named(keeping));
        ((row << values), ...);
        row << keeping;
    }
}

QPoint PointOf(const QString &text) {
    const QStringList xy = text.split(',');
    return {xy[0].toInt(), xy[1].toInt()};
}

struct Drawn {
    int finger;
    int stroke; // the test's own count of that finger's landings
    QPoint from;
    QPoint to;
    QSize onA; // A's size as it was drawn: nothing was drawn beyond
};

// Layouts: monitor A (200x200, the one drawn on), and B (100x200) beside it; "a" is A at a
// lower resolution.
std::vector<MonitorArea> Layout(const QString &name, qreal ratio) {
    const auto monitor = [ratio](const char *n, int x, int w, int h) {
        return MonitorArea{n, QRectF(x * ratio, 0, w * ratio, h * ratio).toRect(), *n == 'A'};
    };
    if (name == "AB")
        return {monitor("A", 0, 200, 200), monitor("B", 200, 100, 200)};
    if (name == "BA")
        return {monitor("B", 0, 100, 200), monitor("A", 100, 200, 200)};
    if (name == "B")
        return {monitor("B", 0, 100, 200)};
    if (name == "a")
        return {monitor("A", 0, 150, 150)};
    return {monitor("A", 0, 200, 200)};
}

// Where monitor A shows in the layout, in logical pixels.
QRect PlaceOfA(const QString &layout) {
    if (layout == "BA")
        return {100, 0, 200, 200};
    if (layout == "B")
        return {};
    if (layout == "a")
        return {0, 0, 150, 150};
    return {0, 0, 200, 200};
}

// Runs the script through the bookkeeping onto a surface over the monitors, as a drawing window
// does; keeps, by the test's own account, every segment drawn (in A's own pixels) and which
// strokes are taken back.
struct Run {
    StrokeHistory history;
    PointerStrokes pointers{history};
    MonitorSurface surface;
    MonitorSurface base;
    QString layout = "A";
    qreal ratio;
    QList<Drawn> drawn;
    QList<QPair<int, int>> ended;   // (finger, stroke) in the order they ended
    QList<QPair<int, int>> undone;  // taken back, the last taken last
    QList<QPair<int, int>> dropped; // taken back, then a new stroke came

    Run(const QImage &picture, Keeping keeping, int strokes = StrokeHistory::kStrokes,
        qsizetype segments = StrokeHistory::kSegments)
        : history(strokes, segments), ratio(picture.devicePixelRatio()) {
        surface.Start(Layout(layout, ratio), ratio, [&](const QRect &) { return picture; });
        if (keeping == Keeping::Whole) {
            base = surface;
            history.Start(&base);
            history.Detach();
        } else {
            history.StartOver(&surface, &base,
                              keeping == Keeping::Plain ? std::optional<QRgb>(kGrey)
                                                        : std::nullopt);
        }
    }

    QImage &Image() { return surface.Image(); }

    // New monitors show a plain grey.
    void Change(const QString &to) {
        layout = to;
        const MonitorSurface::Source grey = [](const QRect &area) {
            QImage picture(area.size(), QImage::Format_RGB32);
            picture.fill(kGrey);
            return picture;
        };
        history.SurfaceWillChange();
        surface.Change(Layout(layout, ratio), ratio, grey);
        base.Change(Layout(layout, ratio), ratio, grey);
        history.Relayout(surface.Image());
        pointers.LiftAll();
    }

    void Play(const Script &script) {
        QHash<int, int> landings;
        QHash<int, QPoint> at;
        for (const QString &step : script) {
            if (step.startsWith("L:")) {
                Change(step.mid(2));
                continue;
            }
            if (step == "z") {
                if (history.Undo(surface.Image()))
                    undone << ended.takeLast();
                continue;
            }
            if (step == "Z") {
                if (history.Redo(surface.Image()))
                    ended << undone.takeLast();
                continue;
            }
            const int finger = step.left(1).toInt();
            const QChar kind = step.at(1);
            const PointerStrokes::Key key = PointerStrokes::Finger(7, finger);
            if (kind == 'd') {
                ++landings[finger];
                at[finger] = PointOf(step.mid(2));
                pointers.Land(key, at[finger], true);
            } else if (kind == 'm') {
                const QPoint to = PointOf(step.mid(2));
                // A new stroke ends what could be put back.
                if (std::none_of(drawn.begin(), drawn.end(), [&](const Drawn &d) {
                        return d.finger == finger && d.stroke == landings[finger];
                    }))
                    dropped += std::exchange(undone, {});
                const QPoint onA = PlaceOfA(layout).topLeft();
                drawn << Drawn{finger, landings[finger], at[finger] - onA, to - onA,
                               PlaceOfA(layout).size()};
                pointers.Move(key, surface.Image(),
                              StrokePen{QColor(kColours[finger - 1]), kWidths[finger - 1]}, to,
                              nullptr);
                at[finger] = to;
            } else if (kind == 'u') {
                pointers.Lift(key);
                ended << qMakePair(finger, landings[finger]);
            }
        }
    }

    // Monitor A's picture with only the segments of strokes not taken back, in their order.
    QImage Expected(const QImage &picture) const {
        QImage expected = picture.copy();
        for (const Drawn &d : drawn) {
            const auto stroke = qMakePair(d.finger, d.stroke);
            const QRegion clip(QRect(QPoint(0, 0), d.onA));
            if (!undone.contains(stroke) && !dropped.contains(stroke) && !d.onA.isEmpty())
                PaintSegment(expected, d.from, d.to, kColours[d.finger - 1], kWidths[d.finger - 1],
                             &clip);
        }
        return expected;
    }
    // What monitor A shows now, in device pixels.
    QImage ShownOnA() const {
        const QRect place = PlaceOfA(layout);
        QImage shown = surface.Image().copy(
            QRectF(QPointF(place.topLeft()) * ratio, QSizeF(place.size()) * ratio).toRect());
        shown.setDevicePixelRatio(ratio);
        return shown;
    }
};

// Monitor A alone, white, with a record of strokes over it and the pointers that draw there: the
// whiteboard's, which keeps nothing of the white.
struct WhiteRig {
    MonitorSurface monitors;
    MonitorSurface base;
    StrokeHistory history;
    PointerStrokes pointers{history};

    WhiteRig() {
        monitors.Start(Layout("A", 1), 1, [](const QRect &area) {
            QImage white(area.size(), QImage::Format_RGB32);
            white.fill(Qt::white);
            return white;
        });
        history.StartOver(&monitors, &base, qRgb(255, 255, 255));
    }
};

int Differences(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

class TestStrokeHistory : public QObject {
    Q_OBJECT

private slots:
    void takeBackAndPutBack_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("undoable");
        QTest::addColumn<int>("redoable");
        QTest::addColumn<Keeping>("keeping");

        const Script cross{"1d20,20", "1m180,180", "1u", "2d180,20", "2m20,180", "2u"};
        Rows("one stroke back to the picture", 1.0,
             Script{"1d20,20", "1m100,60", "1m150,20", "1u", "z"}, 0, 1);
        Rows("the later of two crossing strokes", 1.0, cross + Script{"z"}, 1, 1);
        Rows("both, then both back", 1.0, cross + Script{"z", "z", "Z", "Z"}, 2, 0);
        Rows("more than there is", 1.0, cross + Script{"z", "z", "z", "Z", "Z", "Z"}, 2, 0);
        // Two fingers at once: the one to end last goes first, and the other is whole where
        // they crossed, though parts of it were drawn after parts of the one taken back.
        Rows("two fingers, their segments interleaved", 1.0,
             Script{"1d20,100", "2d100,20", "1m60,100", "2m100,60", "1m140,100", "2m100,140",
                    "2m100,180", "2u", "1m180,100", "1u", "z"},
             1, 1);
        Rows("two fingers, the first to end", 1.0,
             Script{"1d20,100", "2d100,20", "1m180,100", "2m100,180", "1u", "2m150,190", "2u", "z",
                    "z"},
             0, 2);
        Rows("a new stroke ends what could be put back", 1.0,
             cross + Script{"z", "3d10,150", "3m190,150", "3u", "Z"}, 2, 0);
        Rows("a finger still down is not taken back", 1.0,
             Script{"1d20,20", "1m180,180", "1u", "2d20,180", "2m180,20", "z", "z"}, 0, 1);
        Rows("ratio 2", 2.0, cross + Script{"z"}, 1, 1);
        Rows("ratio 1.5", 1.5, cross + Script{"z"}, 1, 1);
    }
    void takeBackAndPutBack() {
        QFETCH(qreal, ratio);
        QFETCH(Script, script);
        QFETCH(int, undoable);
        QFETCH(int, redoable);
        QFETCH(Keeping, keeping);
        const QImage picture = PictureFor(keeping, QSize(200, 200) * ratio, ratio);
        Run run(picture, keeping);
        run.Play(script);
        QCOMPARE(Differences(run.Image(), run.Expected(picture)), 0);
        QCOMPARE(run.history.Undoable(), undoable);
        QCOMPARE(run.history.Redoable(), redoable);
    }

    // What was drawn stays with its monitor through changes of the monitors, and taking back
    // still paints exactly, never onto another monitor, not even a stroke that went beyond the
    // edge; a monitor away, or at a lower resolution, while a stroke on it is taken back comes
    // back without it.
    void followsTheMonitors_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<Script>("script");
        QTest::addColumn<Keeping>("keeping");
        const Script two{"1d150,20", "1m260,100", "1m-50,150", "1m150,180",
                         "1u",       "2d20,20",   "2m180,180", "2u"};
        Rows("plugged in at the right, a stroke over there taken back", 1.0,
             two + Script{"L:AB", "3d210,90", "3m290,110", "3u", "z"});
        Rows("plugged in at the left, a stroke over there taken back", 1.0,
             two + Script{"L:BA", "3d10,140", "3m90,160", "3u", "z"});
        Rows("plugged in at the left, older strokes back and one put back", 1.0,
             two + Script{"L:BA", "z", "z", "Z"});
        Rows("away while a stroke is taken back, back at another place", 1.0,
             two + Script{"L:AB", "L:B", "z", "L:BA"});
        Rows("away while strokes are taken back and put back", 1.0,
             two + Script{"L:B", "z", "z", "Z", "L:AB"});
        Rows("at a lower resolution while a stroke is taken back", 1.0,
             two + Script{"L:a", "z", "L:A"});
        Rows("ratio 2, away and back", 2.0, two + Script{"L:B", "z", "L:BA"});
        // Segments drawn at A's lower resolution, cut at its edge then, stay cut when painted
        // again among those drawn beyond it since; at ratio 1.5 both monitors are painted again.
        Rows("ratio 1.5, drawn on at a lower resolution and back, beside another", 1.5,
             two + Script{"L:a", "3d20,140", "3m180,100", "3u", "L:AB", "1d120,190", "1m190,120",
                          "1u", "3d180,20", "3m260,60", "3u", "z"});
    }
    void followsTheMonitors() {
        QFETCH(qreal, ratio);
        QFETCH(Script, script);
        QFETCH(Keeping, keeping);
        const QImage picture = PictureFor(keeping, QSize(200, 200) * ratio, ratio);
        Run run(picture, keeping);
        run.Play(script);
        QVERIFY(!PlaceOfA(run.layout).isEmpty());
        QImage expected = run.Expected(picture);
        if (run.layout == "a")
            expected = expected.copy(QRect(QPoint(0, 0), QSize(150, 150) * ratio));
        QCOMPARE(Differences(run.ShownOnA(), expected), 0);
        // Nothing drawn on A shows on B.
        if (run.layout == "AB" || run.layout == "BA") {
            const QRect onB = run.layout == "AB" ? QRect(200, 0, 100, 200) : QRect(0, 0, 100, 200);
            const QImage b = run.Image().copy(
                QRectF(QPointF(onB.topLeft()) * ratio, QSizeF(onB.size()) * ratio).toRect());
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x)
                    if (b.pixel(x, y) != kGrey &&
                        b.pixel(x, y) != kColours[2]) // finger 3 draws there
                        QFAIL(qPrintable(QString("B at %1,%2").arg(x).arg(y)));
        }
    }

    // The oldest strokes go into the picture beyond the limits: the last ones can still be
    // taken back exactly, the older not at all.
    void limits_data() {
        QTest::addColumn<int>("strokes");
        QTest::addColumn<qsizetype>("segments");
        QTest::addColumn<int>("undoable");
        QTest::addColumn<Keeping>("keeping");
        Rows("200 strokes of 201", 200, StrokeHistory::kSegments, 200);
        Rows("segments for 5 strokes", 200, qsizetype(5 * 3), 5);
    }
    void limits() {
        QFETCH(int, strokes);
        QFETCH(qsizetype, segments);
        QFETCH(int, undoable);
        QFETCH(Keeping, keeping);
        const QImage picture = PictureFor(keeping, QSize(200, 200), 1);
        Run run(picture, keeping, strokes, segments);
        Script script;
        for (int i = 0; i < 201; ++i) {
            const int f = 1 + i % 3;
            const int x = (i * 37) % 190 + 5;
            script << QString("%1d%2,5").arg(f).arg(x) << QString("%1m%2,100").arg(f).arg(200 - x)
                   << QString("%1m%2,150").arg(f).arg(x) << QString("%1m%2,195").arg(f).arg(200 - x)
                   << QString("%1u").arg(f);
        }
        run.Play(script);
        QCOMPARE(run.history.Undoable(), undoable);
        for (int i = 0; i < 201; ++i)
            run.Play({"z"});
        QCOMPARE(run.history.Undoable(), 0);
        QCOMPARE(run.history.Redoable(), undoable);
        QCOMPARE(Differences(run.Image(), run.Expected(picture)), 0);
        QVERIFY(run.history.Segments() <= segments);
    }

    // Each finger its own stroke from where it landed: no line between fingers, nor from one
    // finger's end to the next one's start; a finger that does not draw draws nothing; one
    // never seen landing draws nothing.
    void fingers() {
        WhiteRig rig;
        QImage &surface = rig.monitors.Image();
        StrokeHistory &history = rig.history;
        PointerStrokes &pointers = rig.pointers;
        const StrokePen pen{Qt::black, 3};
        const auto key = [](int id) { return PointerStrokes::Finger(1, id); };
        pointers.Land(key(1), {20, 20}, true);
        pointers.Land(key(2), {20, 180}, true);
        pointers.Move(key(1), surface, pen, {60, 20}, nullptr);
        pointers.Move(key(2), surface, pen, {60, 180}, nullptr);
        pointers.Lift(key(1));
        QCOMPARE(history.Undoable(), 1);
        pointers.Land(key(3), {180, 100}, true);
        pointers.Move(key(3), surface, pen, {180, 120}, nullptr);
        pointers.Land(key(4), {100, 100}, false);
        QVERIFY(pointers.Move(key(4), surface, pen, {120, 100}, nullptr).isEmpty());
        QVERIFY(pointers.Move(key(5), surface, pen, {100, 60}, nullptr).isEmpty());
        pointers.Move(key(2), surface, pen, {100, 180}, nullptr);
        QCOMPARE(pointers.Fingers(), 3);

        QCOMPARE(QColor(surface.pixel(40, 20)), QColor(Qt::black));
        QCOMPARE(QColor(surface.pixel(80, 180)), QColor(Qt::black));
        QCOMPARE(QColor(surface.pixel(180, 110)), QColor(Qt::black));
        for (QPoint between : {QPoint(40, 100), QPoint(60, 100), QPoint(120, 60), QPoint(140, 140),
                               QPoint(110, 100), QPoint(100, 80)})
            QCOMPARE(QColor(surface.pixel(between)), QColor(Qt::white));

        // As a clear does: every stroke ends, the fingers stay down and draw on from where they
        // are, each a new stroke.
        pointers.EndAll();
        QCOMPARE(history.Undoable(), 3);
        QCOMPARE(pointers.Fingers(), 3);
        pointers.Move(key(2), surface, pen, {100, 160}, nullptr);
        QCOMPARE(QColor(surface.pixel(100, 170)), QColor(Qt::black));
        pointers.LiftAll();
        QCOMPARE(pointers.Fingers(), 0);
        QCOMPARE(history.Undoable(), 4);
    }

    // The mouse keeps its last point through everything the fingers do; a move without a
    // button ends its stroke.
    void mouse() {
        WhiteRig rig;
        QImage &surface = rig.monitors.Image();
        StrokeHistory &history = rig.history;
        PointerStrokes &pointers = rig.pointers;
        const StrokePen pen{Qt::black, 1};
        pointers.Move(PointerStrokes::kMouse, surface, std::nullopt, {10, 10}, nullptr);
        pointers.Move(PointerStrokes::kMouse, surface, pen, {50, 10}, nullptr);
        pointers.Move(PointerStrokes::kMouse, surface, pen, {50, 50}, nullptr);
        QCOMPARE(history.Undoable(), 0);
        pointers.Move(PointerStrokes::kMouse, surface, std::nullopt, {60, 60}, nullptr);
        QCOMPARE(history.Undoable(), 1);
        pointers.LiftAll();
        QCOMPARE(pointers.Last(PointerStrokes::kMouse), QPoint(60, 60));
        // Where the record's strokes reach: a monitor's picture that comes there later would
        // be painted over by them.
        QVERIFY(history.Reaches(QRegion(48, 30, 4, 4)));
        QVERIFY(!history.Reaches(QRegion(120, 120, 20, 20)));
    }

    // Where a monitor's picture is still to come nothing lands: a move wholly there paints
    // nothing and leaves nothing in the record, also when that is every monitor (no place at
    // all for strokes); the stroke goes on from there once it may land.
    void whereNothingLands() {
        WhiteRig rig;
        QImage &surface = rig.monitors.Image();
        const QImage white = surface.copy();
        const StrokePen pen{Qt::black, 3};
        constexpr PointerStrokes::Key kMouse = PointerStrokes::kMouse;
        const QRegion nowhere, leftHalf(0, 0, 100, 200);
        rig.pointers.Move(kMouse, surface, std::nullopt, {20, 20}, nullptr);
        QVERIFY(rig.pointers.Move(kMouse, surface, pen, {180, 20}, &nowhere).isEmpty());
        QVERIFY(rig.pointers.Move(kMouse, surface, pen, {180, 100}, &leftHalf).isEmpty());
        QCOMPARE(Differences(surface, white), 0);
        QCOMPARE(rig.history.Segments(), 0);
        QVERIFY(!rig.history.Reaches(QRegion(0, 0, 200, 200)));
        // Into the left half: drawn there alone, from where the pointer was.
        QVERIFY(!rig.pointers.Move(kMouse, surface, pen, {20, 100}, &leftHalf).isEmpty());
        QCOMPARE(QColor(surface.pixel(50, 100)), QColor(Qt::black));
        QCOMPARE(QColor(surface.pixel(140, 100)), QColor(Qt::white));
        QCOMPARE(QColor(surface.pixel(100, 20)), QColor(Qt::white));
        rig.pointers.Move(kMouse, surface, std::nullopt, {20, 100}, nullptr);
        QCOMPARE(rig.history.Undoable(), 1);
        QVERIFY(rig.history.Undo(surface));
        QCOMPARE(Differences(surface, white), 0);
    }

    void lineWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("pressure");
        QTest::addColumn<int>("line");
        QTest::newRow("full pressure") << 15 << 1.0 << 15;
        QTest::newRow("half, rounded") << 15 << 0.5 << 8;
        QTest::newRow("light, never under 1") << 15 << 0.01 << 1;
        QTest::newRow("no pressure at all") << 6 << 0.0 << 1;
        QTest::newRow("width 0 stays the hairline") << 0 << 1.0 << 1;
        QTest::newRow("width 1") << 1 << 0.7 << 1;
    }
    void lineWidth() {
        QFETCH(int, width);
        QFETCH(qreal, pressure);
        QFETCH(int, line);
        QCOMPARE(LineWidth(StrokePen{Qt::black, width, pressure}), line);
    }
};

QTEST_GUILESS_MAIN(TestStrokeHistory)
#include "tst_stroke_history.moc"
