#include "AppLog.h"

#include "FfmpegLog.h"
#include "PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// How long the end of the process waits for queued lines: a writer held up in the file system
// (a hung network folder) must not keep the program from quitting.
constexpr int kExitFlushMs = 2000;

enum class Found { file, missing, other, unwritable };

// Opens the log to append to it: without waiting (a named pipe with no reader would hold the
// writer for ever, and a pipe with one would take the lines away), without following a link, and
// only when it is a regular file. -1 when it is not (`found` says why).
int openLog(const QByteArray &path, Found &found)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0) {
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            found = Found::file;
            return fd;
        }
        ::close(fd);
        found = Found::other;
        return -1;
    }
    if (::lstat(path.constData(), &info) != 0)
        found = errno == ENOENT ? Found::missing : Found::unwritable;
    else
        found = S_ISREG(info.st_mode) ? Found::unwritable : Found::other;
    return -1;
}

// Moves what is at `path` out of the way, as a damaged history is: renamed beside itself, never
// replacing anything. The name it got, or nothing.
std::optional<QByteArray> setAside(const QByteArray &path)
{
    const QByteArray base
        = path + ".unreadable-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")).toLatin1();
    for (int n = 1; n <= 10; ++n) {
        const QByteArray aside = n == 1 ? base : base + '-' + QByteArray::number(n);
        if (::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// The line becomes a new log's whole content, written atomically: a rename puts it in place,
// whatever was planted meanwhile. A new account may not have its Documents folder yet.
void writeFresh(const QString &path, const QByteArray &content)
{
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    QSaveFile fresh(path);
    if (!fresh.open(QIODevice::WriteOnly))
        return;
    fresh.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    fresh.write(content);
    fresh.commit();
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t step = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        done += step;
    }
    return true;
}

void writeLine(const QByteArray &line)
{
    const QString path = AppLog::filePath();
    if (path.isEmpty())
        return;
    const QByteArray file = QFile::encodeName(path);
    Found found = Found::missing;
    const int fd = openLog(file, found);
    if (fd >= 0) {
        // A log written before it was kept private becomes so now.
        PrivateFiles::tighten(fd);
        writeAll(fd, line);
        ::close(fd);
        return;
    }
    switch (found) {
    case Found::file:
    case Found::unwritable:
        // A log that exists but cannot be opened now loses this line only; replacing it with the
        // one line would throw the whole log away.
        return;
    case Found::missing:
        writeFresh(path, line);
        return;
    case Found::other: {
        // A pipe, a link, a folder or a device of that name is not the log: kept for the user
        // under another name, and a new log begins, saying so.
        const std::optional<QByteArray> aside = setAside(file);
        if (!aside)
            return;
        const QString note = QStringLiteral("log.txt was not a regular file; moved aside to ")
            + QFileInfo(QFile::decodeName(*aside)).fileName();
        writeFresh(path,
            (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QLatin1Char(' ') + note + QLatin1Char('\n')).toUtf8()
                + line);
        return;
    }
    }
}

bool isControl(char16_t c)
{
    // C0 and C1 controls, DEL, and the two Unicode breaks that viewers also start a line at.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// The serial log queue: one thread, made on first use, that writes queued lines in order. It
// lives until the process ends.
class LogQueue {
public:
    static LogQueue &shared()
    {
        // Never destroyed, so the end of the process never joins a writer that the file system
        // holds up; what is queued then gets a bounded time to be written (kExitFlushMs).
        static LogQueue *const queue = [] {
            auto *made = new LogQueue;
            std::atexit([] { LogQueue::shared().flush(kExitFlushMs); });
            return made;
        }();
        return *queue;
    }

    void enqueue(QByteArray line)
    {
        {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::move(line));
            ++m_queued;
        }
        m_wake.notify_one();
    }

    bool flush(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        const std::uint64_t target = m_queued;
        return m_written.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [&] { return m_done >= target; });
    }

private:
    LogQueue()
        : m_thread([this] { run(); })
    { }

    void run()
    {
        pthread_setname_np(pthread_self(), "murvane.log");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_lines.empty(); });
            QByteArray line = std::move(m_lines.front());
            m_lines.pop_front();
            lock.unlock();
            writeLine(line);
            lock.lock();
            ++m_done;
            m_written.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<QByteArray> m_lines;
    std::uint64_t m_queued = 0;
    std::uint64_t m_done = 0;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace

void appLog(const QString &message)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    LogQueue::shared().enqueue(
        (stamp + QLatin1Char(' ') + AppLog::escaped(message) + QLatin1Char('\n')).toUtf8());
}

namespace AppLog {

QString escaped(const QString &message)
{
    if (std::none_of(message.cbegin(), message.cend(), [](QChar c) { return isControl(c.unicode()); }))
        return message;
    QString text;
    text.reserve(message.size() + 8);
    for (const QChar c : message) {
        const char16_t u = c.unicode();
        if (!isControl(u)) {
            text += c;
            continue;
        }
        switch (u) {
        case u'\n':
            text += QStringLiteral("\\n");
            break;
        case u'\r':
            text += QStringLiteral("\\r");
            break;
        case u'\t':
            text += QStringLiteral("\\t");
            break;
        default:
            text += u < 0x100 ? QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'))
                              : QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
    }
    return text;
}

void routeDecoderMessages()
{
    FfmpegLog::route([](const std::string &line) { appLog(QStringLiteral("FFMPEG ") + QString::fromUtf8(line)); });
}

QString filePath()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return {};
    return documents + QStringLiteral("/log.txt");
}

bool flush(int timeoutMs)
{
    return LogQueue::shared().flush(timeoutMs);
}

} // namespace AppLog
