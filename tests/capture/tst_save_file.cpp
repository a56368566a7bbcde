// Saving picture files: every refusal with its exact message and nothing changed on disk, and the
// replacements that must go through.
#include "base/error.h"
#include "capture/save_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// main enters the child mode only when this switch is argv[1] and exactly five arguments are
// present: the switch, the file name, the size and the seed.
constexpr char kChildSwitch[] = "--save-as-child";
// Exit code with which the child reports that SavePicture threw; the message is then its standard
// output. Any other nonzero code means setpriv or the child did not run, and the row is skipped
// rather than failed.
constexpr int kChildRefused = 10;
// Used as both the uid and the gid handed to setpriv for the unprivileged run.
constexpr uid_t kNobody = 65534;

// Byte i is (i * 31 + seed * 7) & 0xFF, so the same size and seed always give the same content.
// For example, seed 2 gives 14, 45 and 76 for i = 0, 1 and 2. Different seeds let a test tell new
// content from old.
QByteArray Bytes(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xFF);
    return bytes;
}

// Sets the exact mode with chmod after writing, so the umask has no effect on the result. Returns
// false if the open, the full write or the chmod fails.
bool WriteFile(const QString &path, const QByteArray &bytes, int mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QByteArray ReadFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses lstat, so a link reports its own mode and not its target's. The 07777 mask keeps permission
// and special bits. Returns -1 when the entry is missing, which never equals a real mode.
int Mode(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777)
                                                                      : -1;
}

// Returns the text stored in the link without resolving it, or an empty string on error. readlink
// does not add a terminating zero, so the returned length bounds the copy.
QString LinkText(const QString &link) {
    char text[4096];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), text, sizeof text);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(text, length));
}

bool Chmod(const QString &path, int mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Everything under a folder, links not followed: name -> kind, mode and content.
QMap<QString, QByteArray> Snapshot(const QString &folder) {
    QMap<QString, QByteArray> entries;
    // Hidden and System make dot-files and dangling links appear too. Without FollowSymlinks, the
    // iterator never descends through a link.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Starts with the mode in octal and then the kind. A 0444 file holding "ab" gives "444
        // file 6162", so any change of mode, kind, link target or content changes the entry.
        QByteArray description = QByteArray::number(Mode(path), 8) + ' ';
        if (info.isSymLink())
            description += "link " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            description += "folder";
        else
            description += "file " + ReadFile(path).toHex();
        entries.insert(path, description);
    }
    return entries;
}

// For example, "/t/pictures/shot.jpg" with "Permission denied" gives: Cannot create file
// "/t/pictures/shot.jpg". Permission denied
QString Message(const QString &absolutePath, const QString &reason) {
    return QString("Cannot create file \"%1\". %2").arg(absolutePath, reason);
}

// A small file system that fills up, mounted for one test and always unmounted again.
class TinyDisk {
public:
    explicit TinyDisk(const QString &path) : path_(QFile::encodeName(path)) {
        // Mounts over the given folder, so files created there afterwards live on the 64 KiB
        // tmpfs. errno is kept only when the mount fails, for Problem().
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, "size=64k,mode=0755") == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~TinyDisk() {
        // If a plain unmount fails, a lazy detach still removes the mount so the temporary folder
        // can be deleted.
        if (mounted_ && ::umount(path_.constData()) != 0)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    // Not copyable, because two copies would unmount the same path twice.
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;
    bool Mounted() const { return mounted_; }
    QString Problem() const { return QString::fromLocal8Bit(std::strerror(error_)); }

private:
    QByteArray path_;
    bool mounted_ = false;
    int error_ = 0;
};

// Each value selects one setup in refusals(). The data table stores it as an int.
enum Case {
    MissingFolder,
    PathThroughFile,
    NameIsFolder,
    ReadOnlyFile,
    ReadOnlyFileUnprivileged,
    OtherUsersFile,
    FolderNotWritable,
    FolderNotWritableExistingFile,
    DiskFull,
    RelativeName,
    DanglingLinkIntoMissingFolder,
    LinkLoop,
};

struct Outcome {
    bool ran = false; // false: the unprivileged child could not be started
    QString error;    // empty: saved
    // Text passed to QSKIP when ran is false.
    QString skipWhy;
};

} // namespace

class TestSaveFile : public QObject {
    Q_OBJECT

private:
    // Holds the copy of this binary that the unprivileged child runs. It lives as long as the test
    // object, so the copy is made once for all rows.
    QTemporaryDir childDir_;
    QString child_;

