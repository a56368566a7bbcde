// The picture over every monitor and what a change of monitors does to it, on made-up layouts:
// each monitor gets marks drawn at its top left and bottom right corners, then the layout
// changes step by step; every monitor must show its own marks at its new place, what no monitor
// shows must be black, what a monitor never showed must be the display's new picture, and a
// layout that comes back must show exactly what it showed before.
#include "base/error.h"
#include "drawing/monitor_surface.h"

#include <QPainter>
#include <QTest>

namespace {

// "NAME WxH+X+Y", a leading '*' for the primary monitor; layouts separated by '|'.
std::vector<MonitorArea> Layout(const QString &text) {
    std::vector<MonitorArea> monitors;
    for (const QString &item : text.split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(' ');
        const QStringList numbers = QString(parts[1]).replace('x', '+').split('+');
        MonitorArea m;
        m.primary = parts[0].startsWith('*');
        m.name = m.primary ? parts[0].mid(1) : parts[0];
        m.device =
            QRect(numbers[2].toInt(), numbers[3].toInt(), numbers[0].toInt(), numbers[1].toInt());
        monitors.push_back(m);
    }
    return monitors;
}

// The display's picture at a given time: every pixel tells where on the display it was and
// when it was taken.
QRgb Fresh(int generation, QPoint onDisplay) {
    return qRgb(100 + generation, onDisplay.x() & 0xff, onDisplay.y() & 0xff);
}

struct FakeDisplay {
    int generation = 0;
    int asked = 0;
    MonitorSurface::Source Source() {
        return [this](const QRect &area) {
            ++asked;
            QImage picture(area.size(), QImage::Format_RGB32);
            for (int y = 0; y < area.height(); ++y)
                for (int x = 0; x < area.width(); ++x)
                    picture.setPixel(x, y, Fresh(generation, area.topLeft() + QPoint(x, y)));
            return picture;
        };
    }
};

QRgb Mark(const QString &name, int corner) {
    return qRgb(0, 10 + corner, qHash(name) % 200 + 20);
}

// The picture's pixel at a place on the display.
QRgb At(const MonitorSurface &surface, QPoint onDisplay) {
    QImage plain = surface.Image();
    plain.setDevicePixelRatio(1);
    return plain.pixel(onDisplay - surface.Bounds().topLeft()) | 0xff000000;
}

// Draws the two marks of every monitor shown.
void DrawMarks(MonitorSurface &surface, const std::vector<MonitorArea> &monitors) {
    QImage &image = surface.Image();
    const qreal ratio = image.devicePixelRatio();
    image.setDevicePixelRatio(1);
    for (const MonitorArea &m : monitors) {
        const QPoint at = m.device.topLeft() - surface.Bounds().topLeft();
        image.setPixel(at + QPoint(2, 2), Mark(m.name, 0));
        image.setPixel(at + QPoint(m.device.width() - 3, m.device.height() - 3), Mark(m.name, 1));
    }
    image.setDevicePixelRatio(ratio);
}

} // namespace

