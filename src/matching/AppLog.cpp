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
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

void writeLine(const QByteArray &line)
{
    const QString path = AppLog::filePath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
        // A log written before it was kept private becomes so now (the file itself, not what a
        // link of that name points to).
        if (!QFileInfo(path).isSymLink())
            PrivateFiles::tighten(file.handle());
        file.write(line);
        file.close();
        return;
    }
    // A log that exists but cannot be opened now loses this line only; replacing it with the one
    // line would throw the whole log away.
    if (QFileInfo::exists(path))
        return;
    // No file yet: the line becomes the file's whole content, written atomically. A new account
    // may not have its Documents folder yet.
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    QSaveFile fresh(path);
    if (!fresh.open(QIODevice::WriteOnly))
        return;
    fresh.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    fresh.write(line);
    fresh.commit();
}

bool isControl(char16_t c)
{
    // C0 and C1 controls, DEL, and the two Unicode breaks that viewers also start a line at.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// The serial log queue: one thread, made on first use, that writes queued lines in order. It
// lives until the process ends and drains what is queued before it goes.
class LogQueue {
public:
    static LogQueue &shared()
    {
        static LogQueue queue;
        return queue;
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

    ~LogQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "murvane.log");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
            if (m_lines.empty())
                return; // stopping, and everything is written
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
    bool m_stopping = false;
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
