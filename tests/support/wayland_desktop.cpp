/*
 * Starts a nested desktop through session.sh, reads its first answer line, then loads the
 * KEY=VALUE state file the script wrote into state_, which every accessor reads. Later requests go
 * to the script's standard input one line each, and Command takes one answer line back. Programs
 * inside the session get Environment() and, where the session user is not root, run through
 * setpriv. Input goes through xdotool on InputDisplay(), and the screen is read with an xcb
 * GetImage on the outer display or by a KWin script. Stop ends the slide first, then the script,
 * escalating from closing its input to killing its recorded PIDs.
 */
#include "wayland_desktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <xcb/xcb.h>

#include <memory>
#include <pwd.h>

namespace {

// The scripts' folder under the source tree named at build time.
const QString kScripts = QStringLiteral(DORVIK_SOURCE_DIR "/tests/support/desktops");
// Debian's python with its GTK bindings, whatever python comes first in PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");

// The name session.sh takes as its first argument for each kind.
QString Slug(WaylandDesktop::Kind kind) {
    switch (kind) {
    case WaylandDesktop::Kind::Gnome:
        return QStringLiteral("gnome");
    case WaylandDesktop::Kind::KwinX11:
        return QStringLiteral("kwin-x11");
    case WaylandDesktop::Kind::KwinVirtual:
        return QStringLiteral("kwin-virtual");
    case WaylandDesktop::Kind::Sway:
        return QStringLiteral("sway");
    }
    return {};
}

// The slide's eight colours; the cell in column c, row r shows colour (c + 3 r) % 8.
constexpr int kColumns = 8;
constexpr int kRows = 6;
// Indexed by (column + 3 * row) % 8: the cell at column 2, row 1 shows index 5, 0xff00ff.
constexpr QRgb kSlideColours[] = {0xff0000, 0x00c000, 0x0000ff, 0xffff00,
                                  0x00ffff, 0xff00ff, 0xffffff, 0x404040};

// Reads lines from a process until one satisfies done, the process ends or time runs out.
QByteArray ReadUntil(QProcess &process, const std::function<bool(const QByteArray &)> &done,
                     int timeoutMs) {
    // done sees everything read so far, so a test such as contains('\n') holds once the first full
    // line is in, and output can hold more than that line.
    QByteArray output;
    QDeadlineTimer deadline(timeoutMs);
    while (!done(output) && !deadline.hasExpired()) {
        // Once the process has ended, what is left is read once and the loop stops even though
        // done never held.
        if (process.state() != QProcess::Running) {
            output += process.readAllStandardOutput();
            break;
        }
        // Each wait lasts between 1 and 100 ms, so the deadline is checked often.
        process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime())));
        output += process.readAllStandardOutput();
    }
    return output;
}

// Deleter for xcb replies, which xcb allocates with malloc.
struct XcbFree {
    void operator()(void *p) const { free(p); }
};

} // namespace

QString WaylandDesktop::KindName(Kind kind) {
    switch (kind) {
    case Kind::Gnome:
        return QStringLiteral("GNOME");
    case Kind::KwinX11:
        return QStringLiteral("KWin, X11 backend");
    case Kind::KwinVirtual:
        return QStringLiteral("KWin, virtual backend");
    case Kind::Sway:
        return QStringLiteral("sway");
    }
    return {};
}

