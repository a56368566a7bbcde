// Xorg with a touch screen and a pen (XorgInput) drives a Qt program as a user's fingers and pen
// would: a window of another copy of this binary takes touch and tablet events and reports what
// reaches it. Two fingers arrive as the points of one touch sequence, with ids of their own and
// where they were put down, moved and lifted, and no mouse events; the pen comes into proximity,
// presses with the pressure sent, drags and leaves. Both on one monitor and on a projector beside
// it, which widens the screen the devices span.
#include "tests/support/xorg_input.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTabletEvent>
#include <QTest>
#include <QTouchEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kSwitch[] = "--input-log";

void Report(const QString &line) {
    std::fputs(qPrintable(line), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString At(QPointF p) {
    return QStringLiteral("%1,%2").arg(p.x(), 0, 'f', 2).arg(p.y(), 0, 'f', 2);
}

const char *StateName(QEventPoint::State state) {
    switch (state) {
    case QEventPoint::Pressed:
        return "pressed";
    case QEventPoint::Updated:
        return "moved";
    case QEventPoint::Stationary:
        return "stationary";
    case QEventPoint::Released:
        return "released";
    default:
        return "unknown";
    }
}

const char *PointerName(QPointingDevice::PointerType type) {
    switch (type) {
    case QPointingDevice::PointerType::Pen:
        return "pen";
    case QPointingDevice::PointerType::Eraser:
        return "eraser";
    case QPointingDevice::PointerType::Finger:
        return "finger";
    case QPointingDevice::PointerType::Generic:
        return "generic";
    default:
        return "other";
    }
}

// Reports, one line each, the touch, tablet and mouse events that reach it, in screen pixels:
//   touch begin|update|end|cancel ID:STATE:X,Y ...   (points by id)
//   tablet press|move|release X,Y PRESSURE BUTTON BUTTONS POINTER
//   mouse press|move|release X,Y BUTTON
class LogWindow : public QWidget {
public:
    explicit LogWindow(const QRect &geometry)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        setTabletTracking(true);
        setGeometry(geometry);
    }

protected:
    bool event(QEvent *event) override {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: {
            auto *touch = static_cast<QTouchEvent *>(event);
            QList<QEventPoint> points = touch->points();
            std::sort(points.begin(), points.end(),
                      [](const QEventPoint &a, const QEventPoint &b) { return a.id() < b.id(); });
            QString line = QStringLiteral("touch %1")
                               .arg(event->type() == QEvent::TouchBegin    ? "begin"
                                    : event->type() == QEvent::TouchUpdate ? "update"
                                    : event->type() == QEvent::TouchEnd    ? "end"
                                                                           : "cancel");
            for (const QEventPoint &point : points)
                line += QStringLiteral(" %1:%2:%3")
                            .arg(point.id())
                            .arg(StateName(point.state()), At(point.globalPosition()));
            Report(line);
            event->accept();
            return true;
        }
        default:
            return QWidget::event(event);
        }
    }
    void tabletEvent(QTabletEvent *event) override {
        Report(QStringLiteral("tablet %1 %2 %3 %4 %5 %6")
                   .arg(event->type() == QEvent::TabletPress     ? "press"
                        : event->type() == QEvent::TabletRelease ? "release"
                                                                 : "move",
                        At(event->globalPosition()))
                   .arg(event->pressure(), 0, 'f', 3)
                   .arg(int(event->button()))
                   .arg(int(event->buttons()))
                   .arg(PointerName(event->pointerType())));
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override { Mouse("press", event); }
    void mouseMoveEvent(QMouseEvent *event) override { Mouse("move", event); }
    void mouseReleaseEvent(QMouseEvent *event) override { Mouse("release", event); }
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor(0x33, 0x66, 0xcc));
        if (!ready_) {
            ready_ = true;
            QMetaObject::invokeMethod(
                this, [] { Report("ready"); }, Qt::QueuedConnection);
        }
    }

private:
    void Mouse(const char *what, QMouseEvent *event) {
        Report(QStringLiteral("mouse %1 %2 %3")
                   .arg(what, At(event->globalPosition()))
                   .arg(int(event->button())));
    }
    bool ready_ = false;
};

