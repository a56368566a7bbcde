// Two copies of the program on one desktop, their strips at the same place: neither takes the
// other's strip for a window risen over its own, so once both show, the two programs and the X
// server rest instead of restacking the strips over each other without end; and a window of
// another program mapped over them still has both strips put back on top of it.
#include "tests/e2e/witness.h"
#include "tests/support/restack_count.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <unistd.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// How long processor time is measured over, and the most a resting process may use of a core.
constexpr int kMeasureMs = 3000;
constexpr double kIdleShare = 0.02;
using Desktop = XServer::Desktop;

XServer::Options On(Desktop desktop) {
    XServer::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.desktop = desktop;
    return options;
}

bool StripShows(const QImage &screen) {
    const QPoint left = ControlCentre(kWidth, "LCP"), right = ControlCentre(kWidth, "RCP");
    return !screen.isNull() && (screen.pixel(left) & 0xffffff) == 0xff0000 &&
           (screen.pixel(right) & 0xffffff) == 0x00ff00;
}

// The processor time a process has used so far, user and system, in clock ticks; -1 when it
// cannot be read.
qint64 CpuTicks(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The name in parentheses may hold spaces: the fields are counted from the state after it,
    // the third field; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

struct Process {
    QString name;
    qint64 pid;
};

// What each process used of a core over the measuring interval, as a fraction; -1 for one that
// could not be read.
QList<double> CoreShares(const QList<Process> &processes) {
    QList<qint64> before;
    for (const Process &p : processes)
        before << CpuTicks(p.pid);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    const double seconds = clock.elapsed() / 1000.0;
    static const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    QList<double> shares;
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const qint64 after = CpuTicks(processes[i].pid);
        shares << (before[i] < 0 || after < 0 ? -1.0
                                              : (after - before[i]) / ticksPerSecond / seconds);
    }
    return shares;
}

// Measures and says which processes were not resting; empty when all were.
QString Busy(const QList<Process> &processes, RestackCount &restacks) {
    restacks.Take();
    const QList<double> shares = CoreShares(processes);
    const int restacked = restacks.Take();
    QStringList report, busy;
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const QString line =
            QStringLiteral("%1 %2 %").arg(processes[i].name).arg(100 * shares[i], 0, 'f', 1);
        report << line;
        if (shares[i] < 0 || shares[i] > kIdleShare)
            busy << line;
    }
    qInfo("over %d ms: %s; %d restacks among the top-level windows", kMeasureMs,
          qPrintable(report.join(QStringLiteral(", "))), restacked);
    if (restacked > 0)
        busy << QStringLiteral("%1 restacks among the top-level windows").arg(restacked);
    return busy.join(QStringLiteral(", "));
}

} // namespace

class TestTwoCopies : public QObject {
    Q_OBJECT

private slots:
    void bothRestAndStayOnTop_data() {
        QTest::addColumn<int>("desktop");
        for (Desktop d : {Desktop::Openbox, Desktop::Xfwm4Compositing, Desktop::OpenboxPicom})
            QTest::newRow(qPrintable(XServer::DesktopName(d))) << int(d);
    }

    void bothRestAndStayOnTop() {
        QFETCH(int, desktop);
        XServer server(On(Desktop(desktop)));
        QVERIFY(server.Ok());
        RestackCount restacks(server.Display());
        QVERIFY(restacks.Ok());

        Program first(server);
        QVERIFY(first.Started());
        QVERIFY2(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000),
                 "the first copy's strip did not show");
        const QStringList firstWindows = first.WaitForWindows();
        QCOMPARE(firstWindows.size(), 1);
        // The second copy is a program of its own, its strip at the same place.
        Program second(server);
        QVERIFY(second.Started());
        const QStringList secondWindows = second.WaitForWindows();
        QCOMPARE(secondWindows.size(), 1);
        QVERIFY(firstWindows != secondWindows);
        QVERIFY2(QTest::qWaitFor([&] { return StripShows(server.Screen()); }, 15000),
                 "the strips do not show");
        const quint32 strips[] = {firstWindows[0].toUInt(), secondWindows[0].toUInt()};

        QList<Process> processes{{QStringLiteral("first copy"), first.Pid()},
                                 {QStringLiteral("second copy"), second.Pid()},
                                 {QStringLiteral("X server"), server.ServerPid()}};
        if (server.CompositorPid() > 0)
            processes << Process{QStringLiteral("compositor"), server.CompositorPid()};
        QString busy = Busy(processes, restacks);
        QVERIFY2(busy.isEmpty(), qPrintable("with both strips shown: " + busy));

        // Another program's window over the strips' part of the screen: both strips come back
        // over it, and all rest again.
        Witness window(server, QRect(kWidth - 400, 0, 400, 120), Witness::Look::Blue);
        const QString windowId = window.WaitReady();
        QVERIFY(!windowId.isEmpty());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage screen = server.Screen();
                         return StripShows(screen) &&
                                (screen.pixel(kWidth - 390, 100) & 0xffffff) == 0x0000ff;
                     },
                     15000),
                 "the strip did not come back over the window");
        const quint32 frame = restacks.TopLevel(windowId.toUInt());
        QVERIFY(frame != XCB_NONE);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<quint32> order = restacks.Order();
                         return order.indexOf(strips[0]) > order.indexOf(frame) &&
                                order.indexOf(strips[1]) > order.indexOf(frame);
                     },
                     10000),
                 "a strip stayed below the window");
        busy = Busy(processes, restacks);
        QVERIFY2(busy.isEmpty(), qPrintable("after the window came: " + busy));
    }
};

int main(int argc, char **argv) {
    const int witness = witness::RunIfAsked(argc, argv);
    if (witness >= 0)
        return witness;
    QCoreApplication app(argc, argv);
    TestTwoCopies test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_two_copies.moc"