// The scale counts only on GNOME, and there it is at least 1: scale 0 becomes 1.
WaylandDesktop::WaylandDesktop(Kind kind, int width, int height, int scale)
    : kind_(kind), size_(width, height), scale_(kind == Kind::Gnome ? qMax(1, scale) : 1) {
    QTemporaryDir dir(QDir::tempPath() + "/wayland-desktop-XXXXXX");
    // The folder must outlive this QTemporaryDir; Stop removes it.
    dir.setAutoRemove(false);
    stateDir_ = dir.path();
    const QString state = stateDir_ + "/state";
    QElapsedTimer clock;
    clock.start();
    // The scripts log to standard error; a test shows it only when the desktop does not start.
    session_.setProcessChannelMode(QProcess::SeparateChannels);
    session_.setStandardErrorFile(stateDir_ + "/log");
    session_.start("bash", {kScripts + "/session.sh", Slug(kind), QString::number(width),
                            QString::number(height), QString::number(scale_), state});
    if (!session_.waitForStarted(10000)) {
        problem_ = QStringLiteral("cannot run bash");
        return;
    }
    // The script answers with a single line, within two minutes.
    const QByteArray answer = ReadUntil(
        session_, [](const QByteArray &out) { return out.contains('\n'); }, 120000);
    startSeconds_ = clock.nsecsElapsed() / 1e9;
    if (answer.startsWith("MISSING")) {
        // "MISSING a b" loses its first eight characters ("MISSING ") and leaves ["a", "b"].
        missing_ = QString::fromLocal8Bit(answer.mid(8).trimmed()).split(' ', Qt::SkipEmptyParts);
        problem_ = Name() + QStringLiteral(" is not installed: no ") + missing_.join(", ");
        return;
    }
    QFile file(state);
    // Any answer other than UP, or an unreadable state file, is reported with the last 1500 bytes
    // of the script's log.
    if (!answer.startsWith("UP") || !file.open(QIODevice::ReadOnly)) {
        QFile log(stateDir_ + "/log");
        (void)log.open(QIODevice::ReadOnly);
        problem_ = Name() + QStringLiteral(" did not start: ") +
                   QString::fromLocal8Bit(log.readAll().right(1500)).trimmed();
        return;
    }
    // Each line splits at its first '=', so values may contain '='. Lines without a key are
    // skipped, and a repeated key keeps its last value.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            state_.insert(QString::fromLocal8Bit(line.left(equals)),
                          QString::fromLocal8Bit(line.mid(equals + 1)));
    }
    // An absent offset reads as 0.
    offset_ = QPoint(Value("OFFSET_X").toInt(), Value("OFFSET_Y").toInt());
}

WaylandDesktop::~WaylandDesktop() {
    Stop();
}

void WaylandDesktop::Stop() {
    QElapsedTimer clock;
    clock.start();
    // The slide goes first: it is a client of the compositor the session is about to stop.
    if (slide_.state() != QProcess::NotRunning) {
        slide_.terminate();
        if (!slide_.waitForFinished(3000)) {
            slide_.kill();
            slide_.waitForFinished(2000);
        }
    }
    if (session_.state() != QProcess::NotRunning) {
        // The end of its input tells the script to stop everything it started.
        session_.closeWriteChannel();
        if (!session_.waitForFinished(20000)) {
            session_.terminate();
            if (!session_.waitForFinished(10000)) {
                // Last resort: the script itself hangs. What it started goes by its PIDs.
                for (const QString &pid : Value("PIDS").split(' ', Qt::SkipEmptyParts))
                    QProcess::execute("kill", {"-KILL", pid});
                session_.kill();
                session_.waitForFinished(2000);
            }
        }
        // Only measured when the session was still running, so a second Stop leaves it as it was.
        stopSeconds_ = clock.nsecsElapsed() / 1e9;
    }
    if (!stateDir_.isEmpty()) {
        QDir(stateDir_).removeRecursively();
        // Cleared so that the destructor's Stop after an explicit one removes nothing again.
        // state_ stays, so Value() still answers.
        stateDir_.clear();
    }
}

QProcessEnvironment WaylandDesktop::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "SWAYSOCK"}) {
        // Variables the state file lacks are removed, so the caller's own display or bus never
        // reaches a program in the session.
        if (state_.contains(name))
            env.insert(name, Value(name));
        else
            env.remove(name);
    }
    const QString home = Home();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_SESSION_TYPE", "wayland");
    // Both KWin kinds report KDE.
    env.insert("XDG_CURRENT_DESKTOP", kind_ == Kind::Gnome  ? "GNOME"
                                      : kind_ == Kind::Sway ? "sway"
                                                            : "KDE");
    // Qt programs then go through Xwayland as X clients.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("NO_AT_BRIDGE", "1");
    return env;
}

