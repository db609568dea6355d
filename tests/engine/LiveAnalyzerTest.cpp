// The live analyzer with a catalogue and audio routines the test controls: which windows reach
// the catalogue, and how failed requests are spaced out.

#include "LiveAnalyzer.h"

#include "FakeLive.h"

#include <condition_variable>
#include <gtest/gtest.h>

using namespace EngineTest;

namespace {

// Records what the matching loop does; its sleep only returns when the test lets it, so that
// the test decides when the worker looks at the plan.
class Probe {
public:
    Probe()
    {
        services.sessions = [] { return std::unique_ptr<CatalogueSession>(); };
        services.render = [this](const PcmBufferPtr &buffer, const DeepSearch::Variant &variant) {
            std::lock_guard lock(mutex);
            rendered.push_back(variant.description());
            return buffer;
        };
        services.sign = [this](const PcmBuffer &buffer) {
            std::lock_guard lock(mutex);
            signedSeconds.push_back(buffer.duration());
            return Signature();
        };
        services.match = [this](const Signature &, int retries, const CatalogueSessionFactory &,
                             std::stop_token) {
            std::lock_guard lock(mutex);
            ++requests;
            lastRetries = retries;
            changed.notify_all();
            if (!failure.empty())
                throw std::runtime_error(failure);
            return answer;
        };
        services.sleep = [this](double seconds, std::stop_token stop) {
            std::unique_lock lock(mutex);
            if (seconds != 0.3)
                backOff.push_back(seconds);
            else
                ++idleSleeps;
            changed.notify_all();
            // Back-off sleeps return at once; idle sleeps are short, and wait while the gate is
            // shut.
            if (seconds == 0.3) {
                changed.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
                changed.wait(lock, stop, [&] { return gateOpen; });
            }
        };
    }

    template <typename Predicate> bool waitFor(Predicate predicate, int ms = 5000)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), predicate);
    }

    LiveAnalyzer::Callbacks callbacks()
    {
        return {
            [this](const LiveAnalyzer::Result &result) {
                std::lock_guard lock(mutex);
                results.push_back(result);
                changed.notify_all();
            },
            [this](const std::optional<QString> &problem) {
                std::lock_guard lock(mutex);
                problems.push_back(problem);
            },
            [this](const QString &line) {
                std::lock_guard lock(mutex);
                logs.push_back(line);
                changed.notify_all();
            },
        };
    }

    std::mutex mutex;
    std::condition_variable_any changed;
    LiveAnalyzer::Services services;
    std::vector<std::string> rendered;
    std::vector<double> signedSeconds;
    std::vector<double> backOff;
    std::vector<LiveAnalyzer::Result> results;
    std::vector<std::optional<QString>> problems;
    std::vector<QString> logs;
    int requests = 0;
    int idleSleeps = 0;
    bool gateOpen = true;
    int lastRetries = -1;
    std::string failure;
    CatalogueAnswer answer;
};

void feed(LiveAnalyzer &analyzer, double seconds, float level, double rate = 44100.0)
{
    // In buffers of about 0.1 s, as a capture thread delivers them.
    const int count = static_cast<int>(std::lround(seconds * 10));
    for (int i = 0; i < count; ++i)
        analyzer.append(noiseBuffer(0.1, rate, level, static_cast<unsigned>(i + 1)));
}

// An analyzer that reports to `probe`, its matching loop running.
std::shared_ptr<LiveAnalyzer> startedAnalyzer(Probe &probe)
{
    auto analyzer = LiveAnalyzer::create(probe.services);
    analyzer->setCallbacks(probe.callbacks());
    analyzer->start();
    return analyzer;
}

} // namespace

TEST(LiveAnalyzer, FirstRequestIsWindowZeroAtFiveSeconds)
{
    Probe probe;
    probe.answer = oneItem("Alpha", "Band");
    auto analyzer = startedAnalyzer(probe);
    feed(*analyzer, 4.9, 0.1f);
    EXPECT_EQ(analyzer->advance(), 0);
    feed(*analyzer, 0.1, 0.1f);
    EXPECT_EQ(analyzer->advance(), 1);
    ASSERT_TRUE(probe.waitFor([&] { return !probe.results.empty(); }));
    std::lock_guard lock(probe.mutex);
    EXPECT_NEAR(probe.signedSeconds.at(0), 5.0, 1e-3);
    EXPECT_EQ(probe.lastRetries, 1);
    const LiveAnalyzer::Result &result = probe.results.at(0);
    EXPECT_EQ(result.windowEnd, 5.0);
    EXPECT_FALSE(result.variant);
    ASSERT_EQ(result.infos.size(), 1);
    EXPECT_EQ(result.infos[0].title, "Alpha");
    EXPECT_EQ(result.infos[0].secondsToMatch, 5.0);
    EXPECT_EQ(result.infos[0].confidence, 0.8f);
    EXPECT_EQ(probe.logs.at(0), "window 0 0-5s plain: Alpha");
}

