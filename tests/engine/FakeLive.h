#pragma once

// Stand-ins for the outside of the matcher: a source the test drives by hand, a catalogue that
// answers what the test scripts, a clock the test moves and an analytics service that records.

#include "Analytics.h"
#include "AudioSource.h"
#include "DetectionUploader.h"
#include "LiveAnalyzer.h"
#include "Matcher.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

namespace EngineTest {

// What the test holds of the fake sources the matcher makes.
struct FakeSourceControl {
    std::mutex mutex;
    AudioSource *live = nullptr;
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };
    std::string startError;

    void format(const AudioFormat &format)
    {
        std::lock_guard lock(mutex);
        if (live && live->onFormat)
            live->onFormat(format);
    }
    void buffer(const PcmBufferPtr &buffer)
    {
        std::lock_guard lock(mutex);
        if (live && live->onBuffer)
            live->onBuffer(buffer);
    }
    void fail(const QString &message)
    {
        std::lock_guard lock(mutex);
        if (live && live->onFailure)
            live->onFailure(message);
    }
    bool running()
    {
        std::lock_guard lock(mutex);
        return live != nullptr;
    }
};

class FakeSource : public AudioSource {
public:
    FakeSource(AudioSourceKind kind, std::shared_ptr<FakeSourceControl> control)
        : m_kind(kind)
        , m_control(std::move(control))
    { }
    ~FakeSource() override { detach(); }

    AudioSourceKind kind() const override { return m_kind; }
    void start() override
    {
        if (!m_control->startError.empty())
            throw std::runtime_error(m_control->startError);
        std::lock_guard lock(m_control->mutex);
        m_control->live = this;
        ++m_control->starts;
    }
    void stop() override
    {
        detach();
        ++m_control->stops;
    }

private:
    void detach()
    {
        std::lock_guard lock(m_control->mutex);
        if (m_control->live == this)
            m_control->live = nullptr;
    }

    AudioSourceKind m_kind;
    std::shared_ptr<FakeSourceControl> m_control;
};

// Mono buffer of a given level: noise with that RMS, or digital silence for 0.
inline PcmBufferPtr noiseBuffer(double seconds, double rate, float level, unsigned seed = 1)
{
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    PcmBufferPtr buffer = PcmBuffer::make(AudioFormat { rate, 1 }, frames);
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, level > 0 ? level : 1.0f);
    float *out = buffer->channel(0);
    for (std::uint32_t i = 0; i < frames; ++i)
        out[i] = level > 0 ? noise(random) : 0.0f;
    buffer->setFrameLength(frames);
    return buffer;
}

struct RecordingAnalytics : AnalyticsService {
    std::vector<std::pair<QString, AnalyticsParameters>> events;
    void start() override { }
    void logEvent(const QString &name, const AnalyticsParameters &parameters) override
    {
        events.emplace_back(name, parameters);
    }
};

struct CountingUploader : DetectionUploader {
    std::vector<QList<Attempt>> pushes;
    void push(QList<Attempt> attempts) override { pushes.push_back(std::move(attempts)); }
};

// A clock that moves only when the test says so.
struct FakeClock {
    std::shared_ptr<std::atomic<std::int64_t>> offsetMs
        = std::make_shared<std::atomic<std::int64_t>>(0);
    Matcher::Clock::time_point base = Matcher::Clock::now();

    std::function<Matcher::Clock::time_point()> function() const
    {
        return [offset = offsetMs, base = base] {
            return base + std::chrono::milliseconds(offset->load());
        };
    }
    void advance(double seconds)
    {
        *offsetMs += static_cast<std::int64_t>(std::llround(seconds * 1000.0));
    }
};

// A catalogue answer with one item.
inline CatalogueMatch oneItem(
    const std::string &title, const std::string &artist, float confidence = 0.8f)
{
    MatchedMediaItem item;
    item.title = title;
    item.artist = artist;
    item.shazamID = "id-" + title;
    item.confidence = confidence;
    item.matchOffset = 1.25;
    return CatalogueMatch { { item } };
}

} // namespace EngineTest
