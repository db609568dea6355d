/*
 * Runs PulseCapture against real PulseAudio servers and against a socket path where no server is
 * expected. In the recording tests a generated sine goes into a WAV file, a player process sends
 * it into a sink, and the capture's buffers arrive in a Collector on another thread. The test
 * thread waits there for a number of frames or for a failure, always with a time bound, and then
 * judges the sound by its frequency. Handlers are attached before the capture starts, so that
 * neither the first buffers nor an early failure is missed.
 */
#include "PulseCapture.h"

#include "PrivatePulseServer.h"
#include "TestAudio.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace {

// Collects what the capture thread hands out, and lets the test wait for it with a bound.
struct Collector {
    // Held by both handlers while they write the fields below and by waitFor while its predicate
    // reads them.
    std::mutex mutex;
    std::condition_variable changed;
    // Only the first channel is kept, so size() counts frames whatever the channel count, and
    // dividing it by the sample rate gives seconds.
    std::vector<float> channel0;
    AudioFormat format;
    int buffers = 0;
    // Empty until a failure is reported; a later report would replace an earlier one.
    std::optional<CaptureError> failure;

    void attach(PulseCapture &capture)
    {
        capture.setBufferHandler([this](const PcmBufferPtr &buffer) {
            std::lock_guard lock(mutex);
            format = buffer->format();
            channel0.insert(
                channel0.end(), buffer->channel(0), buffer->channel(0) + buffer->frameLength());
            ++buffers;
            changed.notify_all();
        });
        capture.setFailureHandler([this](const CaptureError &error) {
            std::lock_guard lock(mutex);
            failure = error;
            changed.notify_all();
        });
    }

    // The predicate is tested before any sleeping, so a condition that already holds returns at
    // once; false means it still did not hold when the bound ran out. It runs with the mutex held
    // and must not lock it again, since std::mutex is not recursive.
    template <typename Predicate> bool waitFor(Predicate predicate, std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, bound, [&] { return predicate(*this); });
    }
};

bool sharedServerRuns()
{
    // Only the variable's presence counts, not its value.
    return std::getenv("MURVANE_TEST_PULSE") != nullptr;
}

