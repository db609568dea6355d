#include "FileIntake.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

// The name of the place: the file's readable name, unless that is too long for a name (each byte
// that is not UTF-8 takes three bytes as U+FFFD), then "file" with the file's extension.
QString placeName(const QString &name)
{
    constexpr qsizetype kNameMax = 255;
    if (name.toUtf8().size() <= kNameMax)
        return name;
    const QString suffix = QFileInfo(name).suffix();
    return suffix.isEmpty() || suffix.toUtf8().size() > 16 ? QStringLiteral("file") : QStringLiteral("file.") + suffix;
}

// Whether `path` opens the same file as `fd` (the link resolves here: /proc is mounted).
bool opensSameFile(const QByteArray &path, int fd)
{
    const int check = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (check < 0)
        return false;
    struct stat seen {};
    struct stat held {};
    const bool same = ::fstat(check, &seen) == 0 && ::fstat(fd, &held) == 0 && seen.st_dev == held.st_dev
        && seen.st_ino == held.st_ino;
    ::close(check);
    return same;
}

} // namespace

FileIntake::Hold::Hold(int fd, QString link)
    : m_fd(fd)
    , m_link(std::move(link))
{
}

FileIntake::Hold::~Hold()
{
    // The link first: once the descriptor is closed its number may name another file.
    const QByteArray link = QFile::encodeName(m_link);
    struct stat info {};
    if (::lstat(link.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(link.constData());
    ::rmdir(QFile::encodeName(QFileInfo(m_link).path()).constData());
    ::close(m_fd);
}

FileIntake::Copy FileIntake::uniqueTemporaryCopy(const QByteArray &source, const QString &temporaryRoot)
{
    const int fd = ::open(source.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return { {}, error == ENOENT ? QStringLiteral("The file does not exist.") : systemError(error), {} };
    }
    // A pipe, a device or a folder is no media file, and a pipe or a device would keep a reader
    // waiting for ever.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return { {}, QStringLiteral("It is not a file."), {} };
    }

    const QString root = temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot;
    const QString name = QString::fromLatin1(kFolderPrefix) + QString::number(::getpid()) + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString folder = QDir(root).filePath(name);
    // The temporary folder is shared by every user of the machine: the place's folder is the
    // user's only, whatever the mode of the file it leads to.
    if (!QDir().mkpath(root) || !QDir(root).mkdir(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        ::close(fd);
        return { {}, QStringLiteral("The folder %1 could not be created.").arg(folder), {} };
    }
    const QString link = QDir(folder).filePath(placeName(displayName(source)));
    const QByteArray target = QByteArrayLiteral("/proc/") + QByteArray::number(::getpid()) + QByteArrayLiteral("/fd/")
        + QByteArray::number(fd);
    const QByteArray linkPath = QFile::encodeName(link);
    if (::symlink(target.constData(), linkPath.constData()) != 0 || !opensSameFile(linkPath, fd)) {
        ::unlink(linkPath.constData());
        ::rmdir(QFile::encodeName(folder).constData());
        ::close(fd);
        return { {}, QStringLiteral("The file cannot be read here."), {} };
    }
    return { link, {}, std::make_shared<Hold>(fd, link) };
}

int FileIntake::removeLeftovers(const QString &temporaryRoot)
{
    const QByteArray root = QFile::encodeName(temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot);
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return 0;
    DIR *listing = ::fdopendir(::dup(rootFd));
    if (!listing) {
        ::close(rootFd);
        return 0;
    }
    const QByteArray prefix(kFolderPrefix);
    // This run's own places (it may take a file in meanwhile) are not leftovers.
    const QByteArray own = prefix + QByteArray::number(::getpid()) + '-';
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(prefix) && !name.startsWith(own))
            names.append(name);
    }
    ::closedir(listing);
    int removed = 0;
    for (const QByteArray &name : names) {
        // Only a folder of this user, opened without following a link: the shared temporary
        // folder may hold anything of that name.
        const int folderFd = ::openat(rootFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0)
            continue;
        struct stat info {};
        if (::fstat(folderFd, &info) != 0 || info.st_uid != ::geteuid()) {
            ::close(folderFd);
            continue;
        }
        if (DIR *inside = ::fdopendir(::dup(folderFd))) {
            QList<QByteArray> entries;
            while (const dirent *entry = ::readdir(inside)) {
                const QByteArray entryName(entry->d_name);
                if (entryName != "." && entryName != "..")
                    entries.append(entryName);
            }
            ::closedir(inside);
            // Links and files only: unlinkat without AT_REMOVEDIR never descends anywhere.
            for (const QByteArray &entry : entries)
                ::unlinkat(folderFd, entry.constData(), 0);
        }
        ::close(folderFd);
        if (::unlinkat(rootFd, name.constData(), AT_REMOVEDIR) == 0)
            ++removed;
    }
    ::close(rootFd);
    return removed;
}

QByteArray FileIntake::localPath(const QUrl &file)
{
    const QByteArray path = QByteArray::fromPercentEncoding(file.path(QUrl::FullyEncoded).toLatin1());
    const QString host = file.host();
    return host.isEmpty() ? path : QByteArrayLiteral("//") + host.toUtf8() + path;
}

QString FileIntake::displayName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return QString::fromUtf8(slash < 0 ? path : path.mid(slash + 1));
}

QString FileIntake::dialogFolder(const QString &preferred, const QString &home)
{
    return !preferred.isEmpty() && QFileInfo(preferred).isDir() ? preferred : home;
}

QString FileIntake::readingStatus(const QString &name)
{
    return QStringLiteral("Reading ") + name + kEllipsis;
}

QString FileIntake::readFailure(const QString &name, const QString &reason)
{
    return QStringLiteral("Could not read ") + name + QStringLiteral(": ") + reason;
}

QString FileIntake::pickedVideoStatus()
{
    return QStringLiteral("Loading the video from your library") + kEllipsis;
}

QString FileIntake::videoFailure(const QString &reason)
{
    return QStringLiteral("Could not load the video: ") + reason;
}

QString FileIntake::addingFiles(qsizetype count)
{
    return QStringLiteral("Adding %1 %2").arg(count).arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        + kEllipsis;
}

QString FileIntake::noMusicFolder()
{
    return QStringLiteral("Choose your music folder in the Files tab first, then drop the files again.");
}

QString FileIntake::addFailure(const QString &message)
{
    return QStringLiteral("Could not add the files. ") + message;
}
