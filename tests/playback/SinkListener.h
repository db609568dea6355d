#pragma once

// Hears what plays on the test sound server's "speakers" sink: records its monitor and finds a
// tone by comparing spectra (its share of the signal's energy), not levels. A null sink with
// nothing else playing runs at a 2 s latency and its monitor delivers almost nothing, so a silent
// stream is kept playing into it while we listen.

#include "PulseCapture.h"
#include "TestAudio.h"

#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class SinkListener
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kRate = 44100.0;
    // The block in which a tone is looked for: about 46 ms.
    static constexpr std::size_t kBlock = 2048;

    static bool serverRuns() { return std::getenv("MURVANE_TEST_PULSE") != nullptr; }

    SinkListener()
    {
        m_silence.setProgram(QStringLiteral("pacat"));
        m_silence.setArguments({QStringLiteral("--playback"), QStringLiteral("--device=speakers"),
                                QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
                                QStringLiteral("--latency-msec=20")});
        m_silence.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_silence.setStandardOutputFile(QProcess::nullDevice());
        m_silence.setStandardErrorFile(QProcess::nullDevice());
    }
    ~SinkListener() { stop(); }

    // Starts the silent stream and the recording; false when either cannot start.
    bool start()
    {
        m_silence.start();
        if (!m_silence.waitForStarted(5000))
            return false;
        PulseCapture::Settings settings;
        settings.device = "speakers.monitor";
        settings.format = AudioFormat{kRate, 1};
        settings.framesPerBuffer = 512;
        settings.streamName = "Murvane playback test";
        m_capture = std::make_unique<PulseCapture>(settings);
        m_capture->setBufferHandler([this](const PcmBufferPtr &buffer) {
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(m_mutex);
            m_samples.insert(m_samples.end(), buffer->channel(0), buffer->channel(0) + buffer->frameLength());
            m_arrivals.push_back({m_samples.size(), now});
        });
        try {
            m_capture->start();
        } catch (...) {
            return false;
        }
        return true;
    }

    void stop()
    {
        if (m_capture)
            m_capture->stop();
        if (m_silence.state() != QProcess::NotRunning) {
            m_silence.terminate();
            m_silence.waitForFinished(3000);
        }
    }

    // Forgets what was heard so far.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_arrivals.clear();
    }

    // When the tone was first heard since the last clear: the arrival time of the block that
    // holds it, less the samples that came after the block in the same delivery.
    std::optional<Clock::time_point> toneOnset(double frequency)
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t start = 0; start + kBlock <= m_samples.size(); start += kBlock / 2) {
            if (!holdsTone(m_samples.data() + start, kBlock, frequency))
                continue;
            const std::size_t end = start + kBlock;
            for (const Arrival &arrival : m_arrivals) {
                if (arrival.samplesSoFar >= end) {
                    const auto later = std::chrono::duration<double>(double(arrival.samplesSoFar - end) / kRate);
                    return arrival.at - std::chrono::duration_cast<Clock::duration>(later);
                }
            }
        }
        return std::nullopt;
    }

    // Waits, with a bound, until `check` holds; the caller's event loop keeps running meanwhile
    // through `pump`.
    template<typename Check, typename Pump>
    static bool waitFor(Check check, Pump pump, std::chrono::milliseconds bound)
    {
        const Clock::time_point end = Clock::now() + bound;
        while (!check()) {
            if (Clock::now() > end)
                return check();
            pump();
        }
        return true;
    }

private:
    struct Arrival {
        std::size_t samplesSoFar;
        Clock::time_point at;
    };

    static bool holdsTone(const float *samples, std::size_t count, double frequency)
    {
        return TestAudio::share(samples, count, frequency, kRate) > 0.5
            && TestAudio::share(samples, count, frequency * 1.37, kRate) < 0.05;
    }

    QProcess m_silence;
    std::unique_ptr<PulseCapture> m_capture;
    std::mutex m_mutex;
    std::vector<float> m_samples;
    std::vector<Arrival> m_arrivals;
};