// Proximity events go to the application, not to a window.
class ProximityLog : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::TabletEnterProximity ||
            event->type() == QEvent::TabletLeaveProximity)
            Report(QStringLiteral("proximity %1 %2")
                       .arg(event->type() == QEvent::TabletEnterProximity ? "in" : "out",
                            PointerName(static_cast<QTabletEvent *>(event)->pointerType())));
        return QObject::eventFilter(watched, event);
    }
};

int RunLogIfAsked(int argc, char **argv) {
    if (argc != 6 || std::strcmp(argv[1], kSwitch) != 0)
        return -1;
    QApplication app(argc, argv);
    ProximityLog proximity;
    app.installEventFilter(&proximity);
    LogWindow window(
        QRect(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])));
    window.show();
    return app.exec();
}

// The log window on a server, and what it has reported.
class InputLog {
public:
    InputLog(const XServer &server, const QRect &geometry) {
        process_.setProcessEnvironment(server.Environment());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(),
                       {kSwitch, QString::number(geometry.x()), QString::number(geometry.y()),
                        QString::number(geometry.width()), QString::number(geometry.height())});
    }
    ~InputLog() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    InputLog(const InputLog &) = delete;
    InputLog &operator=(const InputLog &) = delete;

    QStringList Lines() {
        output_ += process_.readAllStandardOutput();
        return QString::fromLatin1(output_).split('\n', Qt::SkipEmptyParts);
    }
    // The lines of this kind ("touch", "tablet", "proximity", "mouse").
    QStringList Lines(const QString &kind) {
        return Lines().filter(QRegularExpression('^' + kind + ' '));
    }
    bool WaitReady() {
        return QTest::qWaitFor([&] { return Lines().contains("ready"); }, 15000);
    }
    // Polls until there are more lines of this kind than `before`; the first new one, or "".
    QString WaitForNext(const QString &kind, qsizetype before) {
        QStringList lines;
        (void)QTest::qWaitFor([&] { return (lines = Lines(kind)).size() > before; }, 5000);
        return lines.size() > before ? lines[before] : QString();
    }

private:
    QProcess process_;
    QByteArray output_;
};

// A touch point as the log reports it.
struct Point {
    int id = -1;
    QString state;
    QPointF at;
};

// The points of a "touch" line, with its kind (begin, update...) first.
QString ParseTouch(const QString &line, QList<Point> *points) {
    const QStringList parts = line.split(' ');
    points->clear();
    for (const QString &part : parts.mid(2)) {
        const QStringList fields = part.split(':');
        const QStringList xy = fields.value(2).split(',');
        points->append({fields.value(0).toInt(), fields.value(1),
                        QPointF(xy.value(0).toDouble(), xy.value(1).toDouble())});
    }
    return parts.value(1);
}

// Within a pixel of where it was sent (a quarter pixel into it).
bool Near(QPointF seen, QPoint sent) {
    return qAbs(seen.x() - sent.x()) <= 1 && qAbs(seen.y() - sent.y()) <= 1;
}

// The screen as XorgInput starts it, with a projector right of the panel if asked.
bool SetUp(XorgInput &server, QSize projector) {
    return projector.isEmpty() ||
           server.SwitchOn("DUMMY1", projector, XorgDummy::Side::RightOf, "DUMMY0");
}

} // namespace

