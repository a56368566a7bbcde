// The keys that choose the drawing tools and the geometry of the shapes, on pictures in memory:
// where each shape puts ink and where it leaves the picture alone, at pixel ratios 1 and 2, with
// the hairline, where the shape leaves the picture or a clip, and that nothing is painted
// outside the rectangle the shape says it may touch.
#include "drawing/stroke.h"
#include "drawing/tools.h"

#include <QLineF>
#include <QRegion>
#include <QTest>
#include <cmath>

Q_DECLARE_METATYPE(Tool)

namespace {

constexpr QRgb kPaper = qRgb(255, 255, 255);
constexpr QRgb kInk = qRgb(255, 0, 0);

QImage Paper(QSize size, qreal ratio) {
    QImage paper(size, QImage::Format_RGB32);
    paper.fill(kPaper);
    paper.setDevicePixelRatio(ratio);
    return paper;
}

// The device pixels the shape inked.
QRegion Inked(const QImage &picture) {
    QRegion inked;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != kPaper)
                inked += QRect(x, y, 1, 1);
    return inked;
}

using Points = QList<QPoint>;

// A picture no two neighbouring pixels of which are alike.
QImage Pattern(QSize size, qreal ratio) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 13) & 0xff, (x + y) & 0xff));
    picture.setDevicePixelRatio(ratio);
    return picture;
}

// The relative luminance of a colour, as contrast ratios are read.
double Luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

} // namespace