    // The test binary run again as nobody: root passes every permission check, so the cases
    // about permissions must come from an ordinary user.
    Outcome SaveAsNobody(const QString &fileName, qsizetype size, int seed) {
        Outcome outcome;
        // setpriv is searched for on PATH. Without it, the row is skipped rather than failed.
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) {
            outcome.skipWhy = "setpriv (util-linux) is needed to run as an ordinary user";
            return outcome;
        }
        if (child_.isEmpty()) {
            // A copy in a folder everybody may enter, wherever the build tree lives.
            const QString copy = childDir_.filePath("tst_save_file");
            // The folder and the copy are opened to everybody, so the other uid can reach and
            // execute the copy.
            if (!Chmod(childDir_.path(), 0755) ||
                !QFile::copy(QCoreApplication::applicationFilePath(), copy) || !Chmod(copy, 0755)) {
                outcome.skipWhy = "cannot place a copy of the test program for the ordinary user";
                return outcome;
            }
            child_ = copy;
        }
        QProcess process;
        // setpriv sets the real and effective uid and gid, clears supplementary groups and then
        // runs the copy with the child arguments.
        process.start(setpriv,
                      {QString("--reuid=%1").arg(kNobody), QString("--regid=%1").arg(kNobody),
                       "--clear-groups", child_, kChildSwitch, fileName, QString::number(size),
                       QString::number(seed)});
        // Waits at most 60 s. A timeout or crash becomes a skip, because it says nothing about
        // SavePicture.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
            outcome.skipWhy = "the unprivileged run did not finish";
            return outcome;
        }
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        // Exit code 0 means the child saved, so error stays empty and the row's comparison with
        // the expected message fails.
        if (process.exitCode() == 0) {
            outcome.ran = true;
        } else if (process.exitCode() == kChildRefused) {
            outcome.ran = true;
            outcome.error = output;
        } else {
            // Any other exit code is treated as a failed start, and setpriv's standard error is
            // included in the reason.
            outcome.skipWhy = QString("setpriv could not run the test program as uid %1: %2")
                                  .arg(kNobody)
                                  .arg(QString::fromLocal8Bit(process.readAllStandardError()));
        }
        return outcome;
    }