class TestXorgInputSmoke : public QObject {
    Q_OBJECT

private slots:
    void twoFingers_data() {
        QTest::addColumn<QSize>("projector");
        QTest::addColumn<QPoint>("first");
        QTest::addColumn<QPoint>("second");
        QTest::addColumn<QPoint>("moved");
        QTest::newRow("apart on the panel")
            << QSize() << QPoint(200, 150) << QPoint(700, 500) << QPoint(760, 540);
        QTest::newRow("the panel's corners")
            << QSize() << QPoint(0, 0) << QPoint(1919, 1079) << QPoint(1900, 1060);
        QTest::newRow("the second on a projector, moved to its corner")
            << QSize(1280, 720) << QPoint(100, 100) << QPoint(2500, 400) << QPoint(3199, 719);
    }
    void twoFingers() {
        QFETCH(QSize, projector);
        QFETCH(QPoint, first);
        QFETCH(QPoint, second);
        QFETCH(QPoint, moved);
        XorgInput server;
        if (!server.Missing().isEmpty())
            QSKIP(qPrintable(server.Problem()));
        QVERIFY2(server.Ok(), qPrintable(server.Problem()));
        qInfo("Xorg with a touch screen and a pen ready after %.2f s", server.StartSeconds());
        QVERIFY2(SetUp(server, projector), qPrintable(server.Problem()));
        InputLog log(server, QRect(QPoint(0, 0), server.RootSize()));
        QVERIFY(log.WaitReady());

        // Each step makes one touch event: its kind, then the first finger's point and the
        // second's as Qt has them (no state: that finger is not down).
        struct Step {
            const char *what;
            std::function<bool()> act;
            const char *kind;
            const char *firstState;
            QPoint firstAt;
            const char *secondState;
            QPoint secondAt;
        };
        const Step steps[] = {
            {"first down",
             [&] { return server.TouchDown(1, first); },
             "begin",
             "pressed",
             first,
             nullptr,
             {}},
            {"second down", [&] { return server.TouchDown(2, second); }, "update", "stationary",
             first, "pressed", second},
            {"second moved", [&] { return server.TouchMove(2, moved); }, "update", "stationary",
             first, "moved", moved},
            {"first up", [&] { return server.TouchUp(1); }, "update", "released", first,
             "stationary", moved},
            {"second up", [&] { return server.TouchUp(2); }, "end", nullptr, {}, "released", moved},
        };
        int firstId = -1, secondId = -1;
        for (const Step &step : steps) {
            const qsizetype before = log.Lines("touch").size();
            QVERIFY2(step.act(),
                     qPrintable(QStringLiteral("%1: %2").arg(step.what, server.Problem())));
            const QString line = log.WaitForNext("touch", before);
            const QString context = QStringLiteral("%1: \"%2\"").arg(step.what, line);
            QList<Point> points;
            QVERIFY2(ParseTouch(line, &points) == step.kind, qPrintable(context));
            QCOMPARE(points.size(), (step.firstState ? 1 : 0) + (step.secondState ? 1 : 0));
            for (const Point &point : points) {
                // Fingers are told apart by their ids, which Qt keeps while they are down.
                const bool isFirst =
                    (firstId < 0 && step.firstState && !step.secondState) || point.id == firstId;
                if (firstId < 0 && isFirst)
                    firstId = point.id;
                if (!isFirst && secondId < 0)
                    secondId = point.id;
                QVERIFY2(point.id == (isFirst ? firstId : secondId), qPrintable(context));
                QVERIFY2(point.state == (isFirst ? step.firstState : step.secondState),
                         qPrintable(context));
                QVERIFY2(Near(point.at, isFirst ? step.firstAt : step.secondAt),
                         qPrintable(context));
            }
        }
        QVERIFY(firstId != secondId);
        QCOMPARE(server.FingersDown(), 0);
        // Taken as touch, none of it became mouse events.
        QCOMPARE(log.Lines("mouse"), QStringList());
    }

