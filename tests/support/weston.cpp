/*
 * Starts weston with its X11 backend inside the host X server. It first writes a configuration
 * with no panel, then waits for weston's log to name the XWayland display. Run and Shown talk to
 * that XWayland display. Click and Key drive the host server's pointer and keyboard, so the input
 * reaches clients through weston. On any failure the constructor sets problem_ and leaves display_
 * empty. The destructor stops weston, terminating it first and killing it if it has not ended
 * within five seconds.
 */
#include "weston.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

Weston::Weston(const XServer &host) : host_(host) {
    if (QStandardPaths::findExecutable("weston").isEmpty() ||
        QStandardPaths::findExecutable("Xwayland").isEmpty()) {
        problem_ = QStringLiteral("weston or Xwayland is not installed");
        return;
    }
    // No panel: the program's strip sits at the top right, where the panel would take the clicks.
    const QString config = host.Home() + "/weston.ini";
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("[core]\nxwayland=true\n[shell]\npanel-position=none\n") < 0) {
        problem_ = QStringLiteral("cannot write weston's configuration");
        return;
    }
    file.close();
    const QImage screen = host.Screen();
    weston_.setProcessEnvironment(host.Environment());
    weston_.setProcessChannelMode(QProcess::MergedChannels);
    // Weston's output is sized to the host screen, so a point on the host screen and the same
    // point on weston's output coincide, as Click needs.
    weston_.start("weston", {"--backend=x11-backend.so", "--use-pixman", "--config=" + config,
                             "--socket=wayland-test", QString("--width=%1").arg(screen.width()),
                             QString("--height=%1").arg(screen.height())});
    QByteArray log;
    const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    QDeadlineTimer deadline(20000);
    // Loops while weston runs and the 20 s deadline holds, waiting up to 200 ms a pass for more
    // output. The whole log so far is matched each time, so a line split across two reads still
    // matches. If weston exits, the loop ends and the problem is set.
    while (weston_.waitForStarted(10000) && weston_.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        weston_.waitForReadyRead(200);
        log += weston_.readAll();
        const QRegularExpressionMatch m = listening.match(QString::fromLocal8Bit(log));
        if (m.hasMatch()) {
            display_ = m.captured(1);
            return;
        }
    }
    // Only the log's last 400 bytes, with whitespace collapsed, go into the message.
    problem_ = QStringLiteral("weston did not start XWayland: ") +
               QString::fromLocal8Bit(log.right(400)).simplified();
}

Weston::~Weston() {
    if (weston_.state() == QProcess::NotRunning)
        return;
    weston_.terminate();
    if (!weston_.waitForFinished(5000)) {
        weston_.kill();
        weston_.waitForFinished(2000);
    }
}

QString Weston::Run(const QString &program, const QStringList &arguments) const {
    QProcessEnvironment environment = host_.Environment();
    // The host's environment is kept, apart from DISPLAY, which points the tool at XWayland
    // instead of the host server.
    environment.insert("DISPLAY", display_);
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    // A tool still running after 10 s is killed and yields an empty string, which Shown then
    // splits into no window ids.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QStringList Weston::Shown(qint64 pid, const QString &role) const {
    const QRegularExpression roleValue(QStringLiteral("WM_WINDOW_ROLE\\(STRING\\) = \"(.*)\""));
    QStringList matching;
    const QStringList ids =
        Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
            .split('\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        // A window without the property gives no match and an empty capture, which is how role ""
        // selects windows with no role.
        if (roleValue.match(Run("xprop", {"-id", id, "WM_WINDOW_ROLE"})).captured(1) == role)
            matching << id;
    }
    return matching;
}

void Weston::Click(int x, int y) const {
    // Weston's X11 backend moves its pointer by how far the host's pointer moved: pushed into
    // the top left corner first, it then lands where the host's pointer is.
    for (const QPoint &p : {QPoint(x + 200, y + 200), QPoint(0, 0), QPoint(x, y)}) {
        host_.Run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(50);
    }
    QTest::qWait(200); // synthetic input needs the pointer to settle before a click
    host_.Run("xdotool", {"click", "1"});
}

void Weston::Key(const QString &key) const {
    host_.Run("xdotool", {"key", key});
}
