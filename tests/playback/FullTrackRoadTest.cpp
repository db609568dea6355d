// The whole road of a full track against the stand-in site's player interface: the start, the
// polls that mirror the device, a pause that reaches the device, and the fallbacks.
#include "PlaybackFakes.h"
#include "PlaybackTestSupport.h"
#include "PreviewPlayer.h"
#include "SiteSpotifyRemote.h"

#include "AccountSite.h"
#include "Candidate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using AccountSite::run;
using PlaybackTest::waitUntil;

namespace {

// The site's starting state: one user with a session, and two library tracks. Only lib-1 has a
// Spotify address and a duration; lib-2 stands for a song that cannot be played in full. The flag
// decides whether the user's account counts as connected.
QJsonObject seed(bool spotifyConnected)
{
    return QJsonObject{
        {"users", QJsonArray{QJsonObject{{"id", "u1"}, {"name", "Ann"}, {"spotifyConnected", spotifyConnected}}}},
        {"sessions", QJsonArray{QJsonObject{{"token", "tok-1"}, {"user", "u1"}}}},
        {"tracks", QJsonArray{QJsonObject{{"id", "lib-1"}, {"title", "Blue Monday"}, {"artist", "New Order"},
                                          {"durationMs", 200000}, {"spotifyUri", "spotify:track:sp1"}},
                              QJsonObject{{"id", "lib-2"}, {"title", "Local Only"}, {"artist", "Nobody"}}}},
    };
}

struct FullTrackRoad : ::testing::Test {
    FakeEngines engines;
    FakeLookup lookup;
    std::unique_ptr<PreviewPlayer> player;
    MatchInfo blueMonday;

    void SetUp() override
    {
        PlaybackTest::ensureApplication();
        blueMonday.title = QStringLiteral("Blue Monday");
        blueMonday.artist = QStringLiteral("New Order");
        // The lookup answers by candidate key, so this preview is found only for the same title
        // and artist. The fallback test expects exactly this address.
        lookup.shared->answers.insert(Candidate::key(blueMonday), QUrl(QStringLiteral("https://p.example/bm.m4a")));
        PreviewPlayer::PollTiming timing;
        // A short interval lets several polls happen well within a waitUntil().
        timing.interval = 0.05;
        player = std::make_unique<PreviewPlayer>(engines.factory(), lookup.function(),
                                                 std::make_shared<SiteSpotifyRemote>(AccountSite::api()), timing);
    }
    void TearDown() override
    {
        // The player goes first, so that events still queued on its behalf are delivered after it
        // is gone and do not reach the next test.
        player.reset();
        PlaybackTest::drainEvents();
    }

    // What the stand-in's device reports now.
    QJsonObject device()
    {
        // Asks the site directly, past the player, so the answer is the device's own state. The
        // cookie carries the session token from seed(). A body that is not JSON gives an empty
        // object, and the callers' defaults then apply.
        const DevSiteProcess::Answer answer
            = AccountSite::site().request("GET", "/api/player", {}, {"Cookie: mrv_session=tok-1"});
        return QJsonDocument::fromJson(answer.body).object();
    }
};

} // namespace

TEST_F(FullTrackRoad, AStartedTrackIsMirroredAndPausedOnTheDevice)
{
    ASSERT_TRUE(AccountSite::reseed(seed(true)));
    run(player->playFull(blueMonday, QStringLiteral("lib-1"), QStringLiteral("sp1")));
    ASSERT_TRUE(player->isRemote());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(player->notice().has_value());
    // The song given to playFull() was set up with title and artist only; the 200 seconds match
    // the 200000 ms in the seed and show that a poll brought them over.
    EXPECT_TRUE(waitUntil([&] { return player->progress()->duration() == 200; })) << "no poll was applied";
    EXPECT_EQ(device().value("track").toObject().value("id").toString(), "sp1");

    run(player->primaryAction());
    EXPECT_FALSE(player->isPlaying());
    // The default of true makes a missing field count as playing, so an empty answer fails this
    // check instead of passing as a pause.
    EXPECT_FALSE(device().value("isPlaying").toBool(true)) << "the pause did not reach the device";

    player->seek(61.5);
    // seek() is not awaited, so the device is asked repeatedly until 61.5 seconds arrive there as
    // 61500 ms.
    EXPECT_TRUE(waitUntil([&] { return device().value("progressMs").toInt() == 61500; }));

    // Another song's preview pauses the device once and ends the polling.
    run(player->primaryAction());
    ASSERT_TRUE(device().value("isPlaying").toBool());
    MatchInfo other;
    other.title = QStringLiteral("Other");
    other.artist = QStringLiteral("Someone");
    run(player->play(other));
    EXPECT_FALSE(player->isRemote());
    // The pause may reach the device after play() has finished, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !device().value("isPlaying").toBool(true); }));
}

TEST_F(FullTrackRoad, RefusedStartsFallBackToThePreviewWithTheirReason)
{
    struct Case {
        const char *name;
        bool connected;
        const char *libraryID;
        QString notice;
    };
    // Each row breaks one condition of a full start: the account is not connected, the track has
    // no Spotify address, or the library does not know the track. The last two share a notice.
    const Case cases[] = {
        {"not connected", false, "lib-1", PreviewPlayer::noticeNotConnected()},
        {"no Spotify version", true, "lib-2", PreviewPlayer::noticeNoDevice()},
        {"unknown track", true, "nope", PreviewPlayer::noticeNoDevice()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AccountSite::reseed(seed(c.connected)));
        // One player serves all rows, so it is closed to keep the previous row's preview from
        // satisfying the checks.
        player->close();
        run(player->playFull(blueMonday, QString::fromLatin1(c.libraryID), QStringLiteral("sp1")));
        EXPECT_EQ(player->notice(), c.notice);
        EXPECT_FALSE(player->isRemote());
        EXPECT_EQ(player->loadedURL(), QUrl(QStringLiteral("https://p.example/bm.m4a")));
        EXPECT_TRUE(player->isPlaying());
    }
}