    void pen_data() {
        QTest::addColumn<QSize>("projector");
        QTest::addColumn<QPoint>("hover");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<int>("button"); // X's: 1 the tip, 3 the upper side button
        QTest::addColumn<double>("pressure");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<double>("dragPressure");
        QTest::addColumn<int>("qtButton");
        QTest::newRow("a light touch on the panel")
            << QSize() << QPoint(300, 200) << QPoint(320, 210) << 1 << 0.1 << QPoint(400, 260)
            << 0.25 << int(Qt::LeftButton);
        QTest::newRow("a firm touch on a projector")
            << QSize(1280, 720) << QPoint(2000, 300) << QPoint(2100, 350) << 1 << 0.9
            << QPoint(3199, 719) << 0.6 << int(Qt::LeftButton);
        QTest::newRow("the side button, hovering")
            << QSize() << QPoint(1000, 600) << QPoint(1010, 590) << 3 << 0.0 << QPoint(900, 500)
            << 0.0 << int(Qt::RightButton);
    }
    void pen() {
        QFETCH(QSize, projector);
        QFETCH(QPoint, hover);
        QFETCH(QPoint, press);
        QFETCH(int, button);
        QFETCH(double, pressure);
        QFETCH(QPoint, drag);
        QFETCH(double, dragPressure);
        QFETCH(int, qtButton);
        XorgInput server;
        if (!server.Missing().isEmpty())
            QSKIP(qPrintable(server.Problem()));
        QVERIFY2(server.Ok(), qPrintable(server.Problem()));
        QVERIFY2(SetUp(server, projector), qPrintable(server.Problem()));
        InputLog log(server, QRect(QPoint(0, 0), server.RootSize()));
        QVERIFY(log.WaitReady());

        QVERIFY2(server.PenIn(hover), qPrintable(server.Problem()));
        QCOMPARE(log.WaitForNext("proximity", 0), QStringLiteral("proximity in pen"));
        // Hovering moves the pointer: Qt 6.4 makes mouse moves of it, tablet moves only while a
        // button is down.
        QVERIFY2(QTest::qWaitFor([&] { return PointerWent(log, hover); }, 5000),
                 qPrintable(log.Lines().join('\n')));
        QVERIFY2(server.PenMove(press, 0), qPrintable(server.Problem()));
        QVERIFY2(QTest::qWaitFor([&] { return PointerWent(log, press); }, 5000),
                 qPrintable(log.Lines().join('\n')));

        const auto pressed =
            button == 1 ? server.PenTip(true, pressure) : server.PenButton(button, true);
        QVERIFY2(pressed, qPrintable(server.Problem()));
        QString mismatch;
        mismatch = TabletMismatch(log.WaitForNext("tablet", 0), "press", press, pressure, qtButton);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY2(server.PenMove(drag, dragPressure), qPrintable(server.Problem()));
        mismatch =
            TabletMismatch(log.WaitForNext("tablet", 1), "move", drag, dragPressure, qtButton);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        const auto released = button == 1 ? server.PenTip(false) : server.PenButton(button, false);
        QVERIFY2(released, qPrintable(server.Problem()));
        mismatch = TabletMismatch(log.WaitForNext("tablet", 2), "release", drag, 0, qtButton);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY2(server.PenOut(), qPrintable(server.Problem()));
        QCOMPARE(log.WaitForNext("proximity", 1), QStringLiteral("proximity out pen"));
        QCOMPARE(log.Lines("tablet").size(), 3);
        // Taken as tablet events, the press and the release were not made mouse clicks too.
        QCOMPARE(log.Lines("mouse").filter(QRegularExpression("^mouse (press|release)")),
                 QStringList());
    }

private:
    // Whether the log has a mouse or tablet move at this point.
    static bool PointerWent(InputLog &log, QPoint at) {
        for (const QString &line : log.Lines()) {
            const QStringList parts = line.split(' ');
            if ((parts.value(0) == "mouse" || parts.value(0) == "tablet") &&
                parts.value(1) == "move" && Near(ParseAt(parts.value(2)), at))
                return true;
        }
        return false;
    }
    static QPointF ParseAt(const QString &text) {
        const QStringList xy = text.split(',');
        return QPointF(xy.value(0).toDouble(), xy.value(1).toDouble());
    }
    // "tablet PHASE X,Y PRESSURE BUTTON BUTTONS pen": the event's button is the one pressed or
    // released, none for a move; the buttons held are that one, after a release none. What
    // differs from that, or "" if nothing does.
    static QString TabletMismatch(const QString &line, const QString &phase, QPoint at,
                                  double pressure, int button) {
        const QStringList parts = line.split(' ');
        const bool same = parts.size() == 7 && parts[1] == phase && Near(ParseAt(parts[2]), at) &&
                          qAbs(parts[3].toDouble() - pressure) <= 0.002 &&
                          parts[4].toInt() == (phase == "move" ? 0 : button) &&
                          parts[5].toInt() == (phase == "release" ? 0 : button) &&
                          parts[6] == "pen";
        return same ? QString()
                    : QStringLiteral("\"%1\" is not a %2 at %3,%4 with pressure %5 and button %6")
                          .arg(line, phase)
                          .arg(at.x())
                          .arg(at.y())
                          .arg(pressure)
                          .arg(button);
    }
};

int main(int argc, char **argv) {
    const int log = RunLogIfAsked(argc, argv);
    if (log >= 0)
        return log;
    QCoreApplication app(argc, argv);
    TestXorgInputSmoke test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xorg_input_smoke.moc"
