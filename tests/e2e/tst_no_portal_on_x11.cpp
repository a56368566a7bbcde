// On a plain X server the program reads the screen itself: through writing mode, a stroke, a
// capture and the whiteboard it never asks the desktop's screenshot portal, although one answers
// on its session bus. dbus-monitor watches that bus; it must have seen the program's own traffic,
// and the portal call that the test makes itself afterwards, for its silence to count.
#include "base/error.h"
#include "platform/portal/screenshot.h"
#include "tests/support/strip_layout.h"
#include "tests/support/xserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr QRgb kRed = 0xff0000;
constexpr QRgb kWhite = 0xffffff;
const QString kToolbar = QStringLiteral("role:TForm1");
const QString kWriting = QStringLiteral("role:TForm2");
const QString kWhiteboard = QStringLiteral("role:TForm3");
const QString kSaveDialog = QStringLiteral("^另存为");
const QPoint kRest(kWidth / 2, kHeight - 20);
constexpr char kFakePortal[] = DORVIK_SOURCE_DIR "/tests/platform/fake_portal.py";
constexpr char kScreenshotInterface[] = "org.freedesktop.portal.Screenshot";

// A child process reporting in lines on its standard output, read without the event loop.
class Reporter {
public:
    explicit Reporter(QProcess &process) : process_(process) {}
    std::optional<QString> WaitForLine(const QString &prefix, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (const QString &line : Lines(prefix))
                return line;
            if (deadline.hasExpired() || process_.state() != QProcess::Running)
                return std::nullopt;
            process_.waitForReadyRead(
                int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
        }
    }
    QStringList Lines(const QString &prefix) {
        while (process_.state() == QProcess::Running && process_.waitForReadyRead(0)) {
        }
        while (process_.canReadLine())
            lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
        QStringList found;
        for (const QString &line : lines_)
            if (line.startsWith(prefix))
                found << line;
        return found;
    }

private:
    QProcess &process_;
    QStringList lines_;
};

// Ends a helper process when the test is over, however it ends.
struct Stopped {
    QProcess &process;
    ~Stopped() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

} // namespace

class TestNoPortalOnX11 : public QObject {
    Q_OBJECT

private:
    QString BusAddress(const XServer &server) const {
        return server.Environment().value("DBUS_SESSION_BUS_ADDRESS");
    }