void WaylandDesktop::Start(QProcess &process, const QString &program, const QStringList &arguments,
                           As as, const QProcessEnvironment &extra) const {
    QProcessEnvironment env = Environment();
    // The extra variables override those of Environment().
    for (const QString &name : extra.keys())
        env.insert(name, extra.value(name));
    process.setProcessEnvironment(env);
    const QString user = SessionUser();
    // setpriv is used only for a known session user other than root. Otherwise the program runs as
    // the caller.
    if (as == As::SessionUser && !user.isEmpty() && user != QLatin1String("root")) {
        const passwd *account = getpwnam(user.toLocal8Bit().constData());
        // If the account cannot be looked up, the user name is passed as the group.
        const QString group = account ? QString::number(account->pw_gid) : user;
        process.start("setpriv", QStringList{"--reuid=" + user, "--regid=" + group,
                                             "--clear-groups", program} +
                                     arguments);
        return;
    }
    process.start(program, arguments);
}

QString WaylandDesktop::Run(const QString &program, const QStringList &arguments, As as,
                            int timeoutMs) const {
    // Only standard output is returned. A timeout kills the program and gives "", the same as a
    // program that printed nothing.
    QProcess p;
    Start(p, program, arguments, as);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString WaylandDesktop::Command(const QString &command) {
    // With the script gone, the answer is "", which no caller takes for OK.
    if (session_.state() != QProcess::Running)
        return {};
    session_.write(command.toLocal8Bit() + '\n');
    return QString::fromLocal8Bit(
               ReadUntil(
                   session_, [](const QByteArray &out) { return out.contains('\n'); }, 60000))
        .trimmed();
}

bool WaylandDesktop::StartPortal() {
    return Command("portal") == QLatin1String("OK");
}

bool WaylandDesktop::GrantScreenshotPortal() {
    // GNOME needs the grant request. The others start the portal as StartPortal does.
    return Command(kind_ == Kind::Gnome ? "grant" : "portal") == QLatin1String("OK");
}

QImage WaylandDesktop::PortalScreenshot() const {
    // The script answers "OK" and two words, and the third word is the file it wrote.
    const QString out = Run(kPython, {kScripts + "/portal_shot.py", "20"}, As::SessionUser, 30000);
    if (!out.startsWith("OK "))
        return {};
    // xdg-desktop-portal-wlr has grim write /tmp/out.png, whoever asks: not to be left behind
    const QString file = out.trimmed().section(' ', 2);
    const QImage image(file);
    // The file is read before removal, so the image is already in memory.
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}

QList<qint64> WaylandDesktop::Pids() const {
    QList<qint64> pids;
    // A word that is not a number gives 0.
    for (const QString &pid : Value("PIDS").split(' ', Qt::SkipEmptyParts))
        pids << pid.toLongLong();
    return pids;
}

bool WaylandDesktop::StartSlide(int repaintMs) {
    if (!problem_.isEmpty())
        return false;
    slideOutput_.clear();
    QStringList arguments{kScripts + "/slide.py"};
    if (repaintMs > 0)
        arguments << "--repaint" << QString::number(repaintMs);
    QProcessEnvironment extra;
    extra.insert("GDK_BACKEND", "wayland");
    // The slide's standard error goes straight to the test's, while its standard output is kept
    // here.
    slide_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Start(slide_, kPython, arguments, As::Caller, extra);
    if (!slide_.waitForStarted(10000))
        return false;
    // Everything read stays in slideOutput_, and later presses and keys are parsed from that same
    // buffer.
    slideOutput_ = ReadUntil(
        slide_, [](const QByteArray &out) { return out.contains("READY"); }, 30000);
    static const QRegularExpression ready(QStringLiteral("READY (\\d+) (\\d+)"));
    const QRegularExpressionMatch m = ready.match(QString::fromLatin1(slideOutput_));
    if (!m.hasMatch())
        return false;
    // READY carries the slide's width and height, in logical pixels.
    slideSize_ = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    // READY comes with the first full-screen frame; the compositor shows it a moment later.
    return QTest::qWaitFor([this] { return SlideCellsShown(Screen()) == kColumns * kRows; }, 10000);
}

QRgb WaylandDesktop::SlideColour(QPoint at, QSize size) {
    // At 1024 x 768, the point (300, 200) lies in column 300 * 8 / 1024 = 2 and row 200 * 6 / 768
    // = 1, so it gets colour (2 + 3) % 8 = 5. Points outside fall into the nearest cell, and a
    // zero size is divided as 1.
    const int column = qBound(0, at.x() * kColumns / qMax(1, size.width()), kColumns - 1);
    const int row = qBound(0, at.y() * kRows / qMax(1, size.height()), kRows - 1);
    return kSlideColours[(column + 3 * row) % 8];
}

int WaylandDesktop::SlideCellsShown(const QImage &screen) const {
    // Only a picture of the output's exact size is sampled. A null image counts 0 cells.
    if (screen.size() != size_)
        return 0;
    int shown = 0;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // At 1024 x 768 the first cell's centre is (1024 / 16, 768 / 12) = (64, 64).
            const QPoint centre((2 * column + 1) * size_.width() / (2 * kColumns),
                                (2 * row + 1) * size_.height() / (2 * kRows));
            // The alpha byte is masked off before comparing.
            if ((screen.pixel(centre) & 0xffffff) == kSlideColours[(column + 3 * row) % 8])
                ++shown;
        }
    }
    return shown;
}

