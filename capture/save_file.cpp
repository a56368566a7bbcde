#include "capture/save_file.h"

#include "base/error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same limit the kernel puts on a path's links before it says ELOOP.
constexpr int kMaxLinks = 40;

// strerror's text as a sentence fragment: the message adds its own full stop.
QString Reason(int code) {
    QString text = QString::fromLocal8Bit(std::strerror(code));
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == u'.'))
        text.chop(1);
    return text;
}

[[noreturn]] void Refuse(const QString &fileName, int code) {
    throw Error(QString("Cannot create file \"%1\". %2")
                    .arg(QFileInfo(fileName).absoluteFilePath(), Reason(code)));
}

// The file that is really written: a link is replaced by what it points to, so the link itself
// survives the rename that ends the save.
QString FollowLinks(const QString &fileName) {
    QString path = QFileInfo(fileName).absoluteFilePath();
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            return path;
        path = info.symLinkTarget();
    }
    Refuse(fileName, ELOOP);
}

// The temporary-file route only needs the folder to be writable, so it would replace a file
// that may not be written; these checks stand in for what opening the file itself would say.
void CheckTarget(const QString &fileName, const QString &target) {
    const QByteArray path = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    struct stat folderStatus {};
    if (::stat(folder.constData(), &folderStatus) != 0)
        Refuse(fileName, errno);
    if (!S_ISDIR(folderStatus.st_mode))
        Refuse(fileName, ENOTDIR);
    struct stat targetStatus {};
    if (::stat(path.constData(), &targetStatus) == 0) {
        if (S_ISDIR(targetStatus.st_mode))
            Refuse(fileName, EISDIR);
        // Devices and pipes would be swapped for a plain file by the rename.
        if (!S_ISREG(targetStatus.st_mode))
            Refuse(fileName, EINVAL);
        // A file without any write bit was made read-only on purpose; root's access() would
        // still say yes.
        if ((targetStatus.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            Refuse(fileName, EACCES);
        if (::access(path.constData(), W_OK) != 0)
            Refuse(fileName, errno);
    } else if (errno != ENOENT) {
        Refuse(fileName, errno);
    }
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        Refuse(fileName, errno);
}

// A file descriptor that is closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }
    // Closes now; the result is close()'s, with errno as it left it.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

// The temporary file beside the target, removed unless it has taken the target's name.
class TemporaryFile {
public:
    explicit TemporaryFile(const QByteArray &target)
        : path_(target.left(target.lastIndexOf('/') + 1) + '.' +
                target.mid(target.lastIndexOf('/') + 1) + ".XXXXXX") {}
    ~TemporaryFile() {
        if (created_ && !renamed_)
            ::unlink(path_.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    // mkstemp's result: a descriptor, or -1 with errno set.
    int Create() {
        const int fd = ::mkostemp(path_.data(), O_CLOEXEC);
        created_ = fd >= 0;
        return fd;
    }
    const char *Path() const { return path_.constData(); }
    void Renamed() { renamed_ = true; }

private:
    QByteArray path_;
    bool created_ = false;
    bool renamed_ = false;
};

// What a file created now would get: the mode of the file it replaces, or the usual mode less
// the process's umask.
mode_t NewFileMode(const QByteArray &target) {
    struct stat status {};
    if (::stat(target.constData(), &status) == 0)
        return status.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Every byte, however many calls write() takes; false with errno set as the failing call left it.
bool WriteAll(int fd, const QByteArray &bytes) {
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

void SavePicture(const QString &fileName, const QByteArray &bytes) {
    const QString target = FollowLinks(fileName);
    CheckTarget(fileName, target);
    const QByteArray path = QFile::encodeName(target);
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());

    // Each failing call's errno is read right after it, before anything else can change it.
    TemporaryFile temporary(path);
    Descriptor file(temporary.Create());
    if (file.Get() < 0)
        Refuse(fileName, errno);
    if (::fchmod(file.Get(), NewFileMode(path)) != 0)
        Refuse(fileName, errno);
    if (!WriteAll(file.Get(), bytes))
        Refuse(fileName, errno);
    // The picture is on disk before it takes the name: a crash leaves the old file or the new
    // one, never a part of either.
    if (::fsync(file.Get()) != 0)
        Refuse(fileName, errno);
    if (file.Close() != 0)
        Refuse(fileName, errno);
    if (::rename(temporary.Path(), path.constData()) != 0)
        Refuse(fileName, errno);
    temporary.Renamed();
    // The new name itself is on disk too once the folder is: a crash right after a confirmed
    // save still finds the new picture under its name.
    Descriptor directory(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0 || ::fsync(directory.Get()) != 0)
        Refuse(fileName, errno);
}