class TestMonitorSurface : public QObject {
    Q_OBJECT

private slots:
    void changes_data() {
        QTest::addColumn<QString>("layouts");
        QTest::newRow("projector plugged in right") << "*L 1920x1080+0+0 | *L 1920x1080+0+0, "
                                                       "P 1280x720+1920+0";
        QTest::newRow("projector plugged in left")
            << "*L 1920x1080+0+0 | P 1280x720+0+0, *L 1920x1080+1280+0";
        QTest::newRow("projector unplugged and back")
            << "*L 1920x1080+0+0, P 1280x720+1920+0 | *L 1920x1080+0+0 | "
               "*L 1920x1080+0+0, P 1280x720+1920+0";
        QTest::newRow("lower resolution and back")
            << "*L 1920x1080+0+0 | *L 1024x768+0+0 | *L 1920x1080+0+0";
        QTest::newRow("mirrored and back")
            << "*L 1920x1080+0+0, P 1280x720+1920+0 | *L 1024x768+0+0, P 1024x768+0+0 | "
               "*L 1920x1080+0+0, P 1280x720+1920+0";
        QTest::newRow("sides swapped and back")
            << "*L 1920x1080+0+0, P 1280x720+1920+0 | P 1280x720+0+0, *L 1920x1080+1280+0 | "
               "*L 1920x1080+0+0, P 1280x720+1920+0";
        QTest::newRow("projector below, off the corner")
            << "*L 1920x1080+0+0 | *L 1920x1080+0+0, P 1280x720+320+1080";
        QTest::newRow("larger than ever")
            << "*L 1024x768+0+0, P 800x600+1024+0 | *L 1920x1080+0+0, P 800x600+1920+0";
        QTest::newRow("back at another size")
            << "*L 1920x1080+0+0, P 1280x720+1920+0 | *L 1920x1080+0+0 | "
               "*L 1920x1080+0+0, P 1920x1080+1920+0";
        QTest::newRow("primary moves to the projector")
            << "*L 1920x1080+0+0, P 1280x720+1920+0 | L 1920x1080+0+0, *P 1280x720+1920+0";
    }
    void changes() {
        QFETCH(QString, layouts);
        const QStringList steps = layouts.split('|');
        FakeDisplay display;
        MonitorSurface surface;
        const std::vector<MonitorArea> first = Layout(steps.first());
        surface.Start(first, 1.0, display.Source());
        QCOMPARE(display.asked, 1);
        DrawMarks(surface, first);
        const QImage before = surface.Image().copy();

        // Every monitor ever shown, with its size when its marks were drawn.
        std::map<QString, QRect> marked;
        for (const MonitorArea &m : first)
            marked[m.name] = QRect(QPoint(0, 0), m.device.size());
        std::map<QString, QSize> largest;
        for (const MonitorArea &m : first)
            largest[m.name] = m.device.size();

        for (int step = 1; step < steps.size(); ++step) {
            display.generation = step;
            const std::vector<MonitorArea> monitors = Layout(steps[step]);
            surface.Change(monitors, 1.0, display.Source());
            QRect bounds;
            for (const MonitorArea &m : monitors)
                bounds |= m.device;
            QCOMPARE(surface.Bounds(), bounds);
            QCOMPARE(surface.Image().size(), bounds.size());

            QRegion shown;
            for (const MonitorArea &m : monitors) {
                shown |= m.device;
                // Mirrored monitors show one picture: the primary's, or the first one's.
                const bool mirrored =
                    std::count_if(monitors.begin(), monitors.end(),
                                  [&](const MonitorArea &o) { return o.device == m.device; }) > 1;
                if (mirrored && !m.primary)
                    continue;
                const QPoint at = m.device.topLeft();
                const QSize size = m.device.size();
                if (!marked.count(m.name)) {
                    // New: the display's picture as it is now.
                    QCOMPARE(At(surface, at), Fresh(step, at));
                    continue;
                }
                QCOMPARE(At(surface, at + QPoint(2, 2)), Mark(m.name, 0));
                const QSize was = largest[m.name];
                if (size == marked[m.name].size())
                    QCOMPARE(At(surface, at + QPoint(size.width() - 3, size.height() - 3)),
                             Mark(m.name, 1));
                if (size.width() > was.width()) {
                    // Never shown this far right: new picture there.
                    const QPoint beyond = at + QPoint(size.width() - 1, 0);
                    QCOMPARE(At(surface, beyond), Fresh(step, beyond));
                }
                largest[m.name] = was.expandedTo(size);
            }
            // Nothing shows black; and only that.
            QCOMPARE(surface.Shown(), shown.translated(-bounds.topLeft()));
            QCOMPARE(surface.CoversBounds(), shown == QRegion(bounds));
            for (const QRect &r : QRegion(bounds).subtracted(shown))
                for (QPoint p : {r.topLeft(), r.bottomRight(), r.center()})
                    QCOMPARE(At(surface, p), qRgb(0, 0, 0));
        }

        if (steps.size() > 2 && steps.last().simplified() == steps.first().simplified()) {
            // Round trip: every pixel as it was.
            QVERIFY(surface.Image() == before);
            // A monitor whose whole picture is on show keeps no second copy of it.
            for (const QString &layout : steps)
                for (const MonitorArea &m : Layout(layout))
                    QVERIFY2(!surface.KeptPicture(m.name), qPrintable(m.name));
        }
    }