TEST(LiveAnalyzer, ConvertsAnyCaptureFormatIntoTheRing)
{
    struct Row {
        double rate;
        int channels;
    };
    for (const Row row :
        { Row { 44100.0, 1 }, Row { 48000.0, 1 }, Row { 48000.0, 2 }, Row { 16000.0, 1 } }) {
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.channels) + " ch");
        Probe probe;
        auto analyzer = LiveAnalyzer::create(probe.services);
        analyzer->start();
        const auto frames = static_cast<std::uint32_t>(row.rate * 0.25);
        for (int i = 0; i < 40; ++i) {
            PcmBufferPtr buffer = PcmBuffer::make(AudioFormat { row.rate, row.channels }, frames);
            for (int c = 0; c < row.channels; ++c) {
                for (std::uint32_t f = 0; f < frames; ++f)
                    buffer->channel(c)[f] = 0.1f;
            }
            buffer->setFrameLength(frames);
            analyzer->append(buffer);
        }
        // 10 s in; the resampler holds back its filter's delay (most at low rates).
        EXPECT_NEAR(analyzer->recordedSeconds(), 10.0, 0.1);
    }
}

TEST(LiveAnalyzer, RingKeepsTheNewestFortyFiveSeconds)
{
    Probe probe;
    auto analyzer = LiveAnalyzer::create(probe.services);
    analyzer->start();
    feed(*analyzer, 50.0, 0.1f);
    EXPECT_NEAR(analyzer->recordedSeconds(), 50.0, 1e-6);
    EXPECT_EQ(analyzer->firstIndex(),
        static_cast<std::int64_t>(50.0 * 44100)
            - static_cast<std::int64_t>(LiveAnalyzer::kRingLimit));
    // A new start empties the ring and the plan.
    analyzer->advance();
    analyzer->start();
    EXPECT_EQ(analyzer->recordedSeconds(), 0.0);
    EXPECT_TRUE(analyzer->pendingWindows().isEmpty());
}

TEST(LiveAnalyzer, PlanHoldsAtMostThreeNewestWindows)
{
    Probe probe;
    probe.failure = "held"; // keep the worker from finding anything worth logging
    auto analyzer = LiveAnalyzer::create(probe.services);
    analyzer->cancelWorker();
    feed(*analyzer, 12.0, 0.1f);
    EXPECT_EQ(analyzer->advance(), 3);
    const QList<LivePlan::Window> pending = analyzer->pendingWindows();
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[0].number, 1);
    EXPECT_EQ(pending[2].number, 3);
    feed(*analyzer, 6.0, 0.1f);
    EXPECT_EQ(analyzer->advance(), 3);
    EXPECT_EQ(analyzer->pendingWindows().first().number, 3);
    EXPECT_EQ(analyzer->pendingWindows().last().number, 5);
}

