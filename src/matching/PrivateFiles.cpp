/*
 * Creates private folders and narrows the mode of existing files, working on an open descriptor so
 * that the check and the change concern the same file.
 */
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    // The missing folders, made from the outermost in.
    QStringList missing;
    // For /a/b/c with only /a present, this collects /a/b, then /a/b/c; the root is its own parent
    // and ends the walk.
    for (QString folder = absolute; !QFileInfo::exists(folder); folder = QFileInfo(folder).path()) {
        missing.prepend(folder);
        if (QFileInfo(folder).path() == folder)
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST is no failure, as another process may have just made the folder; the final isDir
        // rejects a plain file.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

void tighten(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0)
        return;
    ::fchmod(fd, info.st_mode & 0700);
}

void tighten(const QString &path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        tighten(fd);
    ::close(fd);
}

} // namespace PrivateFiles