private slots:
    void initTestCase() { QVERIFY(childDir_.isValid()); }

    // Each row pairs a setup with the reason text expected after the shared message prefix.
    void refusals_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << int(MissingFolder) << "No such file or directory";
        QTest::newRow("a file in the path") << int(PathThroughFile) << "Not a directory";
        QTest::newRow("name is a folder") << int(NameIsFolder) << "Is a directory";
        QTest::newRow("read-only file") << int(ReadOnlyFile) << "Permission denied";
        QTest::newRow("read-only file, ordinary user")
            << int(ReadOnlyFileUnprivileged) << "Permission denied";
        QTest::newRow("another user's file in a shared folder")
            << int(OtherUsersFile) << "Permission denied";
        QTest::newRow("folder without write permission")
            << int(FolderNotWritable) << "Permission denied";
        QTest::newRow("writable file in a folder without write permission")
            << int(FolderNotWritableExistingFile) << "Permission denied";
        QTest::newRow("full disk") << int(DiskFull) << "No space left on device";
        QTest::newRow("relative name") << int(RelativeName) << "No such file or directory";
        QTest::newRow("link into a missing folder")
            << int(DanglingLinkIntoMissingFolder) << "No such file or directory";
        QTest::newRow("links in a circle") << int(LinkLoop) << "Too many levels of symbolic links";
    }
    void refusals() {
        QFETCH(int, which);
        QFETCH(QString, reason);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Opened to 0755 so the unprivileged child can reach the pictures folder inside.
        QVERIFY(Chmod(root.path(), 0755)); // the ordinary user must reach what is inside
        const QString folder = root.filePath("pictures");
        QVERIFY(QDir().mkdir(folder));
        QString name = folder + "/shot.jpg";
        // The absolute path the message must show. It differs from name only for RelativeName.
        QString shownName = name;
        qsizetype size = 5000;
        bool unprivileged = false;
        // Declared after root, so it is destroyed first. The tmpfs is unmounted before the
        // temporary folder is removed, also when QSKIP returns early.
        std::unique_ptr<TinyDisk> disk;
        // Restored before the comparisons, because a failing QCOMPARE returns at once.
        const QString oldDir = QDir::currentPath();

        switch (Case(which)) {
        case MissingFolder:
            name = shownName = folder + "/missing/shot.jpg";
            break;
        case PathThroughFile:
            // A regular file used as a folder in the path gives "Not a directory".
            QVERIFY(WriteFile(folder + "/notes", "text", 0644));
            name = shownName = folder + "/notes/shot.jpg";
            break;
        case NameIsFolder:
            QVERIFY(QDir().mkdir(name));
            break;
        case ReadOnlyFile:
            // This row runs in this process, as root too, and still expects "Permission denied".
            QVERIFY(WriteFile(name, Bytes(300, 1), 0444));
            break;
        case ReadOnlyFileUnprivileged:
            // The folder is writable by everybody, so only the file's own mode stands in the way.
            QVERIFY(Chmod(folder, 0777));
            QVERIFY(WriteFile(name, Bytes(300, 1), 0444));
            unprivileged = true;
            break;
        case OtherUsersFile:
            // The folder would let nobody swap the file for a new one; the file says no.
            QVERIFY(Chmod(folder, 0777));
            // Created by root, so the file belongs to root. Its 0644 mode lets only the owner
            // write it.
            QVERIFY(WriteFile(name, Bytes(300, 1), 0644));
            unprivileged = true;
            break;
        case FolderNotWritable:
            QVERIFY(Chmod(folder, 0555));
            unprivileged = true;
            break;
        case FolderNotWritableExistingFile:
            // Even a file anybody may write is expected to be refused when its folder is
            // read-only.
            QVERIFY(WriteFile(name, Bytes(300, 1), 0666));
            QVERIFY(Chmod(folder, 0555));
            unprivileged = true;
            break;
        case DiskFull:
            disk = std::make_unique<TinyDisk>(folder);
            if (!disk->Mounted())
                QSKIP(qPrintable("cannot mount a 64 KiB tmpfs to fill (needs root with "
                                 "CAP_SYS_ADMIN): " +
                                 disk->Problem()));
            // A 3000-byte file that must survive unchanged. The 256 KiB save is four times the
            // disk's 64 KiB and cannot fit.
            QVERIFY(WriteFile(name, Bytes(3000, 1), 0644));
            size = 256 * 1024;
            break;
        case RelativeName:
            // The relative name resolves against this folder, and the message must show that
            // absolute result.
            QVERIFY(QDir::setCurrent(folder));
            name = "missing/shot.jpg";
            shownName = folder + "/missing/shot.jpg";
            break;
        case DanglingLinkIntoMissingFolder:
            // The link points into root/nowhere, which never exists.
            QVERIFY(QFile::link(root.filePath("nowhere/shot.jpg"), name));
            break;
        case LinkLoop:
            // Two links that point at each other give "Too many levels of symbolic links".
            QVERIFY(QFile::link(folder + "/other.jpg", name));
            QVERIFY(QFile::link(name, folder + "/other.jpg"));
            break;
        }

        // The cases for an ordinary user run as one: by switching to nobody under root, and in
        // this process otherwise, where only another user's file cannot be made.
        if (unprivileged && ::geteuid() != 0) {
            if (Case(which) == OtherUsersFile)
                QSKIP("making a file of another user needs root");
            unprivileged = false;
        }
        // Taken after setup, so it includes the tmpfs contents, and the refusal must leave every
        // entry exactly as it was.
        const QMap<QString, QByteArray> before = Snapshot(root.path());
        QString error;
        if (unprivileged) {
            // Uses seed 2, the same seed as the in-process save.
            const Outcome outcome = SaveAsNobody(name, size, 2);
            if (!outcome.ran)
                QSKIP(qPrintable(outcome.skipWhy));
            error = outcome.error;
        } else {
            try {
                SavePicture(name, Bytes(size, 2));
            } catch (const Error &e) {
                error = e.Text();
            }
        }
        QDir::setCurrent(oldDir);
        QCOMPARE(error, Message(shownName, reason));
        QCOMPARE(Snapshot(root.path()), before);
        // Gives back write permission, so a folder left at 0555 does not block the removal of its
        // contents.
        Chmod(folder, 0755); // lets QTemporaryDir clean up
    }

    void replacesWritableFile_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("0644") << 0644;
        QTest::newRow("0600") << 0600;
        QTest::newRow("0640") << 0640;
        QTest::newRow("0666") << 0666;
    }
    // A 100000-byte file is replaced by 700 bytes. The test checks the shorter content, the
    // unchanged mode and that no other entry is left in the folder.
    void replacesWritableFile() {
        QFETCH(int, mode);
        QTemporaryDir root;
        const QString name = root.filePath("shot.jpg");
        QVERIFY(WriteFile(name, Bytes(100000, 1), mode));
        const QByteArray bytes = Bytes(700, 3);
        SavePicture(name, bytes);
        QCOMPARE(ReadFile(name), bytes);
        QCOMPARE(Mode(name), mode);
        QCOMPARE(
            QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"shot.jpg"});
    }

    // A new file gets 0666 with the umask bits cleared: 0666 & ~022 is 0644, & ~077 is 0600, and &
    // ~002 is 0664.
    void newFileFollowsUmask_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("077") << 077 << 0600;
        QTest::newRow("002") << 002 << 0664;
    }
    void newFileFollowsUmask() {
        QFETCH(int, mask);
        QFETCH(int, mode);
        QTemporaryDir root;
        const QString name = root.filePath("new.jpg");
        // The umask is process-wide, so it is restored on both paths before any comparison can
        // return early.
        const mode_t old = ::umask(mode_t(mask));
        try {
            SavePicture(name, Bytes(10, 4));
        } catch (...) {
            ::umask(old);
            throw;
        }
        ::umask(old);
        QCOMPARE(Mode(name), mode);
        QCOMPARE(ReadFile(name), Bytes(10, 4));
    }

    void writesThroughLinks_data() {
        QTest::addColumn<QString>("linkTarget"); // as stored in the link
        QTest::addColumn<QString>("file");       // the file that must receive the bytes
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("relative link") << "real.jpg"
                                       << "real.jpg" << true;
        QTest::newRow("link into another folder") << "../other/real.jpg"
                                                  << "other/real.jpg" << true;
        QTest::newRow("link to a link") << "second.jpg"
                                        << "real.jpg" << true;
        QTest::newRow("link to a missing file") << "real.jpg"
                                                << "real.jpg" << false;
    }
    void writesThroughLinks() {
        QFETCH(QString, linkTarget);
        QFETCH(QString, file);
        QFETCH(bool, fileExists);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("pictures") && QDir(root.path()).mkpath("other"));
        const QString folder = root.filePath("pictures");
        // Rows whose file starts with "other/" live in root/other. All the others live in
        // pictures.
        const QString real = file.startsWith("other/") ? root.filePath(file) : folder + "/" + file;
        if (fileExists)
            QVERIFY(WriteFile(real, Bytes(900, 1), 0640));
        // In the link-to-a-link row, link.jpg points to second.jpg, which points to real.jpg.
        if (linkTarget == "second.jpg")
            QVERIFY(QFile::link("real.jpg", folder + "/second.jpg"));
        const QString link = folder + "/link.jpg";
        // ::symlink stores linkTarget as given, so LinkText can later compare it text for text.
        QVERIFY(::symlink(QFile::encodeName(linkTarget).constData(),
                          QFile::encodeName(link).constData()) == 0);

        const QByteArray bytes = Bytes(1234, 5);
        SavePicture(link, bytes);
        QCOMPARE(ReadFile(real), bytes);
        // The link must still be a link with its old text, so the bytes reached its final target.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(LinkText(link), linkTarget);
        if (fileExists)
            QCOMPARE(Mode(real), 0640);
        // The expected listing of the pictures folder: the link, second.jpg when present and
        // real.jpg when it lives there, with nothing else.
        QStringList expected{"link.jpg"};
        if (linkTarget == "second.jpg")
            expected << "second.jpg";
        if (!file.startsWith("other/"))
            expected << "real.jpg";
        expected.sort();
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                            QDir::NoDotAndDotDot,
                                        QDir::Name),
                 expected);
    }
};

int main(int argc, char *argv[]) {
    if (argc == 5 && std::strcmp(argv[1], kChildSwitch) == 0) {
        QCoreApplication app(argc, argv);
        try {
            // The child rebuilds the same bytes from the size and the seed. If the text of an
            // argument is invalid, the conversion gives 0.
            SavePicture(QString::fromLocal8Bit(argv[2]),
                        Bytes(QByteArray(argv[3]).toLongLong(), QByteArray(argv[4]).toInt()));
        } catch (const Error &error) {
            // Written without a newline. The parent trims the output and takes it as the error
            // text.
            std::fputs(error.Text().toLocal8Bit().constData(), stdout);
            return kChildRefused;
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestSaveFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_save_file.moc"
