// The desktop's screenshot portal as PortalScreenshot uses it, against a stand-in portal
// (fake_portal.py) on a private bus: the picture it saves comes back pixel for pixel and its file
// goes; refusals, silence and a missing portal give the error box's texts; an answer that comes
// too late has its file removed once the event loop runs again, or while the program ends; Take
// never runs the event loop; nothing but the portal's own plain file is read or removed, and no
// answer of another program on the bus is taken; pictures above the toolkit's default size limit
// are read.
#include "base/error.h"
#include "platform/portal/screenshot.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr char kFakePortal[] = DORVIK_SOURCE_DIR "/tests/platform/fake_portal.py";
constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";

// Every pixel of its own, so that a picture turned, cut or shifted shows.
QImage KnownPicture() {
    QImage picture(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 7, y * 11, 255 - (x + y) * 4));
    return picture;
}

// The portal's file swapped for a symbolic link to a file of the user's right after the program
// first looks at it by name, as another program could do between a look and an open.
struct SwapOnLook {
    QByteArray prefix; // the names it applies to
    QByteArray target; // what the link names
    bool done = false;
} swapOnLook;

} // namespace

// Every look by name without following a link, the program's and the toolkit's, comes here.
extern "C" int lstat(const char *path, struct stat *status) noexcept {
    const int result = int(syscall(SYS_newfstatat, AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW));
    if (!swapOnLook.done && !swapOnLook.prefix.isEmpty() &&
        std::strncmp(path, swapOnLook.prefix.constData(), std::size_t(swapOnLook.prefix.size())) ==
            0) {
        swapOnLook.done = true;
        const QByteArray link = swapOnLook.prefix + ".swap";
        if (symlink(swapOnLook.target.constData(), link.constData()) == 0)
            rename(link.constData(), path);
    }
    return result;
}

namespace {

bool Exists(const QString &path) {
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Each entry of a folder with what it is: kind, owner and a hash of what it holds.
QMap<QString, QString> Snapshot(const QString &folder) {
    QMap<QString, QString> entries;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        struct stat status {};
        if (lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        QString what = QStringLiteral("mode %1 uid %2").arg(status.st_mode).arg(status.st_uid);
        if (S_ISLNK(status.st_mode)) {
            what += " -> " + QFile::symLinkTarget(path);
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                what +=
                    " " +
                    QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        entries.insert(name, what);
    }
    return entries;
}

// A session bus of the test's own: no service it does not start itself is activated on it
// (the machine's real portal would be), and it lives in a folder of its own.
class PrivateBus {
public:
    PrivateBus() {
        if (!folder_.isValid())
            return;
        const QString config = folder_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:path=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
                       .arg(folder_.filePath("socket"))
                       .toUtf8());
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", folder_.path());
        env.insert("XDG_RUNTIME_DIR", folder_.path());
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(10000))
            return;
        QByteArray printed;
        QDeadlineTimer deadline(10000);
        while (!printed.contains('\n') && !deadline.hasExpired() &&
               daemon_.state() == QProcess::Running) {
            daemon_.waitForReadyRead(100);
            printed += daemon_.readAllStandardOutput();
        }
        if (printed.contains('\n'))
            address_ = QString::fromLatin1(printed.trimmed());
    }
    ~PrivateBus() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(5000)) {
                daemon_.kill();
                daemon_.waitForFinished(2000);
            }
        }
    }
    QString Address() const { return address_; }
    QString Folder() const { return folder_.path(); }

    // Whether a well-known name has an owner on the bus now (asked with dbus-send, which runs
    // no event loop of ours).
    bool HasOwner(const QString &name) const {
        QProcess ask;
        ask.start("dbus-send",
                  {"--address=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
        if (!ask.waitForFinished(10000))
            return true;
        return ask.readAllStandardOutput().contains("boolean true");
    }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

// The stand-in portal, answering requests as told. Its report is read with blocking waits on
// its output alone, never through the event loop.
class FakePortal {
public:
    FakePortal(const PrivateBus &bus, const QString &picture, const QString &folder,
               const QStringList &behaviours)
        : bus_(bus) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", bus.Folder());
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("/usr/bin/python3",
                       QStringList{kFakePortal, bus.Address(), picture, folder} + behaviours);
        ready_ = process_.waitForStarted(10000) && WaitForLine("ready", 20000).has_value();
    }
    ~FakePortal() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        // The next case's portal, or its absence, must find the name free.
        QDeadlineTimer deadline(10000);
        while (bus_.HasOwner(kPortalName) && !deadline.hasExpired())
            QThread::msleep(20);
    }
    bool Ready() const { return ready_; }

    // The first line starting with `prefix`, waiting for it up to `timeoutMs`.
    std::optional<QString> WaitForLine(const QString &prefix, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            Read();
            for (const QString &line : lines_)
                if (line.startsWith(prefix))
                    return line;
            if (deadline.hasExpired() || process_.state() != QProcess::Running)
                return std::nullopt;
            process_.waitForReadyRead(
                int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
        }
    }
    // Every line so far that starts with `prefix`, the prefix cut off.
    QStringList Lines(const QString &prefix) {
        Read();
        QStringList found;
        for (const QString &line : lines_)
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        return found;
    }

private:
    void Read() {
        // What the pipe holds now, without waiting.
        while (process_.state() == QProcess::Running && process_.waitForReadyRead(0)) {
        }
        while (process_.canReadLine())
            lines_ << QString::fromUtf8(process_.readLine()).chopped(1);
    }

    const PrivateBus &bus_;
    QProcess process_;
    QStringList lines_;
    bool ready_ = false;
};