std::string tempFile(const std::string &name)
{
    // The process id keeps test processes that run at the same time out of each other's files.
    auto dir
        = std::filesystem::temp_directory_path() / ("murvane-capture-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The tone must stand out in one second of what arrived (by default the last full one); compared
// with a neighbouring frequency so that the level does not matter.
void expectTone(const std::vector<float> &samples, double rate, double frequency,
    std::optional<std::size_t> from = std::nullopt)
{
    const auto second = static_cast<std::size_t>(rate);
    // Also protects the next line: with fewer samples than one second, size() - second would wrap
    // round to a huge offset. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_GE(samples.size(), from.value_or(0) + second);
    const float *block = samples.data() + from.value_or(samples.size() - second);
    // A pure sine reads close to 1 and silence reads 0. A tone that fills only part of the block
    // reads as about that part, so the 0.5 below means roughly half a second of sound.
    const double atTone = TestAudio::share(block, static_cast<std::size_t>(rate), frequency, rate);
    // For a 1000 Hz tone this looks at 1370 Hz, where a clean recording has almost nothing.
    const double beside
        = TestAudio::share(block, static_cast<std::size_t>(rate), frequency * 1.37, rate);
    EXPECT_GT(atTone, 0.5) << "the played tone is not what was recorded";
    EXPECT_LT(beside, 0.05);
}

} // namespace

struct SharedServerCase {
    const char *name;
    const char *device; // what we record from
    // Without a value the capture chooses, and the test checks only that the result is plausible.
    std::optional<AudioFormat> format;
    const char *sink; // where the tone is played
    double frequency;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SharedServerCase.
void PrintTo(const SharedServerCase &row, std::ostream *out)
{
    *out << row.name;
}

class SharedServerCapture : public ::testing::TestWithParam<SharedServerCase> { };

// The computer's own output (the monitor of the default sink) at the fixed 48 kHz mono, and the
// default source (remapped from a second sink) in its own format.
TEST_P(SharedServerCapture, RecordsWhatIsPlayed)
{
    // Fails instead of skipping, so a run without the server cannot pass unnoticed.
    ASSERT_TRUE(sharedServerRuns()) << "needs the sound server of scripts/with-services.sh: run the tests through it";
    const SharedServerCase &row = GetParam();

    const double playRate = 48000.0;
    const std::string wav = tempFile(std::string(row.name) + ".wav");
    ASSERT_TRUE(TestAudio::writeWav(
        wav, TestAudio::tone(row.frequency, 8.0, playRate), static_cast<int>(playRate)));

    PulseCapture::Settings settings;
    settings.device = row.device;
    settings.format = row.format;
    PulseCapture capture(settings);
    Collector collector;
    collector.attach(capture);
    const AudioFormat format = capture.start();
    if (row.format) {
        EXPECT_EQ(format, *row.format);
    } else {
        EXPECT_GE(format.sampleRate, 8000.0);
        EXPECT_GE(format.channelCount, 1);
    }

    TestAudio::Player player(wav, row.sink);
    ASSERT_TRUE(player.started());
    // Two seconds after sound starts arriving is plenty; the bound only guards a stuck server.
    const auto enough = static_cast<std::size_t>(format.sampleRate * 4);
    // At 48 kHz this is 192000 frames, counted from the start of the capture and including any
    // silence before the player is heard. The tone lasts 8 seconds, so it should still be sounding
    // in the last second recorded.
    ASSERT_TRUE(collector.waitFor(
        [&](Collector &c) { return c.channel0.size() >= enough; }, std::chrono::seconds(15)));
    // The capture stops first; the other way round, silence after the tone could get into the last
    // second, which expectTone checks.
    capture.stop();
    player.stop();

    std::lock_guard lock(collector.mutex);
    // An ordinary stop must not be reported as a failure.
    EXPECT_FALSE(collector.failure.has_value());
    EXPECT_EQ(collector.format, format);
    expectTone(collector.channel0, format.sampleRate, row.frequency);
}

// The two rows use different tones, so a recording that holds the other row's sound fails. The
// names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Sources, SharedServerCapture,
    ::testing::Values(SharedServerCase { "monitor", "@DEFAULT_MONITOR@", AudioFormat { 48000.0, 1 },
                          "speakers", 1000.0 },
        SharedServerCase { "microphone", "", std::nullopt, "micfeed", 700.0 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PulseCapture, NoServerFailsTheStartQuickly)
{
    PulseCapture::Settings settings;
    settings.server = "unix:/nonexistent/murvane/native";
    PulseCapture capture(settings);
    const auto began = std::chrono::steady_clock::now();
    try {
        capture.start();
        FAIL() << "a start without a server must throw";
    } catch (const CaptureError &error) {
        EXPECT_EQ(error.reason(), CaptureError::Reason::noServer);
        EXPECT_NE(std::string(error.what()).find("no sound server"), std::string::npos)
            << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    // With no server to ask, the answer must be false, not an exception.
    EXPECT_FALSE(PulseCapture::sourceExists("", settings.server, std::chrono::milliseconds(2000)));
}

TEST(PulseCapture, AsynchronousStartReportsAMissingServerThroughTheHandler)
{
    PulseCapture::Settings settings;
    settings.server = "unix:/nonexistent/murvane/native";
    PulseCapture capture(settings);
    Collector collector;
    collector.attach(capture);
    // The missing server is expected through the failure handler here, not as an exception from
    // this call.
    capture.startAsync();
    ASSERT_TRUE(collector.waitFor(
        [](Collector &c) { return c.failure.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(collector.failure->reason(), CaptureError::Reason::noServer);
}

// The players of the sound tests run beside many other processes: a player that the machine does
// not run for most of a second must not leave silence in what the sink plays.
TEST(PulseCapture, APlayerHeldUpLeavesNoGapInTheRecording)
{
    PrivatePulseServer server;
    ASSERT_TRUE(server.ready()) << "private pulseaudio did not start; see " << server.logPath();
    const double rate = 48000.0;
    const std::string wav = tempFile("held-up.wav");
    ASSERT_TRUE(TestAudio::writeWav(wav, TestAudio::tone(900.0, 8.0, rate), static_cast<int>(rate)));

    PulseCapture::Settings settings;
    settings.server = server.address();
    settings.device = "@DEFAULT_MONITOR@";
    settings.format = AudioFormat { rate, 1 };
    PulseCapture capture(settings);
    Collector collector;
    collector.attach(capture);
    ASSERT_NO_THROW(capture.start());
    TestAudio::Player player(wav, "speakers", server.address());
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(collector.waitFor(
        [&](Collector &c) { return c.channel0.size() >= rate; }, std::chrono::seconds(15)));
    std::size_t heldAt = 0;
    {
        // The capture thread keeps appending after waitFor returns, so the size is read under the
        // lock.
        std::lock_guard lock(collector.mutex);
        heldAt = collector.channel0.size();
    }
    // Blocks this thread for 800 ms while the capture goes on. If the sink ran dry for that long,
    // the tone would fill only about 0.2 of the checked second, well under the 0.5 limit.
    player.holdUp(800);
    ASSERT_TRUE(collector.waitFor([&](Collector &c) { return c.channel0.size() >= heldAt + rate; },
        std::chrono::seconds(15)));
    capture.stop();
    player.stop();

    std::lock_guard lock(collector.mutex);
    // Checks the second that begins at the hold-up; the default last second could lie after the
    // gap.
    expectTone(collector.channel0, rate, 900.0, heldAt);
}

TEST(PulseCapture, PrivateServer)
{
    PrivatePulseServer server;
    ASSERT_TRUE(server.ready()) << "private pulseaudio did not start; see " << server.logPath();

    {
        SCOPED_TRACE("a source that does not exist");
        PulseCapture::Settings settings;
        settings.server = server.address();
        settings.device = "no-such-source";
        PulseCapture capture(settings);
        try {
            capture.start();
            FAIL() << "recording from a missing source must throw";
        } catch (const CaptureError &error) {
            EXPECT_EQ(error.reason(), CaptureError::Reason::noSource) << error.what();
        }
        EXPECT_FALSE(PulseCapture::sourceExists(
            "no-such-source", server.address(), std::chrono::milliseconds(3000)));
        // A true answer from the same server shows that the false above did not come from an
        // unreachable server.
        EXPECT_TRUE(
            PulseCapture::sourceExists("", server.address(), std::chrono::milliseconds(3000)));
    }

    {
        SCOPED_TRACE("the server killed while recording");
        PulseCapture::Settings settings;
        settings.server = server.address();
        settings.device = "@DEFAULT_MONITOR@";
        settings.format = AudioFormat { 48000.0, 1 };
        PulseCapture capture(settings);
        Collector collector;
        collector.attach(capture);
        ASSERT_NO_THROW(capture.start());
        // A null sink with nothing playing still delivers silence; wait for some of it so
        // that the stream is really recording when the server dies.
        ASSERT_TRUE(collector.waitFor(
            [](Collector &c) { return c.buffers > 0; }, std::chrono::seconds(10)));
        // Returns only after the process has been reaped, so the server is gone by the next line.
        // This block must come last, because the one above needs the server alive.
        server.kill();
        ASSERT_TRUE(collector.waitFor(
            [](Collector &c) { return c.failure.has_value(); }, std::chrono::seconds(5)))
            << "a lost server must be reported, not waited for";
        EXPECT_EQ(collector.failure->reason(), CaptureError::Reason::serverLost)
            << collector.failure->what();
        // After the loss, stop() must still return promptly and not wait for an answer from the
        // dead server.
        const auto began = std::chrono::steady_clock::now();
        capture.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    }
}