void WaylandDesktop::ReadSlide() {
    // Takes only what has already arrived, without waiting.
    slideOutput_ += slide_.readAllStandardOutput();
}

QList<WaylandDesktop::SlidePress> WaylandDesktop::SlidePresses() {
    ReadSlide();
    // Multiline mode anchors ^ and $ at each line. The buffer is cleared only by StartSlide, so
    // each call returns every press since then.
    static const QRegularExpression press(QStringLiteral("^PRESS (-?\\d+) (-?\\d+) (\\d+)$"),
                                          QRegularExpression::MultilineOption);
    QList<SlidePress> presses;
    auto it = press.globalMatch(QString::fromLatin1(slideOutput_));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        presses.append(
            {QPoint(m.captured(1).toInt(), m.captured(2).toInt()), m.captured(3).toInt()});
    }
    return presses;
}

QStringList WaylandDesktop::SlideKeys() {
    ReadSlide();
    static const QRegularExpression key(QStringLiteral("^KEY (\\S+)$"),
                                        QRegularExpression::MultilineOption);
    QStringList keys;
    auto it = key.globalMatch(QString::fromLatin1(slideOutput_));
    while (it.hasNext())
        keys << it.next().captured(1);
    return keys;
}

// Input goes in through the outer Xvfb, where the nested compositor takes it as a person's
// pointer and keyboard. KWin's virtual backend has no such display: XTEST on Xwayland there, which
// reaches X clients only.
QString WaylandDesktop::InputDisplay() const {
    return kind_ == Kind::KwinVirtual ? Display() : OuterDisplay();
}