// Tells whether the event loop ran: a zero-time timer and a posted event, both only ever
// delivered by the loop.
class LoopWitness : public QObject {
public:
    LoopWitness() {
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { timerFired_ = true; });
    }
    void Arm() {
        timerFired_ = posted_ = false;
        timer_.start();
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
    bool Ran() const { return timerFired_ || posted_; }
    bool RanFully() const { return timerFired_ && posted_; }

protected:
    bool event(QEvent *event) override {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        posted_ = true;
        return true;
    }

private:
    QTimer timer_;
    bool timerFired_ = false;
    bool posted_ = false;
};

struct Outcome {
    QImage picture;
    QString error; // empty when a picture came
    qint64 ms = 0;
    bool loopRan = false;
};

const QString kCouldNotRead =
    QStringLiteral("Cannot read the screen (the desktop's screenshot could not be read).");

} // namespace

class TestPortalScreenshot : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateBus> bus_;
    QTemporaryDir source_; // the picture the stand-in portal hands out
    QString picturePath_;
    QImage picture_;
    std::unique_ptr<QTemporaryDir> folder_; // where the portal saves, one for each case
    QMap<QString, QString> before_;
    LoopWitness witness_;

    // Take with the event loop's work queued before it.
    Outcome Attempt(PortalScreenshot &portal, std::chrono::milliseconds allowed) {
        Outcome outcome;
        witness_.Arm();
        QElapsedTimer clock;
        clock.start();
        try {
            outcome.picture = portal.Take(allowed);
        } catch (const Error &error) {
            outcome.error = error.Text();
        }
        outcome.ms = clock.elapsed();
        outcome.loopRan = witness_.Ran();
        return outcome;
    }

    bool SamePixels(const QImage &got) const {
        return got.format() == QImage::Format_RGB32 && got.size() == picture_.size() &&
               got == picture_;
    }

    // The folder as it was before the case, but for these entries.
    QMap<QString, QString> FolderWithout(const QStringList &paths) const {
        QMap<QString, QString> now = Snapshot(folder_->path());
        for (const QString &path : paths)
            now.remove(QFileInfo(path).fileName());
        return now;
    }

