// The stacking order kept from the server's events: whether a mapped window lies over the
// strip's part of the toolbar window, after the events that windows managers and programs cause.
#include "platform/stacking.h"

#include <QTest>

namespace {

// The toolbar window: the band at the top right of a 1920 wide screen, the strip inside it.
constexpr StackingModel::Id kToolbar = 100;
const QRect kBand(1648, 0, 272, 23);
const QRect kStrip(0, 1, 225, 22);

QRect Rect(const QString &text) {
    // "x,y,w,h"
    const QStringList n = text.split(',');
    return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
}

// One event a line: "create ID x,y,w,h", "destroy ID", "configure ID x,y,w,h ABOVE" (0: at the
// bottom), "map ID", "unmap ID", "reparent ID away", "reparent ID x,y,w,h" (to the root),
// "circulate ID top|bottom", "mark ID" (found to be one of the program's own windows, as the
// property on it says when it is mapped).
void Apply(StackingModel &model, const QString &line) {
    const QStringList w = line.split(' ');
    const StackingModel::Id id = w[1].toUInt();
    if (w[0] == "create")
        model.Created({id, Rect(w[2]), false});
    else if (w[0] == "destroy")
        model.Destroyed(id);
    else if (w[0] == "configure")
        model.Configured(id, Rect(w[2]), w[3].toUInt());
    else if (w[0] == "map")
        model.Mapped(id);
    else if (w[0] == "unmap")
        model.Unmapped(id);
    else if (w[0] == "reparent" && w[2] == "away")
        model.ReparentedAway(id);
    else if (w[0] == "reparent")
        model.ReparentedToRoot({id, Rect(w[2]), true});
    else if (w[0] == "circulate")
        model.Circulated(id, w[2] == "top");
    else if (w[0] == "mark")
        model.SetOurs(id, true);
    else
        QFAIL(qPrintable("unknown event: " + line));
}

} // namespace

