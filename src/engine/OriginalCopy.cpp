/*
 * Holds a file open by its descriptor and later copies its bytes into a new file. The object made
 * by open owns the descriptor and closes it when the last shared pointer goes.
 */
#include "OriginalCopy.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OriginalCopy::OriginalCopy(int fd)
    : m_fd(fd)
{
}

OriginalCopy::~OriginalCopy()
{
    ::close(m_fd);
}

std::shared_ptr<OriginalCopy> OriginalCopy::open(const QString &path)
{
    // O_NONBLOCK keeps a pipe without a writer from blocking the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // The check is made on the descriptor, not the path, so the file tested is the file kept.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<OriginalCopy>(new OriginalCopy(fd));
}

bool OriginalCopy::copyTo(const QString &destination) const
{
    const QByteArray target = QFile::encodeName(destination);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return errno == EEXIST;
    char buffer[1 << 16];
    off_t offset = 0;
    bool copied = true;
    for (;;) {
        // pread leaves the descriptor's position alone, so every copyTo starts at the first byte.
        const ssize_t got = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        // write may take less than asked: after 40000 of 65536 bytes, the next turn writes the
        // other 25536.
        for (ssize_t written = 0; written < got;) {
            const ssize_t step = ::write(out, buffer + written, size_t(got - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0) {
                copied = false;
                break;
            }
            written += step;
        }
        if (!copied)
            break;
        offset += got;
    }
    // Some file systems report a failed write only at close.
    if (::close(out) != 0)
        copied = false;
    if (!copied)
        ::unlink(target.constData());
    return copied;
}
