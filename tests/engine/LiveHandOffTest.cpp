// A live attempt that ends without a match hands its recording to the deep search, which finds
// the song there: the recording must be complete when the search reads it.

#include "DeepSearch.h"
#include "EngineTestSupport.h"
#include "FakeLive.h"
#include "FileIdentify.h"
#include "FileSearchSupport.h"
#include "LocalCatalogueSession.h"
#include "Matcher.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace EngineTest;

namespace {

// Plays a synthetic song into a fake audio source while the matcher's live analyzer is given
// services that recognise nothing, then stops the attempt and waits for the deep search to find
// the song in a real catalogue. The audio goes from the fake source through the matcher into a
// recording under the private home, and the search reads it back from there. Source, clock and
// live answers are scripted, so the match can come from the recording alone. Stop must follow the
// delivery of the audio, and the result is read after the search has ended.
TEST(LiveHandOff, UnmatchedListeningIsSearchedAgainAtTheVariants)
{
    application();
    PrivateHome home;
    QTemporaryDir catalogueDir;
    buildCatalogue(catalogueDir.path().toStdString(),
        { { "Harbour Lights", "The Quays", 11 }, { "Glass Rain", "Ilse Varr", 33 } }, 60.0);

    auto control = std::make_shared<FakeSourceControl>();
    FakeClock clock;
    Matcher::Environment environment;
    environment.makeSource = [control](AudioSourceFactory::Preference) {
        return AudioSourceFactory::Made { std::make_unique<FakeSource>(
                                              AudioSourceKind::systemAudio, control),
            QStringLiteral("test") };
    };
    environment.requestRecordPermission = [](std::function<void(MicrophoneCheck)> reply) { reply(MicrophoneCheck::allowed()); };
    environment.now = clock.function();
    environment.recordingsFolder = home.documents() + "/Recordings";
    QDir().mkpath(environment.recordingsFolder);
    // The live analyzer hears nothing; the deep search asks the real catalogue.
    LiveAnalyzer::Services deaf;
    deaf.sessions = [] { return std::unique_ptr<CatalogueSession>(); };
    deaf.render = [](const PcmBufferPtr &buffer, const DeepSearch::Variant &) { return buffer; };
    deaf.sign = [](const PcmBuffer &) { return Signature(); };
    deaf.match = [](const Signature &, int, const CatalogueSessionFactory &, std::stop_token) {
        return CatalogueAnswer();
    };
    environment.analyzerServices = deaf;
    Matcher matcher(home.documents() + "/history.json", nullptr, environment);
    // The search gets services of its own here, apart from the deaf ones in the environment; with
    // those it would miss the song too.
    matcher.setSearchServices(LiveAnalyzer::Services::standard(
        makeLocalCatalogueSessions(catalogueDir.path().toStdString())));

    matcher.setPreference(AudioSourceFactory::Preference::systemAudio);
    matcher.start();
    // Waiting for the control as well as the matcher makes sure the source runs before audio is
    // pushed into it.
    ASSERT_TRUE(waitUntil([&] { return matcher.isListening() && control->running(); }, 5000))
        << matcher.statusLine().toStdString();
    const QUuid id = matcher.currentAttemptID();

    // 16 s of the song played 12 % fast, delivered in capture-sized buffers.
    const PcmBufferPtr original
        = FileIdentify::slice(FileSearchTest::bufferOf(song(11, 60.0)), 5.0, 18.0);
    // 18 s at 1.12 times the speed last about 16.1 s, which is the length the recording should
    // hold.
    const PcmBufferPtr faster
        = DeepSearch::render(original, { DeepSearch::Variant::Kind::speed, 1.12f });
    control->format(AudioFormat { 44100.0, 1 });
    for (std::uint32_t at = 0; at < faster->frameLength(); at += 4096) {
        const PcmBufferPtr piece = FileIdentify::slice(faster, at / 44100.0, 4096 / 44100.0);
        control->buffer(piece);
    }
    // Time stands still for the matcher unless the fake clock is moved, so it advances by the
    // length of the audio just delivered.
    clock.advance(faster->duration());
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto attempt = FileSearchTest::attemptOf(matcher, id);
            return attempt && attempt->secondsListened > 6.0;
        },
        5000));
    matcher.stop(Attempt::Result::noMatch());
    EXPECT_TRUE(matcher.isDeepSearching()) << "the hand-off starts the search at once";

    ASSERT_TRUE(waitUntil([&] { return !matcher.isDeepSearching(); }, 60000));
    const std::optional<Attempt> attempt = FileSearchTest::attemptOf(matcher, id);
    ASSERT_TRUE(attempt);
    // Fatal on purpose: the lines below dereference the match.
    ASSERT_TRUE(attempt->result.isMatched())
        << attempt->deepSearchStatus.value_or("-").toStdString();
    EXPECT_EQ(attempt->result.match()->title, "Harbour Lights");
    EXPECT_EQ(attempt->result.match()->variant, "speed ×0.92");
    EXPECT_EQ(matcher.statusLine(), "Deep search matched (speed ×0.92)");
    EXPECT_TRUE(attempt->deepSearchStatus->startsWith(
        "Deep search matched with speed ×0.92 after 12 tries"));
}

} // namespace
