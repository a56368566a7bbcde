#include "capture/save_file.h"

#include "toolkit/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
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

// Qt keeps errno as the failing system call left it but has no accessor for it; when something
// in between cleared it, an I/O error is the honest remainder.
int LastErrno() {
    return errno != 0 ? errno : EIO;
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

} // namespace

void SavePicture(const QString &fileName, const QByteArray &bytes) {
    const QString target = FollowLinks(fileName);
    CheckTarget(fileName, target);

    QSaveFile file(target);
    errno = 0;
    // Unbuffered: a failing write() then reports its own errno instead of a later flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Refuse(fileName, LastErrno());
    errno = 0;
    // commit() alone can report success after a short write, so the count is checked here.
    if (file.write(bytes) != bytes.size()) {
        const int code = LastErrno();
        file.cancelWriting();
        Refuse(fileName, code);
    }
    errno = 0;
    if (!file.flush()) {
        const int code = LastErrno();
        file.cancelWriting();
        Refuse(fileName, code);
    }
    errno = 0;
    if (!file.commit())
        Refuse(fileName, LastErrno()); // a failed commit has already removed the temporary file
}