QString WaylandDesktop::Tool(const QString &program, const QStringList &arguments) const {
    QProcessEnvironment env = Environment();
    env.insert("DISPLAY", InputDisplay());
    if (kind_ != Kind::KwinVirtual)
        env.remove("XAUTHORITY"); // the outer Xvfb has none
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // Ten seconds per tool run. A timeout kills the tool and gives "".
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void WaylandDesktop::MoveTo(int x, int y) {
    // Nested coordinates become outer display coordinates by adding the output's offset.
    const QPoint target = QPoint(x, y) + offset_;
    // The pointer's position is unknown until the first move. If xdotool's answer cannot be read,
    // the pointer is taken to be 40 pixels right of and below the target, so the move still has
    // steps.
    if (pointer_.x() < 0) {
        static const QRegularExpression location(QStringLiteral("X=(-?\\d+)\\nY=(-?\\d+)"));
        const QRegularExpressionMatch m =
            location.match(Tool("xdotool", {"getmouselocation", "--shell"}));
        pointer_ = m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt())
                                : QPoint(target.x() + 40, target.y() + 40);
    }
    // A few steps on the way: a nested compositor takes the pointer from motion events, and after
    // a pause the first event of a single jump can still find the pointer where it was.
    constexpr int kSteps = 5;
    const QPoint from = pointer_;
    for (int i = 1; i <= kSteps; ++i) {
        // From (0, 0) to (100, 50) the steps are (20, 10), (40, 20), (60, 30), (80, 40) and (100,
        // 50).
        const QPoint p = from + (target - from) * i / kSteps;
        Tool("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(15);
    }
    // and a last nudge: one pixel off and back, so that the position is reported anew
    Tool("xdotool", {"mousemove", QString::number(target.x() + 1), QString::number(target.y())});
    QTest::qWait(15);
    Tool("xdotool", {"mousemove", QString::number(target.x()), QString::number(target.y())});
    pointer_ = target;
    QTest::qWait(150); // the compositor passes the pointer on with its next frame
}

void WaylandDesktop::Click(int x, int y, int button) {
    MoveTo(x, y);
    Tool("xdotool", {"click", QString::number(button)});
}

void WaylandDesktop::JumpClick(int x, int y, int button) {
    const QPoint target = QPoint(x, y) + offset_;
    // Move and click are one xdotool run, with no steps and no wait, so the compositor may not
    // have seen the move before the click.
    Tool("xdotool", {"mousemove", QString::number(target.x()), QString::number(target.y()), "click",
                     QString::number(button)});
    // Recorded so that a later MoveTo starts its steps from here.
    pointer_ = target;
}

void WaylandDesktop::Key(const QString &name) {
    Tool("xdotool", {"key", name});
}

QImage WaylandDesktop::Screen() const {
    if (!problem_.isEmpty())
        return {};
    if (kind_ == Kind::KwinVirtual) {
        // ScreenShot2 answers only the private copy of python3 KWin was told about.
        const QString file = stateDir_ + "/screen.ppm";
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(Value("KWIN_SHOT_PYTHON"), {kScripts + "/kwin_screenshot2.py", file});
        // A timeout or a non-zero exit gives a null image.
        if (!p.waitForFinished(20000) || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(1000);
            return {};
        }
        QImage image(file);
        QFile::remove(file);
        return image.convertToFormat(QImage::Format_RGB32);
    }
    xcb_connection_t *c = xcb_connect(OuterDisplay().toLocal8Bit().constData(), nullptr);
    // xcb_disconnect runs on every return path once a connection exists.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> connection(c, xcb_disconnect);
    if (!c || xcb_connection_has_error(c))
        return {};
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(offset_.x()),
                      int16_t(offset_.y()), uint16_t(size_.width()), uint16_t(size_.height()), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, XcbFree> reply(xcb_get_image_reply(c, cookie, nullptr));
    // The data is read as four bytes per pixel, which holds only for depths 24 and 32.
    if (!reply || (reply->depth != 24 && reply->depth != 32))
        return {};
    // The QImage wraps the reply's buffer, which is freed on return. copy() gives the caller its
    // own pixels.
    const QImage image(xcb_get_image_data(reply.get()), size_.width(), size_.height(),
                       size_.width() * 4, QImage::Format_RGB32);
    return image.copy();
}

QImage WaylandDesktop::OutputScreen(const QString &output) const {
    if (!problem_.isEmpty() || kind_ != Kind::Sway)
        return {};
    // Written where the session's user may write, read, then removed.
    const QString file = Home() + "/output-" + output + ".png";
    // Runs as the session user, since the file goes in that user's home. If grim fails, no file
    // exists and the image is null.
    Run("grim", {"-o", output, file});
    const QImage image(file);
    QFile::remove(file);
    return image.convertToFormat(QImage::Format_RGB32);
}
