/*
 * Does the disk work of an import with POSIX calls: copying a file in under a free name, moving it
 * within the folder and setting its modification time. A copy is written under a temporary name
 * and renamed once complete, so a half-written file does not appear under its final name. Copy and
 * move share one rename helper that reports a taken name instead of replacing it. Paths for moves
 * and dates pass FolderPath::resolveInside() first. Failures come back as return values; the
 * system calls leave their reason in errno, which the error texts read.
 */
#include "LibraryIngestFiles.h"

#include "FolderPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LibraryIngestFiles {

namespace {

// Owns one open descriptor and closes it on every way out; -1 means none. It cannot be copied,
// because two owners would close the same number twice, and by then it could belong to another
// file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Gives up ownership without closing, for a caller that needs the result of close() itself.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Reads errno, so it must be called before anything else can change it.
QString systemError(const QString &what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool existsAt(int dirFd, const QByteArray &name)
{
    struct stat info { };
    // Links are not followed: a dangling link also occupies its name.
    return ::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Copies until end of file. On failure errno still holds the reason for the caller's message.
bool copyBytes(int from, int to)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        ssize_t written = 0;
        while (written < got) {
            // write() may take fewer bytes than asked, so the rest of the block is offered again
            // from where it stopped.
            const ssize_t n = ::write(to, buffer.constData() + written, size_t(got - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            written += n;
        }
    }
}

// Renames without ever replacing an existing entry. Where the file system lacks the no-replace
// flag, a hard link (which fails on an existing name) and the removal of the old name do the same.
// Gives 0, or the errno of the failure (EEXIST when the name is taken).
int renameNoReplace(int dirFd, const QByteArray &from, int toDirFd, const QByteArray &to)
{
    if (::renameat2(dirFd, from.constData(), toDirFd, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these codes mean that the flag is unsupported. Others, such as EEXIST, are real answers
    // and must not lead to the fallback.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::linkat(dirFd, from.constData(), toDirFd, to.constData(), 0) == 0) {
        ::unlinkat(dirFd, from.constData(), 0);
        return 0;
    }
    // These codes point to missing hard link support; anything else, a taken name included, goes
    // back to the caller.
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    // File systems without hard links either (FAT on a memory stick): a plain rename after a
    // check, which leaves only a short window.
    if (existsAt(toDirFd, to))
        return EEXIST;
    return ::renameat(dirFd, from.constData(), toDirFd, to.constData()) == 0 ? 0 : errno;
}

// The ending "part" is not among the audio extensions, so isAudioFileName() turns down a leftover
// temporary file.
QByteArray temporaryName()
{
    return ".murvane-import-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
        + ".part";
}

} // namespace

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> extensions { QStringLiteral("mp3"), QStringLiteral("flac"),
        QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("aac"),
        QStringLiteral("m4a"), QStringLiteral("ogg") };
    return extensions;
}

bool isAudioFileName(const QString &fileName)
{
    // "a.b.MP3" passes as "mp3"; "song" (no dot) and ".mp3" (dot at 0, so no stem) do not.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return audioExtensions().contains(fileName.mid(dot + 1).toLower());
}

// Puts the counter before the last extension: "a.b.flac" with 3 gives "a.b 3.flac", and "notes"
// with 2 gives "notes 2".
QString copyName(const QString &fileName, int counter)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot + 1) : QString();
    QString name = stem + QLatin1Char(' ') + QString::number(counter);
    if (dot > 0)
        name += QLatin1Char('.') + extension;
    return name;
}

