#pragma once

// Shared pieces of the file identification and deep search tests: audio files written from
// samples, an analytics service that records, scripted catalogue services and activity tokens
// that count themselves.

#include "Analytics.h"
#include "AppLog.h"
#include "EngineTestSupport.h"
#include "LiveAnalyzer.h"
#include "Matcher.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <ostream>
#include <sndfile.h>
#include <string>
#include <vector>

// Readable failures: texts as texts, not as arrays of code units.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << "[\n";
    for (const QString &text : texts)
        *out << "  \"" << text.toStdString() << "\"\n";
    *out << "]";
}

namespace FileSearchTest {

// A WAV (or, by the name's extension, CAF) file of mono float samples at 44 100 Hz.
inline bool writeAudio(
    const QString &path, const std::vector<float> &samples, double rate = 44100.0)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = (path.endsWith(".caf") ? SF_FORMAT_CAF : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t written
        = sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(samples.size());
}

inline std::vector<float> samplesOf(const PcmBuffer &buffer)
{
    return std::vector<float>(buffer.channel(0), buffer.channel(0) + buffer.frameLength());
}

inline PcmBufferPtr bufferOf(const std::vector<float> &samples)
{
    PcmBufferPtr buffer
        = PcmBuffer::make(DeepSearch::workingFormat, static_cast<std::uint32_t>(samples.size()));
    buffer->append(samples.data(), static_cast<std::uint32_t>(samples.size()));
    return buffer;
}

// Frames and rate of an audio file; zero frames when it cannot be read.
inline std::pair<sf_count_t, int> audioFileShape(const QString &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file)
        return { 0, 0 };
    sf_close(file);
    return { info.frames, info.samplerate };
}

// ffmpeg with an argument list (no shell); true when it succeeded.
inline bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.start("ffmpeg",
        QStringList { "-nostdin", "-y", "-loglevel", "error", "-threads", "1" } + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

class RecordingAnalytics : public AnalyticsService {
public:
    void start() override { }
    void logEvent(const QString &name, const AnalyticsParameters &parameters) override
    {
        std::lock_guard lock(mutex);
        events.push_back({ name, parameters });
    }
    std::vector<std::pair<QString, AnalyticsParameters>> taken()
    {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<QString, AnalyticsParameters>> events;
};

// Counts the activities begun and still alive.
struct ActivityCount {
    std::atomic<int> started { 0 };
    std::atomic<int> alive { 0 };
    std::mutex mutex;
    QStringList reasons;

    ActivityStarter starter()
    {
        return [this](const QString &reason) -> std::unique_ptr<ActivityToken> {
            struct Token : ActivityToken {
                explicit Token(ActivityCount *count)
                    : count(count)
                {
                    ++count->alive;
                }
                ~Token() override { --count->alive; }
                ActivityCount *count;
            };
            ++started;
            {
                std::lock_guard lock(mutex);
                reasons << reason;
            }
            return std::make_unique<Token>(this);
        };
    }
};

// Every deepSearchStatus text an attempt showed, in order, without repeats in a row.
class StatusTrail {
public:
    StatusTrail(Matcher &matcher, const QUuid &id)
    {
        QObject::connect(&matcher, &Matcher::attemptsChanged, &m_context, [this, &matcher, id] {
            for (const Attempt &attempt : matcher.attempts()) {
                if (attempt.id != id)
                    continue;
                const QString text = attempt.deepSearchStatus.value_or("<none>");
                if (m_texts.isEmpty() || m_texts.back() != text)
                    m_texts << text;
            }
        });
    }
    void seed(const QString &text) { m_texts << text; }
    const QStringList &texts() const { return m_texts; }

private:
    QObject m_context;
    QStringList m_texts;
};

inline std::optional<Attempt> attemptOf(const Matcher &matcher, const QUuid &id)
{
    for (const Attempt &attempt : matcher.attempts())
        if (attempt.id == id)
            return attempt;
    return std::nullopt;
}

inline QString logText()
{
    AppLog::flush();
    QFile file(AppLog::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The log's messages (time stamps cut off) that begin with one of the prefixes, in order.
inline QStringList logLines(const QStringList &prefixes)
{
    QStringList lines;
    for (const QString &line : logText().split('\n', Qt::SkipEmptyParts)) {
        const QString message = line.section(' ', 1);
        for (const QString &prefix : prefixes)
            if (message.startsWith(prefix)) {
                lines << message;
                break;
            }
    }
    return lines;
}

} // namespace FileSearchTest