// Windows that must never reach the catalogue.
TEST(LiveAnalyzer, DropsWindowsItCannotUse)
{
    struct Row {
        const char *name;
        std::function<void(LiveAnalyzer &)> prepare; // before the windows are planned
        double recorded; // seconds of audio fed in all
        float level;
        std::function<bool(float)> roomOnly; // null: the default test
        std::vector<int> expectedWindows; // windows that are asked, by number
    };
    const std::vector<Row> rows {
        { "quiet room with the default test", {}, 5.0, 0.001f, {}, {} },
        { "loud enough for the default test", {}, 5.0, 0.01f, {}, { 0 } },
        { "the owner's room-noise threshold", {}, 5.0, 0.01f,
            [](float level) { return level < 0.05f; }, {} },
        { "own sound still playing since 17 s",
            [](LiveAnalyzer &a) {
                feed(a, 17.0, 0.1f);
                a.setIgnoring(true);
                a.setIgnoring(true); // a second yes keeps the first start
                feed(a, 1.0, 0.1f);
            },
            18.0, 0.1f, {}, { 3, 4 } }, // window 5 (6-18 s) reaches into the open stretch
        { "own sound from 17 to 20 s, one second more",
            [](LiveAnalyzer &a) {
                feed(a, 17.0, 0.1f);
                a.setIgnoring(true);
                feed(a, 3.0, 0.1f);
                a.setIgnoring(false);
                a.setIgnoring(false); // a no without an open stretch does nothing
                feed(a, 13.0, 0.1f);
            },
            33.0, 0.1f, {},
            { 10 } }, // windows 8 (15-27) and 9 (18-30) touch 17-21; 10 (21-33) does not
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Probe probe;
        auto analyzer = LiveAnalyzer::create(probe.services);
        analyzer->setCallbacks(probe.callbacks());
        if (row.roomOnly)
            analyzer->setRoomOnlyTest(row.roomOnly);
        analyzer->start();
        if (row.prepare)
            row.prepare(*analyzer);
        else
            feed(*analyzer, row.recorded, row.level);
        analyzer->advance();
        // Every pending window has been taken once the plan is empty and the loop idles again.
        ASSERT_TRUE(probe.waitFor(
            [&] { return probe.requests >= static_cast<int>(row.expectedWindows.size()); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(analyzer->pendingWindows().isEmpty());
        std::lock_guard lock(probe.mutex);
        std::vector<int> asked;
        for (const QString &line : probe.logs) {
            const int number = line.section(' ', 1, 1).toInt();
            if (asked.empty() || asked.back() != number)
                asked.push_back(number);
        }
        EXPECT_EQ(asked, row.expectedWindows);
    }
}

TEST(LiveAnalyzer, WindowThatLeftTheRingIsDropped)
{
    Probe probe;
    probe.gateOpen = false;
    probe.answer = oneItem("Alpha", "Band");
    auto analyzer = startedAnalyzer(probe);
    // The worker idles behind the gate before anything is planned.
    ASSERT_TRUE(probe.waitFor([&] { return probe.idleSleeps > 0; }));
    feed(*analyzer, 12.0, 0.1f);
    analyzer->advance(); // windows 1 to 3, all from 0 s
    feed(*analyzer, 40.0, 0.1f); // 52 s recorded: the ring now starts at 7 s
    ASSERT_EQ(analyzer->pendingWindows().size(), 3);
    {
        std::lock_guard lock(probe.mutex);
        probe.gateOpen = true;
        probe.changed.notify_all();
    }
    ASSERT_TRUE(probe.waitFor([&] { return probe.idleSleeps > 2; }));
    EXPECT_TRUE(analyzer->pendingWindows().isEmpty());
    {
        std::lock_guard lock(probe.mutex);
        EXPECT_EQ(probe.requests, 0) << "windows older than the ring must be dropped";
    }
    // The newest windows are still in the ring and are asked.
    analyzer->advance();
    ASSERT_TRUE(probe.waitFor([&] { return !probe.results.empty(); }));
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.logs.front(), "window 14 33-45s plain: Alpha");
}

TEST(LiveAnalyzer, BacksOffAfterRefusedRequests)
{
    Probe probe;
    probe.failure = "Catalogue: the catalogue cannot be read";
    auto analyzer = startedAnalyzer(probe);
    feed(*analyzer, 5.0, 0.1f);
    // One refused window at a time: feed the next window's audio after each failure.
    for (int failures = 1; failures <= 6; ++failures) {
        analyzer->advance();
        ASSERT_TRUE(probe.waitFor([&] {
            return static_cast<int>(probe.backOff.size()) >= failures;
        })) << failures;
        feed(*analyzer, 3.0, 0.1f);
    }
    {
        std::lock_guard lock(probe.mutex);
        EXPECT_EQ(probe.backOff, (std::vector<double> { 2, 4, 8, 16, 30, 30 }));
        EXPECT_EQ(probe.logs.at(0),
            "request refused (1 in a row): Catalogue: the catalogue cannot be read");
        EXPECT_EQ(probe.logs.at(5),
            "request refused (6 in a row): Catalogue: the catalogue cannot be read");
        ASSERT_FALSE(probe.problems.empty());
        EXPECT_EQ(probe.problems.back(), QString("Request failed, retrying…"));
        // A refused plain try abandons the window's variant tries.
        EXPECT_TRUE(probe.rendered.empty());
        probe.failure.clear();
    }
    // A success clears the problem and resets the count: the next failure sleeps 2 s again.
    const int before = probe.requests;
    analyzer->advance();
    ASSERT_TRUE(probe.waitFor([&] {
        return probe.requests > before && !probe.problems.empty() && !probe.problems.back();
    }));
    {
        std::lock_guard lock(probe.mutex);
        probe.failure = "again";
    }
    feed(*analyzer, 3.0, 0.1f);
    analyzer->advance();
    ASSERT_TRUE(probe.waitFor([&] { return probe.backOff.size() >= 7; }));
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.backOff.back(), 2.0);
}

TEST(LiveAnalyzer, EvenWindowsFromFourTryTwoVariants)
{
    Probe probe;
    probe.answer = oneItem("Alpha", "Band");
    auto analyzer = startedAnalyzer(probe);
    feed(*analyzer, 15.0, 0.1f);
    // 15 s: windows 2, 3 and 4 are due (window 4 is 3-15 s).
    analyzer->advance();
    ASSERT_TRUE(probe.waitFor([&] { return probe.results.size() >= 5; }));
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.rendered, (std::vector<std::string> { "tempo ×1.12", "tempo ×0.88" }));
    const LiveAnalyzer::Result &last = probe.results.back();
    EXPECT_EQ(last.variant, QString("tempo ×0.88"));
    EXPECT_EQ(last.infos.first().variant, QString("tempo ×0.88"));
    EXPECT_EQ(last.windowEnd, 15.0);
    EXPECT_EQ(probe.logs.back(), "window 4 3-15s tempo ×0.88: Alpha");
}

TEST(LiveAnalyzer, CancelledWorkerStopsAsking)
{
    Probe probe;
    probe.answer = oneItem("Alpha", "Band");
    auto analyzer = startedAnalyzer(probe);
    EXPECT_TRUE(analyzer->hasWorker());
    analyzer->cancelWorker();
    EXPECT_FALSE(analyzer->hasWorker());
    feed(*analyzer, 12.0, 0.1f);
    analyzer->advance();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.requests, 0);
}