private slots:
    void initTestCase() {
        // The session bus libdbus finds; it keeps the first address it reads for good.
        bus_ = std::make_unique<PrivateBus>();
        QVERIFY2(!bus_->Address().isEmpty(), "the private dbus-daemon did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8());
        QVERIFY(source_.isValid());
        picture_ = KnownPicture();
        picturePath_ = source_.filePath("picture.png");
        QVERIFY(picture_.save(picturePath_, "PNG"));
        QVERIFY(QFile::exists(kFakePortal));
    }

    void init() {
        // The folder holds things of the user's beside the portal's files: they stay as they are.
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        QVERIFY(QImage(5, 5, QImage::Format_RGB32).save(folder_->filePath("keep.png"), "PNG"));
        QFile notes(folder_->filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("the user's own\n");
        notes.close();
        before_ = Snapshot(folder_->path());
    }

    void cleanup() {
        // Whatever Take queued ran once it returned.
        QTRY_VERIFY_WITH_TIMEOUT(witness_.RanFully(), 5000);
        folder_.reset();
    }

    void cleanupTestCase() { bus_.reset(); }

    void take_data() {
        QTest::addColumn<QStringList>("behaviours"); // empty: no portal at all
        QTest::addColumn<int>("allowedMs");
        QTest::addColumn<QString>("error");  // empty: the picture comes back
        QTest::addColumn<bool>("filesKept"); // the files the portal named stay
        const QString failed =
            QStringLiteral("Cannot read the screen (the desktop's screenshot portal failed).");

        QTest::newRow("answer") << QStringList{"picture"} << 10000 << QString() << false;
        QTest::newRow("answer before the reply to the call")
            << QStringList{"picture-first"} << 10000 << QString() << false;
        QTest::newRow("older portal, answer on a path of its own")
            << QStringList{"old-path"} << 10000 << QString() << false;
        QTest::newRow("older portal, answer before the reply that names its path")
            << QStringList{"old-path-first"} << 10000 << QString() << false;
        QTest::newRow("another request's answer first")
            << QStringList{"decoy"} << 10000 << QString() << false;
        QTest::newRow("another program's answer first, to everyone")
            << QStringList{"impostor"} << 10000 << QString() << false;
        QTest::newRow("another program's answer first, to the program alone")
            << QStringList{"impostor-direct"} << 10000 << QString() << false;
        QTest::newRow("refused (1)")
            << QStringList{"refuse"} << 10000 << PortalScreenshot::Refused() << false;
        QTest::newRow("ended otherwise (2)") << QStringList{"end"} << 10000 << failed << false;
        QTest::newRow("no answer")
            << QStringList{"silent"} << 1000 << PortalScreenshot::NoAnswer(1000ms) << false;
        QTest::newRow("no reply to the call")
            << QStringList{"no-reply"} << 1000 << PortalScreenshot::NoAnswer(1000ms) << false;
        QTest::newRow("the call fails")
            << QStringList{"error"} << 10000
            << QStringLiteral(
                   "Cannot read the screen (the desktop's screenshot portal failed: no screen "
                   "here).")
            << false;
        QTest::newRow("no portal on the bus")
            << QStringList{} << 10000 << PortalScreenshot::NoPortal() << false;
        QTest::newRow("portal without the screenshot interface")
            << QStringList{"no-interface"} << 10000 << PortalScreenshot::NoPortal() << false;
        QTest::newRow("answer names no file")
            << QStringList{"no-uri"} << 10000 << kCouldNotRead << false;
        QTest::newRow("file is no picture")
            << QStringList{"not-a-picture"} << 10000 << kCouldNotRead << false;
        QTest::newRow("symbolic link") << QStringList{"symlink"} << 10000 << kCouldNotRead << true;
        QTest::newRow("file of another user")
            << QStringList{"foreign"} << 10000 << kCouldNotRead << true;
    }

    void take() {
        QFETCH(QStringList, behaviours);
        QFETCH(int, allowedMs);
        QFETCH(QString, error);
        QFETCH(bool, filesKept);
        if (behaviours == QStringList{"foreign"} && geteuid() != 0)
            QSKIP("only root can give a file to another user");
        std::unique_ptr<FakePortal> fake;
        if (!behaviours.isEmpty()) {
            fake = std::make_unique<FakePortal>(*bus_, picturePath_, folder_->path(), behaviours);
            QVERIFY2(fake->Ready(), "the stand-in portal did not start");
        } else {
            QVERIFY(!bus_->HasOwner(kPortalName));
        }

        PortalScreenshot portal;
        const std::chrono::milliseconds allowed(allowedMs);
        const Outcome outcome = Attempt(portal, allowed);
        QVERIFY2(!outcome.loopRan, "Take ran the event loop");
        QCOMPARE(outcome.error, error);
        if (error.isEmpty())
            QVERIFY(SamePixels(outcome.picture));
        else
            QVERIFY(outcome.picture.isNull());
        if (error == PortalScreenshot::NoAnswer(allowed)) {
            QVERIFY2(outcome.ms >= allowedMs - 5, qPrintable(QString::number(outcome.ms)));
            QVERIFY2(outcome.ms < allowedMs + 3000, qPrintable(QString::number(outcome.ms)));
        } else {
            QVERIFY2(outcome.ms < allowedMs, qPrintable(QString::number(outcome.ms)));
        }

        QStringList made;
        if (fake && behaviours != QStringList{"no-interface"}) {
            // The request as the portal saw it: no dialog, no parent window, a token of its own
            // that decides the answer's path.
            const QStringList requests = fake->Lines("request ");
            QCOMPARE(requests.size(), 1);
            const QRegularExpressionMatch request =
                QRegularExpression(
                    "^1 token=([A-Za-z0-9_]+) parent= interactive=False modal=False handle=(\\S+)$")
                    .match(requests[0]);
            QVERIFY2(request.hasMatch(), qPrintable(requests[0]));
            if (!behaviours[0].startsWith("old-path"))
                QVERIFY(request.captured(2).endsWith("/" + request.captured(1)));
            const bool answers =
                !QStringList{"silent", "no-reply", "error"}.contains(behaviours[0]);
            if (answers)
                QVERIFY(fake->WaitForLine("answered 1 ", 10000));
            made = fake->Lines("made ");
        }
        for (const QString &file : made)
            QVERIFY2(Exists(file) == filesKept, qPrintable(file));
        if (filesKept) {
            // Left as the portal wrote them.
            QVERIFY(!made.isEmpty());
            QFile source(picturePath_);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QByteArray bytes = source.readAll();
            for (const QString &file : made) {
                if (QFileInfo(file).isSymLink())
                    continue;
                QFile kept(file);
                QVERIFY(kept.open(QIODevice::ReadOnly));
                QCOMPARE(kept.readAll(), bytes);
            }
        }
        QCOMPARE(FolderWithout(made), before_);
    }

    // An answer after the wait has ended: its file goes once the event loop runs again, and not
    // before.
    void lateAnswerIsRemovedFromTheEventLoop() {
        FakePortal fake(*bus_, picturePath_, folder_->path(), {"late:1500:picture"});
        QVERIFY2(fake.Ready(), "the stand-in portal did not start");
        PortalScreenshot portal;
        const Outcome outcome = Attempt(portal, 500ms);
        QCOMPARE(outcome.error, PortalScreenshot::NoAnswer(500ms));
        QVERIFY(!outcome.loopRan);

        QVERIFY(fake.WaitForLine("answered 1 ", 10000));
        const QStringList made = fake.Lines("made ");
        QCOMPARE(made.size(), 1);
        QVERIFY2(!witness_.Ran(), "the event loop ran while the test waited");
        QVERIFY(Exists(made[0]));
        QTRY_VERIFY_WITH_TIMEOUT(!Exists(made[0]), 5000);
        QCOMPARE(FolderWithout({}), before_);
    }

    // Late answers naming a link or another user's file leave them be. The second request's late
    // answer goes out after the first's on the same connection: once its file is gone, the first
    // answer has been handled too.
    void lateAnswerLeavesLinksAndOthersFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("file of another user") << "foreign";
        QTest::newRow("another program's answer") << "impostor";
    }
    void lateAnswerLeavesLinksAndOthersFiles() {
        QFETCH(QString, kind);
        if (kind == QLatin1String("foreign") && geteuid() != 0)
            QSKIP("only root can give a file to another user");
        FakePortal fake(*bus_, picturePath_, folder_->path(),
                        {"late:1500:" + kind, "late:1500:picture"});
        QVERIFY2(fake.Ready(), "the stand-in portal did not start");
        PortalScreenshot portal;
        QCOMPARE(Attempt(portal, 300ms).error, PortalScreenshot::NoAnswer(300ms));
        QCOMPARE(Attempt(portal, 300ms).error, PortalScreenshot::NoAnswer(300ms));
        QVERIFY(fake.WaitForLine("answered 2 ", 10000));
        const QStringList made = fake.Lines("made ");
        // Another program's answer makes no file: the portal's file is the second request's alone.
        QCOMPARE(made.size(), kind == QLatin1String("symlink")    ? 3
                              : kind == QLatin1String("impostor") ? 1
                                                                  : 2);
        const QString plain = made.back();
        QVERIFY(Exists(plain));
        QTRY_VERIFY_WITH_TIMEOUT(!Exists(plain), 5000);
        const QStringList kept = made.mid(0, made.size() - 1);
        for (const QString &file : kept)
            QVERIFY2(Exists(file), qPrintable(file));
        QCOMPARE(FolderWithout(kept), before_);
    }

    // The late answer of one request comes while the next one waits: that wait removes its
    // file on the spot and still returns its own picture.
    void lateAnswerDuringTheNextRequest() {
        FakePortal fake(*bus_, picturePath_, folder_->path(), {"late:1500:picture", "queue"});
        QVERIFY2(fake.Ready(), "the stand-in portal did not start");
        PortalScreenshot portal;
        QCOMPARE(Attempt(portal, 500ms).error, PortalScreenshot::NoAnswer(500ms));
        const Outcome second = Attempt(portal, 10s);
        QVERIFY(!second.loopRan);
        QCOMPARE(second.error, QString());
        QVERIFY(SamePixels(second.picture));
        QVERIFY(fake.WaitForLine("answered 2 ", 10000));
        const QStringList made = fake.Lines("made ");
        QCOMPARE(made.size(), 2);
        for (const QString &file : made)
            QVERIFY2(!Exists(file), qPrintable(file));
        QCOMPARE(FolderWithout({}), before_);

        // A token for each request.
        const QStringList requests = fake.Lines("request ");
        QCOMPARE(requests.size(), 2);
        const QRegularExpression token("token=(\\S+)");
        QVERIFY(token.match(requests[0]).captured(1) != token.match(requests[1]).captured(1));
    }

    // The program ends while an answer is still owed: the answer that comes within a short wait
    // has its file removed; a portal that never answers, or has left the bus, does not hold the
    // end up for long.
    void lateAnswerWhenTheProgramEnds_data() {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<bool>("portalLeaves");
        QTest::addColumn<int>("longestEndMs");
        QTest::newRow("answer soon after the end began") << "late:800:picture" << false << 1500;
        QTest::newRow("no answer") << "silent" << false << 2000;
        QTest::newRow("portal gone from the bus") << "silent" << true << 500;
    }
    void lateAnswerWhenTheProgramEnds() {
        QFETCH(QString, behaviour);
        QFETCH(bool, portalLeaves);
        QFETCH(int, longestEndMs);
        auto fake = std::make_unique<FakePortal>(*bus_, picturePath_, folder_->path(),
                                                 QStringList{behaviour});
        QVERIFY2(fake->Ready(), "the stand-in portal did not start");
        auto portal = std::make_unique<PortalScreenshot>();
        QCOMPARE(Attempt(*portal, 300ms).error, PortalScreenshot::NoAnswer(300ms));
        if (portalLeaves)
            fake.reset();
        QElapsedTimer clock;
        clock.start();
        portal.reset();
        const qint64 endMs = clock.elapsed();
        QVERIFY2(endMs < longestEndMs, qPrintable(QString::number(endMs)));
        if (fake && behaviour.startsWith("late:")) {
            QVERIFY(fake->WaitForLine("answered 1 ", 10000));
            const QStringList made = fake->Lines("made ");
            QCOMPARE(made.size(), 1);
            QVERIFY2(!Exists(made[0]), qPrintable(made[0]));
        }
        QCOMPARE(FolderWithout({}), before_);
    }

    // The portal's file becomes a link to a file of the user's right after the program first
    // looks at it by name: what is read and removed is never what the link names.
    void fileSwappedForALink() {
        FakePortal fake(*bus_, picturePath_, folder_->path(), {"picture"});
        QVERIFY2(fake.Ready(), "the stand-in portal did not start");
        swapOnLook = {QFile::encodeName(QDir(folder_->path()).filePath("Screenshot")),
                      QFile::encodeName(folder_->filePath("keep.png"))};
        PortalScreenshot portal;
        const Outcome outcome = Attempt(portal, 10s);
        const bool swapped = swapOnLook.done;
        swapOnLook = {};
        QVERIFY2(swapped, "the program never looked at the file by name");
        QCOMPARE(outcome.error, QString());
        QVERIFY(SamePixels(outcome.picture));
        QVERIFY(fake.WaitForLine("answered 1 ", 10000));
        const QStringList made = fake.Lines("made ");
        QCOMPARE(made.size(), 1);
        QCOMPARE(FolderWithout(made), before_);
    }

    // The largest picture the program takes, 16384×16384 pixels: the toolkit would refuse any
    // above 256 MiB by default, which two 8K outputs side by side already pass. Marked pixels at
    // the corners and the middle show it whole and in place.
    void largePicture() {
        const QSize size(16384, 16384);
        const QList<QPoint> marks{{0, 0},
                                  {size.width() - 1, 0},
                                  {0, size.height() - 1},
                                  {size.width() - 1, size.height() - 1},
                                  {size.width() / 2, size.height() / 2}};
        const QString path = QDir(source_.path()).filePath("large.png");
        {
            QImage large(size, QImage::Format_RGB32);
            QVERIFY(!large.isNull());
            large.fill(qRgb(40, 90, 160));
            for (int i = 0; i < marks.size(); ++i)
                large.setPixel(marks[i], qRgb(200, 10 + i * 40, 30));
            // Quickly written: the least compression.
            QVERIFY(large.save(path, "PNG", 80));
        }
        FakePortal fake(*bus_, path, folder_->path(), {"picture"});
        QVERIFY2(fake.Ready(), "the stand-in portal did not start");
        PortalScreenshot portal;
        const Outcome outcome = Attempt(portal, 60s);
        QFile::remove(path);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.picture.size(), size);
        QCOMPARE(outcome.picture.format(), QImage::Format_RGB32);
        for (int i = 0; i < marks.size(); ++i)
            QCOMPARE(outcome.picture.pixel(marks[i]), qRgb(200, 10 + i * 40, 30));
        QCOMPARE(outcome.picture.pixel(1, 1), qRgb(40, 90, 160));
        QVERIFY(fake.WaitForLine("answered 1 ", 10000));
        QCOMPARE(FolderWithout({}), before_);
    }

    // One object takes picture after picture.
    void picturesInARow() {
        FakePortal fake(*bus_, picturePath_, folder_->path(), {"picture", "refuse", "picture"});
        QVERIFY2(fake.Ready(), "the stand-in portal did not start");
        PortalScreenshot portal;
        QVERIFY(SamePixels(Attempt(portal, 10s).picture));
        QCOMPARE(Attempt(portal, 10s).error, PortalScreenshot::Refused());
        QVERIFY(SamePixels(Attempt(portal, 10s).picture));
        QVERIFY(fake.WaitForLine("answered 3 ", 10000));
        QCOMPARE(fake.Lines("made ").size(), 2);
        QCOMPARE(FolderWithout({}), before_);
    }

    void textsTheErrorBoxShows() {
        QCOMPARE(PortalScreenshot::Refused(),
                 QString("Cannot read the screen (the desktop did not allow the screenshot)."));
        QCOMPARE(PortalScreenshot::NoPortal(),
                 QString("Cannot read the screen (the desktop offers no screenshot portal)."));
        QCOMPARE(PortalScreenshot::NoAnswer(30s),
                 QString("Cannot read the screen (the desktop's screenshot portal did not answer "
                         "within 30 s)."));
        witness_.Arm(); // nothing of Take's to wait for in cleanup()
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    TestPortalScreenshot test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portal_screenshot.moc"