class TestStacking : public QObject {
    Q_OBJECT

private slots:
    void coveredAfterEvents_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("covered");
        // The starting order, bottom first: a desktop window 1 over the whole screen, the
        // toolbar window, a frame 2 at the left, and an unmapped frame 3 over the strip.
        QTest::newRow("as found") << QStringList{} << false;
        QTest::newRow("a frame rises over the strip")
            << QStringList{"configure 2 1500,0,400,300 100"} << true;
        QTest::newRow("a frame rises, but beside the strip")
            << QStringList{"configure 2 0,0,400,300 100"} << false;
        QTest::newRow("a frame rises over the band's see-through corner only")
            << QStringList{"configure 2 1880,0,40,40 100"} << false;
        QTest::newRow("a frame over the strip, then the toolbar raised over it")
            << QStringList{"configure 2 1500,0,400,300 100", "configure 100 1648,0,272,23 2"}
            << false;
        QTest::newRow("an unmapped window over the strip")
            << QStringList{"circulate 3 top"} << false;
        QTest::newRow("a window over the strip is mapped") << QStringList{"map 3"} << true;
        QTest::newRow("and unmapped again") << QStringList{"map 3", "unmap 3"} << false;
        QTest::newRow("and destroyed") << QStringList{"map 3", "destroy 3"} << false;
        QTest::newRow("a new window mapped over the strip")
            << QStringList{"create 4 1700,0,100,100", "map 4"} << true;
        QTest::newRow("a new window created but not mapped")
            << QStringList{"create 4 1700,0,100,100"} << false;
        QTest::newRow("a new window mapped, then lowered to the bottom")
            << QStringList{"create 4 1700,0,100,100", "map 4", "configure 4 1700,0,100,100 0"}
            << false;
        QTest::newRow("a new window mapped, then put below the toolbar")
            << QStringList{"create 4 1700,0,100,100", "map 4", "configure 4 1700,0,100,100 1"}
            << false;
        QTest::newRow("a window circulated to the top over the strip")
            << QStringList{"map 3", "circulate 3 bottom", "circulate 3 top"} << true;
        QTest::newRow("a window circulated to the bottom")
            << QStringList{"map 3", "circulate 3 bottom"} << false;
        QTest::newRow("a mapped window moves onto the strip")
            << QStringList{"map 3", "configure 3 0,0,10,10 100", "configure 3 1650,5,10,10 100"}
            << true;
        QTest::newRow("a mapped window moves off the strip")
            << QStringList{"map 3", "configure 3 0,500,10,10 100"} << false;
        QTest::newRow("a window taken into a frame leaves the root's children")
            << QStringList{"map 3", "reparent 3 away"} << false;
        QTest::newRow("a window given back to the root comes on top")
            << QStringList{"reparent 5 1700,0,50,50"} << true;
        QTest::newRow("the toolbar unmapped: nothing to keep uncovered")
            << QStringList{"map 3", "unmap 100"} << false;
        QTest::newRow("the toolbar mapped again under the window")
            << QStringList{"map 3", "unmap 100", "map 100"} << true;
        QTest::newRow("the toolbar moved away from the window")
            << QStringList{"map 3", "configure 100 0,900,272,23 3"} << false;
        QTest::newRow("a window restacked above one not known yet: taken as the top")
            << QStringList{"configure 6 1700,0,10,10 77", "map 6"} << true;
        QTest::newRow("events for windows not known are ignored")
            << QStringList{"map 9", "unmap 9", "destroy 9", "circulate 9 top", "mark 9"} << false;
        // The program's own windows: another copy's strip at the same place, this copy's
        // tooltip or menu over the strip's lower rows.
        QTest::newRow("another copy's strip mapped over the strip")
            << QStringList{"create 7 1648,0,272,23", "mark 7", "map 7"} << false;
        QTest::newRow("a tooltip of ours mapped over the strip")
            << QStringList{"create 8 1700,18,120,22", "mark 8", "map 8"} << false;
        QTest::newRow("a window of ours raised over the strip")
            << QStringList{"mark 3", "map 3", "configure 3 1600,0,300,200 100"} << false;
        QTest::newRow("a window over the strip found to be ours after it was mapped")
            << QStringList{"map 3", "mark 3"} << false;
        QTest::newRow("another copy's strip, then another program's window over both")
            << QStringList{"create 7 1648,0,272,23", "mark 7", "map 7", "create 4 1700,0,100,100",
                           "map 4"}
            << true;
        QTest::newRow("another program's window over the strip, another copy's strip over it")
            << QStringList{"create 4 1700,0,100,100", "map 4", "create 7 1648,0,272,23", "mark 7",
                           "map 7"}
            << true;
        QTest::newRow("a window of ours destroyed, its id taken by another program's window")
            << QStringList{"create 8 1700,18,120,22", "mark 8", "map 8", "destroy 8",
                           "create 8 1700,18,120,22", "map 8"}
            << true;
    }

    void coveredAfterEvents() {
        QFETCH(QStringList, events);
        QFETCH(bool, covered);
        StackingModel model;
        model.Reset({{1, QRect(0, 0, 1920, 1080), true},
                     {kToolbar, kBand, true},
                     {2, QRect(0, 0, 400, 300), true},
                     {3, QRect(1600, 0, 300, 200), false}});
        model.Watch(kToolbar, kStrip);
        QVERIFY(!model.Covered());
        for (const QString &event : events)
            Apply(model, event);
        QCOMPARE(model.Covered(), covered);
    }

    // The order itself follows the events: a raise war between two windows ends with the last.
    void orderFollowsRestacks() {
        StackingModel model;
        model.Reset({{1, QRect(0, 0, 10, 10), true}, {2, QRect(0, 0, 10, 10), true}});
        model.Configured(1, QRect(0, 0, 10, 10), 2);
        model.Configured(2, QRect(0, 0, 10, 10), 1);
        model.Configured(1, QRect(0, 0, 10, 10), 2);
        QCOMPARE(model.Windows().size(), std::size_t(2));
        QCOMPARE(model.Windows().back().id, StackingModel::Id(1));
        model.Watch(2, QRect());
        QVERIFY(model.Covered());
        model.Watch(1, QRect());
        QVERIFY(!model.Covered());
    }

    // The program's own windows found with the starting order: another copy's strip over this
    // one counts for nothing, another program's window over both does.
    void oursFromTheStart() {
        StackingModel model;
        StackingModel::Window otherCopy{7, kBand, true};
        otherCopy.ours = true;
        model.Reset({{1, QRect(0, 0, 1920, 1080), true}, {kToolbar, kBand, true}, otherCopy});
        model.Watch(kToolbar, kStrip);
        QVERIFY(!model.Covered());
        model.Created({2, QRect(1700, 0, 10, 10), false});
        model.Mapped(2);
        QVERIFY(model.Covered());
        model.Configured(kToolbar, kBand, 2);
        QVERIFY(!model.Covered());
        // The other copy puts its strip back on top: nothing to do.
        model.Configured(7, kBand, kToolbar);
        QVERIFY(!model.Covered());
        QCOMPARE(model.Windows().back().id, StackingModel::Id(7));
    }

    // Before the toolbar window is known (its creation not reported yet) it is not covered.
    void unknownToolbarIsNotCovered() {
        StackingModel model;
        model.Reset({{1, QRect(0, 0, 1920, 1080), true}});
        model.Watch(kToolbar, kStrip);
        QVERIFY(!model.Covered());
        model.Created({kToolbar, kBand, false});
        model.Mapped(kToolbar);
        QVERIFY(!model.Covered());
        model.Created({2, QRect(1700, 0, 10, 10), false});
        model.Mapped(2);
        QVERIFY(model.Covered());
    }
};

QTEST_GUILESS_MAIN(TestStacking)
#include "tst_stacking.moc"
