// The small pieces of live listening: the pausable clock, the live sound model, the source
// factory and the flag the capture thread reads.

#include "AtomicFlag.h"
#include "AudioSourceFactory.h"
#include "ListenClock.h"
#include "LiveConverter.h"
#include "LiveSound.h"
#include "SystemAudioSource.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<float> sine(double frequency, double rate, std::size_t count, float amplitude)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude
            * static_cast<float>(
                std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

} // namespace

TEST(ListenClock, PausesLeaveTheirSpanOut)
{
    const ListenClock::TimePoint t0 = ListenClock::TimePoint() + 1000s;
    ListenClock clock(t0);
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(clock.elapsed(t0 + 10s), 10.0);
    EXPECT_EQ(clock.elapsed(t0 - 3s), 0.0) << "never below 0";

    clock.resume(t0 + 5s); // running: nothing
    EXPECT_EQ(clock.pausedTotal, 0.0);

    clock.pause(t0 + 10s);
    clock.pause(t0 + 20s); // the first pause start stays
    EXPECT_TRUE(clock.isPaused());
    EXPECT_EQ(clock.elapsed(t0 + 35s), 10.0) << "stands still while paused";
    clock.resume(t0 + 40s);
    EXPECT_FALSE(clock.isPaused());
    EXPECT_EQ(clock.pausedTotal, 30.0);
    EXPECT_EQ(clock.elapsed(t0 + 45s), 15.0);

    clock.pause(t0 + 50s);
    clock.resume(t0 + 52500ms);
    EXPECT_EQ(clock.pausedTotal, 32.5);
    EXPECT_EQ(clock.elapsed(t0 + 60s), 27.5);
}

TEST(LiveSound, NoiseFloorFollowsTheQuietestBuffers)
{
    LiveSound sound;
    sound.analyze({}, 44100, 1.0);
    EXPECT_EQ(sound.noiseFloor(), 0.0f) << "an empty buffer changes nothing";

    struct Row {
        const char *name;
        float amplitude; // of a sine, RMS = amplitude / √2
        float expectedFloor;
        bool gated;
    };
    // One sequence after reset; each row follows the previous one.
    const Row rows[] = {
        { "first buffer sets the floor to its RMS, capped at 0.02, and is gated below 0.036", 0.04f,
            0.02f, true },
        { "louder music passes and raises the floor by 0.4 % of the difference, capped", 0.5f,
            0.02f, false },
        { "a quieter buffer pulls the floor down at once, and is itself under the gate", 0.01f,
            0.01f / std::numbers::sqrt2_v<float>, true },
        { "room noise below 1.8 × the floor is gated", 0.012f, 0.0f, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<float> samples = sine(1000.0, 44100.0, 4096, row.amplitude);
        const float before = sound.noiseFloor();
        sound.analyze(samples, 44100.0, 2.0);
        if (row.expectedFloor > 0.0f)
            EXPECT_NEAR(sound.noiseFloor(), row.expectedFloor, 1e-4f);
        else
            EXPECT_NEAR(sound.noiseFloor(),
                before + (row.amplitude / std::numbers::sqrt2_v<float> - before) * 0.004f, 1e-6f);
        EXPECT_EQ(sound.targetLevel() == 0.0f, row.gated);
    }

    sound.reset();
    EXPECT_EQ(sound.noiseFloor(), 0.0f);
    // Digital silence right after a reset is not gated (0 is not below 0) and gives zero targets.
    sound.analyze(std::vector<float>(1024, 0.0f), 44100.0, 3.0);
    EXPECT_EQ(sound.noiseFloor(), 0.0f);
    EXPECT_EQ(sound.targetLevel(), 0.0f);
    EXPECT_GE(sound.envelope(), 0.3f);
}

TEST(LiveSound, BandsPeakWhereTheToneIs)
{
    struct Row {
        double rate;
        double frequency;
    };
    for (const Row row :
        { Row { 44100.0, 1000.0 }, Row { 48000.0, 4000.0 }, Row { 16000.0, 300.0 } }) {
        SCOPED_TRACE(std::to_string(row.frequency) + " Hz at " + std::to_string(row.rate));
        // Short buffers are zero-padded at the end of the frame.
        const LiveSound::Bands bands
            = LiveSound::bandEnergies(sine(row.frequency, row.rate, 900, 0.5f), row.rate);
        const double top = std::min(row.rate / 2 - row.rate / 1024, 8000.0);
        const int expected = static_cast<int>(
            std::floor(24 * std::log(row.frequency / 80.0) / std::log(top / 80.0)));
        const auto loudest = std::max_element(bands.begin(), bands.end()) - bands.begin();
        EXPECT_NEAR(static_cast<double>(loudest), expected, 1.0);
        EXPECT_GT(bands[static_cast<std::size_t>(loudest)], 0.8f);
        EXPECT_LT(bands[0], 0.5f);
    }
    // −55 dBFS and below read 0; −5 dBFS and above read 1.
    EXPECT_EQ(LiveSound::level(std::vector<float>(100, 0.001f)), 0.0f);
    EXPECT_FLOAT_EQ(LiveSound::level(std::vector<float>(100, 0.9f)), 1.0f);
}

TEST(LiveSound, StepAttacksFastAndReleasesLinearly)
{
    LiveSound sound;
    // Two buffers: the first sets the floor, the second passes the gate.
    sound.analyze(sine(1000.0, 44100.0, 2048, 0.001f), 44100.0, 10.0);
    sound.analyze(sine(1000.0, 44100.0, 2048, 0.5f), 44100.0, 10.0);
    ASSERT_GT(sound.targetLevel(), 0.8f);
    EXPECT_TRUE(sound.beatPending());
    EXPECT_EQ(sound.pulse(), 1.0f);
    sound.step(10.0); // the first step counts 0.1 s at most: attack min(0.1 × 50, 1) = 1 reaches
                      // the target
    EXPECT_FLOAT_EQ(sound.level(), sound.targetLevel());
    sound.step(10.02);
    EXPECT_NEAR(sound.pulse(), 1.0f - 2.4f * 0.1f - 2.4f * 0.02f, 1e-5f);
    // Stale after 0.35 s: the level falls by 5 per second, and a step counts at most 0.1 s.
    const float shown = sound.level();
    sound.step(11.0);
    EXPECT_NEAR(sound.level(), std::max(0.0f, shown - 0.5f), 1e-5f);
}

TEST(AudioSourceFactory, PreferenceGivesTheSource)
{
    struct Row {
        AudioSourceFactory::Preference preference;
        const char *raw;
        AudioSourceKind kind;
        const char *reason;
    };
    const Row rows[] = {
        { AudioSourceFactory::Preference::automatic, "Auto", AudioSourceKind::microphone,
            "auto listens through the microphone" },
        { AudioSourceFactory::Preference::systemAudio, "Phone audio", AudioSourceKind::systemAudio,
            "chosen manually" },
        { AudioSourceFactory::Preference::microphone, "Microphone", AudioSourceKind::microphone,
            "chosen manually" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.raw);
        const AudioSourceFactory::Made made = AudioSourceFactory::make(row.preference);
        ASSERT_TRUE(made.source);
        EXPECT_EQ(made.source->kind(), row.kind);
        EXPECT_EQ(made.reason, row.reason);
        EXPECT_EQ(rawValue(row.preference), row.raw);
        EXPECT_EQ(preferenceFromRawValue(QString(row.raw)), row.preference);
    }
    EXPECT_FALSE(preferenceFromRawValue(u"auto"));
    EXPECT_EQ(
        AudioSourceFactory::allPreferences.front(), AudioSourceFactory::Preference::automatic);
}

TEST(SystemAudioSource, ReportsTheFormatOnceWithTheFirstBufferAndFailsWithTheHint)
{
    // Without a server the source cannot start; its failure comes through the callback.
    SystemAudioSource source(QStringLiteral("unix:/nonexistent/murvane/native"));
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<QString> failure;
    int formats = 0;
    source.onFormat = [&](const AudioFormat &) { ++formats; };
    source.onFailure = [&](const QString &message) {
        std::lock_guard lock(mutex);
        failure = message;
        changed.notify_all();
    };
    source.start();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return failure.has_value(); }));
    EXPECT_TRUE(failure->startsWith("Computer audio capture failed: ")) << failure->toStdString();
    EXPECT_TRUE(failure->endsWith(". " + SystemAudioSource::permissionHint()))
        << failure->toStdString();
    EXPECT_EQ(formats, 0);
    EXPECT_FALSE(source.reportedFormat());
}