std::optional<QString> copyIntoFolder(const QString &folder, const QString &source, QString *error)
{
    auto fail = [error](const QString &message) -> std::optional<QString> {
        if (error)
            *error = message;
        return std::nullopt;
    };

    const QString fileName = QFileInfo(source).fileName();
    FileDescriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return fail(systemError(QStringLiteral("Cannot read ") + source));
    struct stat sourceInfo { };
    // Asked of the open descriptor rather than the path, so type, mode and times belong to the
    // very file that is read.
    if (::fstat(in.get(), &sourceInfo) != 0)
        return fail(systemError(QStringLiteral("Cannot read ") + source));
    if (!S_ISREG(sourceInfo.st_mode))
        return fail(QStringLiteral("Not a regular file: ") + source);

    FileDescriptor dir(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return fail(systemError(QStringLiteral("Cannot open the music folder")));

    const QByteArray temporary = temporaryName();
    // O_EXCL refuses an existing name, a link included. The mask drops execute and special bits: a
    // source of 0755 asks for 0644, which the umask may narrow further.
    FileDescriptor out(::openat(dir.get(), temporary.constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(sourceInfo.st_mode & 0666)));
    if (!out.valid())
        return fail(systemError(QStringLiteral("Cannot write into the music folder")));

    // The message is an argument and thus built before this body runs, so the close and the unlink
    // cannot overwrite the errno it reports.
    auto discard = [&](const QString &message) {
        out.reset();
        ::unlinkat(dir.get(), temporary.constData(), 0);
        return fail(message);
    };

    if (!copyBytes(in.get(), out.get()))
        return discard(
            systemError(QStringLiteral("Copy of ") + fileName + QStringLiteral(" failed")));
    // Set after the last write, which would otherwise replace the modification time. If it fails,
    // the copy is kept with its own times.
    const struct timespec times[2] = { sourceInfo.st_atim, sourceInfo.st_mtim };
    ::futimens(out.get(), times);
    if (::fsync(out.get()) != 0)
        return discard(
            systemError(QStringLiteral("Copy of ") + fileName + QStringLiteral(" failed")));
    // Some file systems report a write error only at close, so the result counts. release() keeps
    // the destructor from closing the number again.
    if (::close(out.release()) != 0)
        return discard(
            systemError(QStringLiteral("Copy of ") + fileName + QStringLiteral(" failed")));

    QString name = fileName;
    // Tries "song.mp3", "song 2.mp3", "song 3.mp3" and so on. The check merely saves a rename; the
    // rename decides, and EEXIST from it leads to the next name.
    for (int counter = 2;; ++counter) {
        const QByteArray encoded = QFile::encodeName(name);
        if (!existsAt(dir.get(), encoded)) {
            const int result = renameNoReplace(dir.get(), temporary, dir.get(), encoded);
            if (result == 0)
                return QDir(folder).filePath(name);
            if (result != EEXIST) {
                // The helper returns the code, while systemError() reads errno, so it is put back
                // first.
                errno = result;
                return discard(systemError(QStringLiteral("Cannot name the copy ") + name));
            }
        }
        // Built from the original name, as the previous try would give "song 2 3.mp3".
        name = copyName(fileName, counter);
    }
}

bool moveInsideFolder(const QString &folder, const QString &fromPath, const QString &toPath)
{
    const auto from = FolderPath::resolveInside(folder, fromPath);
    const auto to = FolderPath::resolveInside(folder, toPath);
    if (!from || !to)
        return false;
    struct stat info { };
    // resolveInside() accepts paths that do not exist. Without this check a missing source would
    // still have folders created for it.
    if (::lstat(QFile::encodeName(*from).constData(), &info) != 0)
        return false;
    // Only ENOENT means that the destination is free. An existing entry, equal source and
    // destination, or a failure of another kind ends the move.
    if (::lstat(QFile::encodeName(*to).constData(), &info) == 0 || errno != ENOENT)
        return false;
    if (!QDir().mkpath(QFileInfo(*to).path()))
        return false;
    // The new folders may not have moved the destination out of the folder in the meantime.
    if (!FolderPath::resolveInside(folder, toPath))
        return false;
    // Both paths are absolute, so AT_FDCWD has no effect on them. An entry created since the check
    // gives EEXIST here and thus false.
    return renameNoReplace(AT_FDCWD, QFile::encodeName(*from), AT_FDCWD, QFile::encodeName(*to))
        == 0;
}

std::optional<QDateTime> parseFractionalDate(const QString &text)
{
    // Fraction and zone are both required: "2024-05-01T10:00:00.5Z" fits, the same without ".5" or
    // "Z" does not. Without a zone Qt would read the text as local time.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The pattern checks digits, not ranges; a month 13 is caught here.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

// True means that the time was changed. False covers a refused path, an unreadable date, a failed
// call and a time that was already close enough.
bool restampIfNeeded(const QString &folder, const QString &filepath, const QString &mtime)
{
    const auto path = FolderPath::resolveInside(folder, filepath);
    if (!path)
        return false;
    const auto wanted = parseFractionalDate(mtime);
    if (!wanted)
        return false;
    struct stat info { };
    const QByteArray encoded = QFile::encodeName(*path);
    if (::stat(encoded.constData(), &info) != 0)
        return false;
    const qint64 currentMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    const qint64 wantedMs = wanted->toMSecsSinceEpoch();
    // Up to one second of difference is left alone, so file systems with coarse times are not
    // stamped again and again: 1000 ms stays, 1001 ms is corrected.
    if (qAbs(wantedMs - currentMs) <= 1000)
        return false;
    struct timespec times[2] {};
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(wantedMs / 1000);
    times[1].tv_nsec = long((wantedMs % 1000) * 1000000);
    // Nanoseconds must not be negative, but division rounds towards zero before 1970: -1500 ms
    // gives -1 s and -500000000 ns, corrected to -2 s and 500000000 ns.
    if (wantedMs < 0 && times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000L;
    }
    return ::utimensat(AT_FDCWD, encoded.constData(), times, 0) == 0;
}

} // namespace LibraryIngestFiles

QString LibraryIngestResult::headline() const
{
    // Without an added file the other two counts are not mentioned.
    if (added < 1)
        return QStringLiteral("No audio files in the drop (MP3, FLAC, WAV, AIFF, AAC, M4A, OGG)");
    // One added and one matched give "Added 1 file, 1 matched to your tracks".
    QString line = QStringLiteral("Added ") + QString::number(added)
        + (added == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(", ");
    if (matched < 1)
        line += QStringLiteral("none matched yet");
    else
        line += QString::number(matched) + QStringLiteral(" matched to your tracks");
    if (skipped >= 1)
        line += QStringLiteral(" (") + QString::number(skipped) + QStringLiteral(" not audio ")
            + (skipped == 1 ? QStringLiteral("file was") : QStringLiteral("files were"))
            + QStringLiteral(" skipped)");
    return line;
}