    QString MonitorLog() const {
        QFile file(log_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Sends a signal of the test's own on the bus and polls until the monitor has logged it:
    // the bus delivers in order, so whatever went before it is in the log too. Returns the log
    // up to it.
    QString LogUpTo(const XServer &server, const QString &marker) {
        QString log;
        const QString logged = QStringLiteral("string \"%1\"").arg(marker);
        const bool seen = QTest::qWaitFor(
            [&] {
                server.Run("dbus-send", {"--session", "--type=signal", "/io/github/quenmar/test",
                                         "io.github.quenmar.Test.Marker", "string:" + marker});
                log = MonitorLog();
                return log.contains(logged);
            },
            15000);
        return seen ? log.left(log.indexOf(logged)) : QString();
    }

    // The unique bus names of the connections a process has open now.
    QStringList BusNamesOf(const XServer &server, qint64 pid) const {
        const QString names =
            server.Run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
        static const QRegularExpression unique(QStringLiteral("string \"(:[0-9.]+)\""));
        QStringList own;
        for (auto it = unique.globalMatch(names); it.hasNext();) {
            const QString name = it.next().captured(1);
            const QString answer = server.Run(
                "dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name});
            if (answer.contains(QStringLiteral("uint32 %1\n").arg(pid)))
                own << name;
        }
        return own;
    }

    QString WaitShown(const Program &program, const QString &key) const {
        QStringList ids;
        (void)QTest::qWaitFor(
            [&] {
                ids = program.Shown(key);
                return !ids.isEmpty();
            },
            15000);
        return ids.value(0);
    }

    static void Press(const XServer &server, const QString &control) {
        const QPoint at = ControlCentre(kWidth, control);
        server.Click(at.x(), at.y());
        server.MoveTo(kRest.x(), kRest.y());
    }

    QString log_;

private slots:
    void everyModeWithoutThePortal() {
        XServer::Options options;
        options.width = kWidth;
        options.height = kHeight;
        options.windowManager = true;
        XServer server(options);
        QVERIFY(server.Ok());
        const QString address = BusAddress(server);
        QVERIFY(!address.isEmpty());

        // A portal that would answer, so that a call to it could not fail unseen.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(qRgb(12, 34, 56));
        const QString picturePath = folder.filePath("picture.png");
        QVERIFY(picture.save(picturePath, "PNG"));
        QVERIFY(QDir(folder.path()).mkdir("saved"));
        QProcess portal;
        portal.setProcessEnvironment(server.Environment());
        portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        portal.start("/usr/bin/python3",
                     {kFakePortal, address, picturePath, folder.filePath("saved"), "picture"});
        Stopped portalStopped{portal};
        QVERIFY(portal.waitForStarted(10000));
        Reporter portalReport(portal);
        QVERIFY2(portalReport.WaitForLine("ready", 20000), "the stand-in portal did not start");

        // Everything on the bus, from before the program starts.
        log_ = folder.filePath("monitor.log");
        QProcess monitor;
        monitor.setProcessEnvironment(server.Environment());
        monitor.setStandardOutputFile(log_);
        monitor.setStandardErrorFile(QProcess::nullDevice());
        monitor.start("dbus-monitor", {"--address", address});
        Stopped monitorStopped{monitor};
        QVERIFY(monitor.waitForStarted(10000));
        QVERIFY2(!LogUpTo(server, "start").isNull(), "dbus-monitor logs nothing");

        {
            Program program(server);
            QVERIFY(program.Started());
            QVERIFY(!WaitShown(program, kToolbar).isEmpty());
            const QPoint leftSwatch = ControlCentre(kWidth, "LCP");
            QVERIFY(QTest::qWaitFor(
                [&] { return server.Pixel(leftSwatch.x(), leftSwatch.y()) == kRed; }, 15000));
            QStringList names;
            (void)QTest::qWaitFor(
                [&] {
                    names = BusNamesOf(server, program.Pid());
                    return !names.isEmpty();
                },
                10000);
            QVERIFY2(!names.isEmpty(), "the program has no connection to its session bus");

            // Writing mode, a stroke in the left button's colour, back to the toolbar.
            Press(server, "SpeedButton3");
            QVERIFY(!WaitShown(program, kWriting).isEmpty());
            const int y = 400;
            server.MoveTo(200, y);
            server.Run("xdotool", {"mousedown", "1"});
            for (int x = 220; x <= 400; x += 20)
                server.Run("xdotool",
                           {"mousemove", "--sync", QString::number(x), QString::number(y)});
            server.Run("xdotool", {"mouseup", "1"});
            server.MoveTo(kRest.x(), kRest.y());
            QVERIFY2(QTest::qWaitFor([&] { return server.Pixel(300, y) == kRed; }, 10000),
                     "no stroke on the screen");
            // The pencil's place holds the way back in writing mode.
            Press(server, "SpeedButton3");
            QVERIFY(!WaitShown(program, kToolbar).isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(program.Shown(kWriting).isEmpty(), 15000);

            // A capture whose save dialog is cancelled.
            Press(server, "SpeedButton6");
            const QString dialog = WaitShown(program, kSaveDialog);
            QVERIFY(!dialog.isEmpty());
            QVERIFY(server.Activate(dialog));
            server.Run("xdotool", {"key", "Escape"});
            QTRY_VERIFY_WITH_TIMEOUT(program.Shown(kSaveDialog).isEmpty(), 15000);

            // The whiteboard, white where the stroke was.
            Press(server, "SpeedButton4");
            QVERIFY(!WaitShown(program, kWhiteboard).isEmpty());
            QVERIFY(QTest::qWaitFor([&] { return server.Pixel(300, y) == kWhite; }, 10000));

            Press(server, "SpeedButton1");
            QCOMPARE(program.WaitForExit(), 0);

            const QString log = LogUpTo(server, "end");
            QVERIFY2(!log.isEmpty(), "dbus-monitor stopped logging");
            // The monitor saw the program: its connection said hello to the bus.
            for (const QString &name : names)
                QVERIFY2(log.contains(QStringLiteral("sender=%1 -> destination=org.freedesktop."
                                                     "DBus serial=1 path=/org/freedesktop/DBus; "
                                                     "interface=org.freedesktop.DBus; member=Hello")
                                          .arg(name)),
                         qPrintable(name));
            QVERIFY2(!log.contains(kScreenshotInterface), "the program asked the portal");
            QCOMPARE(portalReport.Lines("request "), QStringList());
        }

        // The same call the program makes under Xwayland, made here, is seen and answered.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        PortalScreenshot screenshot;
        try {
            QCOMPARE(screenshot.Take(std::chrono::seconds(10)), picture);
        } catch (const Error &error) {
            QFAIL(qPrintable(error.Text()));
        }
        const QString log = LogUpTo(server, "control");
        const QString end = QStringLiteral("string \"end\"");
        QVERIFY(log.contains(end));
        QVERIFY(log.mid(log.indexOf(end)).contains(kScreenshotInterface));
        QCOMPARE(portalReport.Lines("request ").size(), 1);
    }
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    TestNoPortalOnX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_no_portal_on_x11.moc"