class TestTools : public QObject {
    Q_OBJECT

private slots:
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("tool"); // -1: none
        QTest::newRow("P") << int(Qt::Key_P) << int(Tool::Pen);
        QTest::newRow("L") << int(Qt::Key_L) << int(Tool::Line);
        QTest::newRow("A") << int(Qt::Key_A) << int(Tool::Arrow);
        QTest::newRow("R") << int(Qt::Key_R) << int(Tool::Rectangle);
        QTest::newRow("O") << int(Qt::Key_O) << int(Tool::Ellipse);
        QTest::newRow("H") << int(Qt::Key_H) << int(Tool::Highlighter);
        QTest::newRow("E") << int(Qt::Key_E) << int(Tool::Eraser);
        QTest::newRow("Z, taken by Ctrl+Z") << int(Qt::Key_Z) << -1;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << -1;
        QTest::newRow("Up, the width's") << int(Qt::Key_Up) << -1;
        QTest::newRow("zero, not O") << int(Qt::Key_0) << -1;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(int, tool);
        const std::optional<Tool> chosen = ToolOfKey(key);
        QCOMPARE(chosen ? int(*chosen) : -1, tool);
    }

    void widths_data() {
        QTest::addColumn<int>("strip");
        QTest::addColumn<int>("highlighter");
        QTest::addColumn<int>("eraser");
        QTest::addColumn<int>("head");
        QTest::newRow("0, the hairline") << 0 << 12 << 16 << 12;
        QTest::newRow("1") << 1 << 12 << 16 << 12;
        QTest::newRow("4") << 4 << 12 << 16 << 16;
        QTest::newRow("5") << 5 << 15 << 16 << 20;
        QTest::newRow("6") << 6 << 18 << 18 << 24;
        QTest::newRow("15, the widest") << 15 << 45 << 45 << 60;
    }
    void widths() {
        QFETCH(int, strip);
        QFETCH(int, highlighter);
        QFETCH(int, eraser);
        QFETCH(int, head);
        QCOMPARE(HighlighterWidth(strip), highlighter);
        QCOMPARE(EraserDiameter(strip), eraser);
        QCOMPARE(ArrowHeadLength(strip), head);
    }

    // The head's tip is the pointer; its sides are as long as asked and 30° off the line, one
    // to either side, whichever way the arrow points.
    void arrowHead_data() {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<int>("length");
        QTest::newRow("right") << QPointF(0, 0) << QPointF(100, 0) << 12;
        QTest::newRow("left, up") << QPointF(300, 200) << QPointF(40, 10) << 60;
        QTest::newRow("straight down") << QPointF(5, 5) << QPointF(5, 500) << 20;
        QTest::newRow("shorter than its head") << QPointF(0, 0) << QPointF(3, 4) << 12;
    }
    void arrowHead() {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(int, length);
        const QPolygonF head = ArrowHead(from, to, length);
        QCOMPARE(head.size(), 3);
        QCOMPARE(head[0], to);
        const QLineF back(to, from);
        qreal sides[2];
        for (int i = 0; i < 2; ++i) {
            const QLineF side(to, head[i + 1]);
            QVERIFY(qAbs(side.length() - length) < 1e-9);
            sides[i] = back.angleTo(side);
            if (sides[i] > 180)
                sides[i] -= 360;
            QVERIFY2(qAbs(qAbs(sides[i]) - 30) < 1e-9, qPrintable(QString::number(sides[i])));
        }
        QVERIFY(sides[0] * sides[1] < 0);
        QVERIFY(ArrowHead(to, to, length).isEmpty());
    }

    // Each shape on white paper: ink where the shape runs, paper where it does not, and no ink
    // outside its reach. Points are logical; at ratio 2 each covers four device pixels, of
    // which the checks read the top left.
    void shapes_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<Points>("ink");
        QTest::addColumn<Points>("paper");
        for (const qreal ratio : {1.0, 2.0}) {
            const QByteArray at = ratio == 1 ? "" : ", ratio 2";
            QTest::addRow("line%s", at.data())
                << Tool::Line << QPoint(20, 30) << QPoint(180, 30) << 5 << ratio
                << Points{{20, 30}, {100, 28}, {100, 32}, {180, 30}}
                << Points{{100, 26}, {100, 34}, {10, 30}, {190, 30}};
            QTest::addRow("line upwards, the hairline%s", at.data())
                << Tool::Line << QPoint(150, 150) << QPoint(50, 50) << 0 << ratio
                << Points{{50, 50}, {100, 100}, {150, 150}}
                << Points{{100, 101}, {101, 100}, {99, 100}, {100, 99}, {45, 45}};
            // Its sides through the corners, half the width to either side, corners square.
            QTest::addRow("rectangle%s", at.data())
                << Tool::Rectangle << QPoint(150, 120) << QPoint(40, 20) << 7 << ratio
                << Points{{40, 20}, {37, 17},  {150, 120}, {153, 123}, {95, 20},
                          {40, 70}, {150, 70}, {95, 120},  {43, 70}}
                << Points{{95, 70}, {45, 70}, {36, 16}, {154, 124}, {95, 25}};
            QTest::addRow("rectangle, the hairline%s", at.data())
                << Tool::Rectangle << QPoint(10, 10) << QPoint(60, 40) << 0 << ratio
                << Points{{10, 10}, {60, 40}, {30, 10}, {10, 25}}
                << Points{{30, 11}, {30, 9}, {11, 25}, {35, 25}};
            QTest::addRow("ellipse%s", at.data())
                << Tool::Ellipse << QPoint(20, 20) << QPoint(180, 100) << 3 << ratio
                << Points{{100, 20}, {20, 60}, {180, 60}, {100, 100}}
                << Points{{20, 20}, {180, 100}, {100, 60}, {100, 25}, {100, 15}};
            QTest::addRow("arrow%s", at.data())
                << Tool::Arrow << QPoint(20, 100) << QPoint(180, 100) << 3
                << ratio
                // The line, the tip, the head's back corners 12 pixels back and 6 to the side.
                << Points{{20, 100}, {100, 100}, {180, 100}, {170, 104}, {170, 96}}
                << Points{{100, 103}, {185, 100}, {170, 108}, {150, 104}, {15, 100}};
            QTest::addRow("arrow, the widest%s", at.data())
                << Tool::Arrow << QPoint(190, 190) << QPoint(10, 10) << 15 << ratio
                << Points{{190, 190}, {10, 10}, {30, 50}, {50, 30}}
                << Points{{60, 10}, {10, 60}, {5, 5}};
            QTest::addRow("arrow shorter than its head%s", at.data())
                << Tool::Arrow << QPoint(100, 100) << QPoint(105, 100) << 1 << ratio
                << Points{{105, 100}, {97, 99}} << Points{{90, 100}, {110, 100}};
        }
        // Off the picture: painted up to its edge.
        QTest::newRow("leaving the picture")
            << Tool::Rectangle << QPoint(100, 100) << QPoint(400, 300) << 3 << 1.0
            << Points{{100, 100}, {199, 100}, {100, 199}} << Points{{150, 150}, {199, 199}};
    }
    void shapes() {
        QFETCH(Tool, tool);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, width);
        QFETCH(qreal, ratio);
        QFETCH(Points, ink);
        QFETCH(Points, paper);
        QImage picture = Paper(QSize(200, 200) * ratio, ratio);
        const int lineWidth = qMax(1, width);
        const QRect reach = PaintShape(picture, tool, from, to, kInk, width, lineWidth);
        QCOMPARE(reach, ShapeReach(tool, from, to, width, lineWidth));
        for (const QPoint &p : ink)
            QVERIFY2(picture.pixel(p * ratio) == kInk,
                     qPrintable(QStringLiteral("no ink at %1,%2").arg(p.x()).arg(p.y())));
        for (const QPoint &p : paper)
            QVERIFY2(picture.pixel(p * ratio) == kPaper,
                     qPrintable(QStringLiteral("ink at %1,%2").arg(p.x()).arg(p.y())));
        const QRect deviceReach(reach.topLeft() * ratio, reach.size() * ratio);
        QVERIFY(!Inked(picture).isEmpty());
        QCOMPARE(Inked(picture).subtracted(deviceReach), QRegion());
    }

    // A press and a release in one place draw nothing, whatever the shape.
    void noMoveNoShape_data() {
        QTest::addColumn<Tool>("tool");
        QTest::newRow("line") << Tool::Line;
        QTest::newRow("arrow") << Tool::Arrow;
        QTest::newRow("rectangle") << Tool::Rectangle;
        QTest::newRow("ellipse") << Tool::Ellipse;
    }
    void noMoveNoShape() {
        QFETCH(Tool, tool);
        QImage picture = Paper(QSize(50, 50), 1);
        QVERIFY(PaintShape(picture, tool, {25, 25}, {25, 25}, kInk, 15, 15).isEmpty());
        QCOMPARE(Inked(picture), QRegion());
        QVERIFY(ShapeOutline(tool, {25, 25}, {25, 25}, 15).isEmpty());
    }

    // A shape across two monitors where one's picture is still to come: ink on the one that
    // is there, none on the other.
    void clipped() {
        QImage picture = Paper(QSize(200, 100), 1);
        const QRegion there(0, 0, 100, 100);
        PaintShape(picture, Tool::Line, {20, 50}, {180, 50}, kInk, 3, 3, &there);
        QCOMPARE(picture.pixel(99, 50), kInk);
        QCOMPARE(Inked(picture).subtracted(there), QRegion());
    }

    // A segment painted through a picture covers exactly the pixels the stroke rule's segment
    // covers, each now the picture's pixel at that place; a picture of a part of the surface,
    // given where it lies, paints the same.
    void paintThrough_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("ratio");
        for (const qreal ratio : {1.0, 1.5, 2.0}) {
            QTest::addRow("hairline, ratio %g", ratio)
                << QPoint(10, 10) << QPoint(150, 90) << 1 << ratio;
            QTest::addRow("eraser tip, ratio %g", ratio)
                << QPoint(30, 120) << QPoint(170, 40) << 16 << ratio;
            QTest::addRow("widest highlighter, ratio %g", ratio)
                << QPoint(40, 100) << QPoint(160, 100) << 45 << ratio;
            QTest::addRow("off the picture, ratio %g", ratio)
                << QPoint(150, 150) << QPoint(260, 230) << 16 << ratio;
        }
    }
    void paintThrough() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, width);
        QFETCH(qreal, ratio);
        const QSize size = QSize(200, 200) * ratio;
        const QImage source = Pattern(size, ratio);
        QImage rule = Paper(size, ratio);
        PaintSegment(rule, from, to, kInk, width);
        const QRegion covered = Inked(rule);
        QVERIFY(!covered.isEmpty());
        QImage whole = Paper(size, ratio);
        QCOMPARE(PaintThrough(whole, source, from, to, width), SegmentReach(from, to, width));
        const QRect part = covered.boundingRect();
        QImage partly = Paper(size, ratio);
        QImage piece = source.copy(part);
        piece.setDevicePixelRatio(ratio);
        PaintThrough(partly, piece, from, to, width, nullptr, part.topLeft());
        for (const QImage *through : {&whole, &partly})
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb want = covered.contains(QPoint(x, y)) ? source.pixel(x, y) : kPaper;
                    if (through->pixel(x, y) != want)
                        QFAIL(qPrintable(QStringLiteral("%1 at %2,%3")
                                             .arg(through == &whole ? "whole" : "part")
                                             .arg(x)
                                             .arg(y)));
                }
    }

    // The highlighter's ink is the colour at 40 % over what lies beneath; its stroke does not
    // darken where it crosses itself, a second stroke across it does; black text under yellow
    // keeps a contrast of 4.5:1 against the highlighted white.
    void highlighter() {
        const QRgb yellow = qRgb(255, 255, 0);
        QImage surface = Pattern(QSize(200, 200), 1);
        const QImage ink = Highlighted(surface, surface.rect(), yellow);
        for (const QPoint p : {QPoint(0, 0), QPoint(57, 123), QPoint(199, 199)}) {
            const QRgb b = surface.pixel(p), h = ink.pixel(p);
            const auto blend = [](int c, int under) { return (c * 102 + under * 153) / 255.0; };
            QVERIFY(qAbs(qRed(h) - blend(255, qRed(b))) <= 1);
            QVERIFY(qAbs(qGreen(h) - blend(255, qGreen(b))) <= 1);
            QVERIFY(qAbs(qBlue(h) - blend(0, qBlue(b))) <= 1);
        }
        // One stroke that doubles back across itself.
        PaintThrough(surface, ink, {20, 100}, {180, 100}, 12);
        PaintThrough(surface, ink, {180, 100}, {100, 20}, 12);
        PaintThrough(surface, ink, {100, 20}, {100, 180}, 12);
        QCOMPARE(surface.pixel(100, 100), ink.pixel(100, 100));
        QCOMPARE(surface.pixel(60, 100), ink.pixel(60, 100));
        // Another stroke across the first.
        const QImage again = Highlighted(surface, surface.rect(), yellow);
        PaintThrough(surface, again, {60, 60}, {140, 140}, 12);
        QVERIFY(surface.pixel(100, 100) != ink.pixel(100, 100));
        QCOMPARE(surface.pixel(100, 100), again.pixel(100, 100));

        QImage text(2, 1, QImage::Format_RGB32);
        text.setPixel(0, 0, qRgb(0, 0, 0));
        text.setPixel(1, 0, qRgb(255, 255, 255));
        const QImage marked = Highlighted(text, text.rect(), yellow);
        const double contrast =
            (Luminance(marked.pixel(1, 0)) + 0.05) / (Luminance(marked.pixel(0, 0)) + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
};

QTEST_GUILESS_MAIN(TestTools)
#include "tst_tools.moc"