TEST(AtomicFlag, IsSeenAcrossThreads)
{
    AtomicFlag flag;
    EXPECT_FALSE(flag.value());
    std::thread writer([&] { flag.setValue(true); });
    writer.join();
    EXPECT_TRUE(flag.value());
}

// The converter keeps its state from buffer to buffer: however the capture cuts the stream, the
// working-format audio is the same (a converter that restarted per buffer would click at every
// edge and drift in length).
TEST(LiveConverter, ResultDoesNotDependOnBufferEdges)
{
    struct Row {
        double rate;
        int channels;
    };
    for (const Row row : { Row { 48000.0, 1 }, Row { 44100.0, 2 }, Row { 32000.0, 2 } }) {
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.channels) + " ch");
        const std::vector<float> tone
            = sine(997.0, row.rate, static_cast<std::size_t>(row.rate), 0.5f);
        auto convertIn = [&](std::size_t chunk) {
            std::unique_ptr<LiveConverter> converter
                = LiveConverter::make(AudioFormat { row.rate, row.channels });
            EXPECT_TRUE(converter);
            std::vector<float> out;
            for (std::size_t at = 0; at < tone.size(); at += chunk) {
                const auto frames = static_cast<std::uint32_t>(std::min(chunk, tone.size() - at));
                PcmBufferPtr buffer
                    = PcmBuffer::make(AudioFormat { row.rate, row.channels }, frames);
                for (int c = 0; c < row.channels; ++c) // the second channel silent
                    for (std::uint32_t f = 0; f < frames; ++f)
                        buffer->channel(c)[f] = (c == 0 ? 1.0f : 0.0f) * tone[at + f];
                buffer->setFrameLength(frames);
                EXPECT_TRUE(converter->convert(*buffer, out));
            }
            return out;
        };
        const std::vector<float> whole = convertIn(tone.size());
        // All but the resampler's filter delay (a few tens of milliseconds) is out.
        ASSERT_GT(whole.size(), 42500u);
        for (std::size_t chunk : { 1u, 7u, 511u, 997u, 4096u }) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            const std::vector<float> pieces = convertIn(chunk);
            ASSERT_EQ(pieces.size(), whole.size());
            float largest = 0.0f;
            for (std::size_t i = 0; i < whole.size(); ++i)
                largest = std::max(largest, std::abs(pieces[i] - whole[i]));
            EXPECT_LT(largest, 1e-4f);
        }
        // Two channels are averaged: one silent channel halves the tone.
        float peak = 0.0f;
        for (std::size_t i = whole.size() / 4; i < whole.size() * 3 / 4; ++i)
            peak = std::max(peak, std::abs(whole[i]));
        EXPECT_NEAR(peak, row.channels == 1 ? 0.5f : 0.25f, 0.01f);
    }
}