    // A clear of the whiteboard: every monitor white, the gaps black, and what monitors that went
    // away or shrank kept is forgotten.
    void fill() {
        FakeDisplay display;
        MonitorSurface surface;
        surface.Start(Layout("*L 400x300+0+0, P 200x100+400+50"), 1.0, display.Source());
        surface.Change(Layout("*L 200x100+0+0"), 1.0, display.Source());
        QVERIFY(surface.KeptPicture("L") || surface.KeptPicture("P"));
        surface.Change(Layout("*L 400x300+0+0, P 200x100+400+50"), 1.0, display.Source());
        surface.Fill(Qt::white);
        QVERIFY(!surface.KeptPicture("L") && !surface.KeptPicture("P"));
        QCOMPARE(At(surface, QPoint(399, 299)), qRgb(255, 255, 255));
        QCOMPARE(At(surface, QPoint(450, 100)), qRgb(255, 255, 255));
        QCOMPARE(At(surface, QPoint(450, 10)), qRgb(0, 0, 0));
        // The projector comes back white.
        display.generation = 7;
        surface.Change(Layout("*L 400x300+0+0"), 1.0, display.Source());
        surface.Change(Layout("*L 400x300+0+0, P 200x100+400+50"), 1.0, display.Source());
        QCOMPARE(At(surface, QPoint(450, 100)), qRgb(255, 255, 255));
    }

    // At a pixel ratio the picture is the display's pixels, kept one for one.
    void ratio() {
        FakeDisplay display;
        MonitorSurface surface;
        surface.Start(Layout("*L 400x300+0+0, P 200x100+400+0"), 2.0, display.Source());
        QCOMPARE(surface.Image().devicePixelRatio(), 2.0);
        QCOMPARE(surface.Image().size(), QSize(600, 300));
        DrawMarks(surface, Layout("*L 400x300+0+0, P 200x100+400+0"));
        surface.Change(Layout("P 200x100+0+0, *L 400x300+200+0"), 2.0, display.Source());
        QCOMPARE(surface.Image().devicePixelRatio(), 2.0);
        QCOMPARE(At(surface, QPoint(202, 2)), Mark("L", 0));
        QCOMPARE(At(surface, QPoint(2, 2)), Mark("P", 0));
        QCOMPARE(At(surface, QPoint(597, 297)), Mark("L", 1));
    }

