/*
 * Plays real audio through the Qt Multimedia engine and checks it from both ends: what the player
 * reports, and what a recorder hears on the sound server's monitor. The fixture needs a running
 * sound server and starts the recorder before a test body runs. Previews come from the local test
 * site, files from a temporary folder. Since the recorder keeps what it heard until it is cleared,
 * a test clears it before it judges a new stretch of sound.
 */
#include "PlaybackTestSupport.h"
#include "PreviewLookup.h"
#include "PreviewPlayer.h"
#include "QMediaPlayerEngine.h"
#include "SinkListener.h"
#include "SourcePlayer.h"

#include "AccountSite.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using AccountSite::run;

namespace {

// Handed to the listener's wait so that Qt events, and with them the player, go on while the test
// listens; one call processes events for at most about 20 ms.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct SinkFixture : ::testing::Test {
    SinkListener listener;

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test judges silence that
        // only a missing sound server caused.
        ASSERT_TRUE(SinkListener::serverRuns())
            << "needs the sound server of scripts/with-services.sh: run the tests through it";
        PlaybackTest::ensureApplication();
        ASSERT_TRUE(listener.start()) << "cannot record the speakers' monitor";
    }

    bool hears(double frequency, std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        // Anywhere in what arrived since the last clear: the monitor delivers in bursts.
        return SinkListener::waitFor([&] { return listener.toneOnset(frequency).has_value(); }, pump, bound);
    }
};

} // namespace

TEST_F(SinkFixture, AServedPreviewPlaysIntoTheSink)
{
    QJsonObject seed = AccountSite::baseSeed();
    seed.insert(QStringLiteral("catalogue"),
                QJsonArray{QJsonObject{{"appleMusicId", "4242"}, {"artist", "Test Tones"}, {"title", "Kilohertz"},
                                       {"previewTone", 1000}, {"previewSeconds", 4}}});
    ASSERT_TRUE(AccountSite::reseed(seed));
    const QUrl service = AccountSite::site().baseUrl();
    QNetworkAccessManager *network = AccountSite::network();
    // With no remote there are no full tracks, so the default poll timing plays no part in this
    // test.
    PreviewPlayer player(
        QMediaPlayerEngine::factory(),
        [network, service](MatchInfo info) { return PreviewLookup::previewURL(std::move(info), network, service); },
        nullptr, PreviewPlayer::PollTiming{});

    MatchInfo song;
    song.title = QStringLiteral("Kilohertz");
    song.artist = QStringLiteral("Test Tones");
    song.appleMusicID = QStringLiteral("4242");
    run(player.play(song));
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(player.loadedURL(), service.resolved(QUrl(QStringLiteral("/previews/4242.wav"))));
    EXPECT_TRUE(hears(1000)) << "the preview was not heard on the sink";
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return player.progress()->duration() > 0; }));
    // The seed asks for a preview of 4 seconds, so 3.9 to 4.1 is accepted.
    EXPECT_NEAR(player.progress()->duration(), 4, 0.1);
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return player.progress()->currentTime() > 0.3; }))
        << "the playhead did not move";

    // The same song played again toggles: it pauses the running preview.
    run(player.play(song));
    EXPECT_FALSE(player.isPlaying());
    // What was on its way to the sink when it paused may still arrive.
    SinkListener::waitFor([] { return false; }, pump, std::chrono::milliseconds(400));
    // The tone heard while the preview played would satisfy hears() below, so it has to be dropped
    // first, and only after the late bursts have come in.
    listener.clear();
    EXPECT_FALSE(hears(1000, std::chrono::milliseconds(800))) << "a paused preview was still heard";
    player.close();
}

TEST_F(SinkFixture, APreviewThatCannotBePlayedEndsAsNoPreview)
{
    ASSERT_TRUE(AccountSite::reseed());
    // The site is up but has no such file, so the lookup succeeds and the failure comes from the
    // engine.
    const QUrl missing = AccountSite::site().baseUrl().resolved(QUrl(QStringLiteral("/previews/nothing.wav")));
    PreviewPlayer player(
        QMediaPlayerEngine::factory(),
        [missing](MatchInfo) -> QCoro::Task<std::optional<QUrl>> { co_return missing; }, nullptr,
        PreviewPlayer::PollTiming{});
    MatchInfo song;
    song.title = QStringLiteral("Gone");
    song.artist = QStringLiteral("Nobody");
    run(player.play(song));
    // The engine reports the failure through the event loop, some time after play() has returned.
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return player.hasNoPreview(); }, 10000));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.loadedURL().has_value());
}

TEST_F(SinkFixture, TheSourcePlayerPlaysAFileAndAVideo)
{
    // Declared before the player, so the folder is deleted after the player that reads from it is
    // gone.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString wav = folder.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(TestAudio::writeWav(wav.toStdString(), TestAudio::tone(660, 2.5, 44100), 44100));
    const QString movie = folder.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    // Builds a one second clip with a small test picture and an 880 Hz tone, so the container has
    // both a video and an audio track.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi",
                  "-i", "sine=frequency=880:duration=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", movie});
    // waitForFinished() is also false when ffmpeg could not be started, so a machine without it
    // fails here and not at the video check.
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

    SourcePlayer player(QMediaPlayerEngine::factory());
    listener.clear();
    player.load(QUrl::fromLocalFile(wav), QStringLiteral("tone.wav"), false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(hears(660)) << "the file was not heard on the sink";
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return player.progress()->duration() > 0; }));
    EXPECT_NEAR(player.progress()->duration(), 2.5, 0.1);
    EXPECT_FALSE(player.hasVideo());
    // Nothing stops the player here: the 2.5 second tone has to run out by itself, well inside the
    // 10 second bound.
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return !player.isPlaying(); }, 10000)) << "the end was not reported";
    EXPECT_DOUBLE_EQ(player.progress()->currentTime(), player.progress()->duration());

    // The same player takes a second file, so hasVideo() has to change from the false checked
    // above.
    player.load(QUrl::fromLocalFile(movie), QStringLiteral("clip.mp4"), false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return player.hasVideo(); }, 10000)) << "the video track was not seen";
    // Accepts 0.85 to 1.15 seconds, a wider margin than for the WAV file.
    EXPECT_NEAR(player.progress()->duration(), 1.0, 0.15);
    player.close();

    // This name was never written to the folder, so opening it must fail.
    player.load(QUrl::fromLocalFile(folder.filePath(QStringLiteral("absent.mp3"))), QStringLiteral("absent.mp3"),
                false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return !player.isPlaying(); }, 10000))
        << "a file that cannot be read is still shown as playing";
    player.close();
}