    // A picture that comes later (the screen beneath the shown window): what a change newly
    // shows is black and takes no strokes until Complete() brings it, through further changes;
    // what was shown keeps its picture.
    void later_data() {
        QTest::addColumn<QString>("layouts");
        QTest::newRow("projector plugged in") << "*L 400x300+0+0 | *L 400x300+0+0, P 200x100+400+0";
        QTest::newRow("plugged in, then moved to the left")
            << "*L 400x300+0+0 | *L 400x300+0+0, P 200x100+400+0 | P 200x100+0+0, *L "
               "400x300+200+0";
        QTest::newRow("plugged in, out and in again")
            << "*L 400x300+0+0 | *L 400x300+0+0, P 200x100+400+0 | *L 400x300+0+0 | *L "
               "400x300+0+0, P 200x100+400+0";
        QTest::newRow("larger than ever") << "*L 200x100+0+0, P 100x100+200+0 | *L "
                                             "400x300+0+0, P 100x100+400+0";
        QTest::newRow("every monitor new") << "*L 400x300+0+0 | *S 600x300+0+0";
    }
    void later() {
        QFETCH(QString, layouts);
        const QStringList steps = layouts.split('|');
        FakeDisplay display;
        MonitorSurface surface;
        const std::vector<MonitorArea> first = Layout(steps.first());
        surface.Start(first, 1.0, display.Source());
        DrawMarks(surface, first);
        std::map<QString, QSize> marked;
        for (const MonitorArea &m : first)
            marked[m.name] = m.device.size();

        int asked = 0;
        const MonitorSurface::Source later = [&](const QRect &) {
            ++asked;
            return QImage();
        };
        for (const QString &step : steps.mid(1))
            surface.Change(Layout(step), 1.0, later);
        QVERIFY(asked > 0);

        // What was never shown, on the display.
        const std::vector<MonitorArea> last = Layout(steps.last());
        QRegion monitors, unseen;
        for (const MonitorArea &m : last) {
            monitors |= m.device;
            const auto was = marked.find(m.name);
            unseen |= QRegion(m.device) -
                      (was == marked.end() ? QRect() : QRect(m.device.topLeft(), was->second));
        }
        const QPoint origin = surface.Bounds().topLeft();
        QCOMPARE(surface.Pending(), unseen.translated(-origin));
        QCOMPARE(surface.Shown(), (monitors - unseen).translated(-origin));
        QVERIFY(!surface.CoversBounds());
        for (const QRect &r : unseen)
            for (QPoint p : {r.topLeft(), r.bottomRight(), r.center()})
                QCOMPARE(At(surface, p), qRgb(0, 0, 0));
        for (const MonitorArea &m : last)
            if (marked.count(m.name))
                QCOMPARE(At(surface, m.device.topLeft() + QPoint(2, 2)), Mark(m.name, 0));

        // The picture comes: asked once, for the rectangle around what was still to come.
        display.generation = 9;
        display.asked = 0;
        const QRegion done = surface.Complete(display.Source());
        QCOMPARE(display.asked, 1);
        QCOMPARE(done, unseen.translated(-origin));
        QVERIFY(surface.Pending().isEmpty());
        QCOMPARE(surface.Shown(), monitors.translated(-origin));
        for (const QRect &r : unseen)
            for (QPoint p : {r.topLeft(), r.bottomRight(), r.center()})
                QCOMPARE(At(surface, p), Fresh(9, p));
        for (const MonitorArea &m : last)
            if (marked.count(m.name))
                QCOMPARE(At(surface, m.device.topLeft() + QPoint(2, 2)), Mark(m.name, 0));
        // Nothing more to come.
        QVERIFY(surface.Complete(display.Source()).isEmpty());
        QCOMPARE(display.asked, 1);
    }

    // A monitor whose picture was still to come when it went away gets it when it is back and
    // the picture can be had.
    void laterAndBack() {
        FakeDisplay display;
        MonitorSurface surface;
        surface.Start(Layout("*L 400x300+0+0"), 1.0, display.Source());
        surface.Change(Layout("*L 400x300+0+0, P 200x100+400+0"), 1.0,
                       [](const QRect &) { return QImage(); });
        surface.Change(Layout("*L 400x300+0+0"), 1.0, display.Source());
        QVERIFY(surface.Pending().isEmpty());
        display.generation = 3;
        surface.Change(Layout("*L 400x300+0+0, P 200x100+400+0"), 1.0, display.Source());
        QVERIFY(surface.Pending().isEmpty());
        QCOMPARE(surface.Shown(), QRegion(0, 0, 400, 300) + QRegion(400, 0, 200, 100));
        QCOMPARE(At(surface, QPoint(450, 50)), Fresh(3, QPoint(450, 50)));
    }

    // A clear while a picture is still to come fills that monitor too: nothing is left to come.
    void fillWhileLater() {
        FakeDisplay display;
        MonitorSurface surface;
        surface.Start(Layout("*L 400x300+0+0"), 1.0, display.Source());
        surface.Change(Layout("*L 400x300+0+0, P 200x300+400+0"), 1.0,
                       [](const QRect &) { return QImage(); });
        QVERIFY(!surface.CoversBounds());
        surface.Fill(Qt::white);
        QVERIFY(surface.Pending().isEmpty());
        QVERIFY(surface.CoversBounds());
        QCOMPARE(At(surface, QPoint(500, 150)), qRgb(255, 255, 255));
    }

    // A picture of the wrong size (the display changed meanwhile) is an error, not a surface
    // that does not cover the monitors.
    void wrongPicture() {
        MonitorSurface surface;
        QVERIFY_THROWS_EXCEPTION(Error,
                                 surface.Start(Layout("*L 400x300+0+0"), 1.0, [](const QRect &) {
                                     return QImage(10, 10, QImage::Format_RGB32);
                                 }));
        QVERIFY(surface.IsNull());
    }
};

QTEST_GUILESS_MAIN(TestMonitorSurface)
#include "tst_monitor_surface.moc"
