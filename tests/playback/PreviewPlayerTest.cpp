/*
 * Drives the preview player through fakes for its four partners: media engine, song lookup, device
 * remote and poll clock. A test starts an action, lets the fakes answer at a chosen moment, and
 * compares the player's public state and the calls the fakes recorded. Gates hold an answer back
 * while the user moves on; the manual clock turns polling into single steps. The first half covers
 * previews, the second full tracks on a remote device, including the fall back from one to the
 * other.
 */
#include "PlaybackFakes.h"
#include "PlaybackTestSupport.h"
#include "PreviewPlayer.h"

#include "AccountSite.h"
#include "AppLog.h"
#include "Candidate.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using AccountSite::run;
using PlaybackTest::drainEvents;

namespace {

MatchInfo song(const QString &title, const QString &artist = QStringLiteral("Artist"))
{
    MatchInfo info;
    info.title = title;
    info.artist = artist;
    return info;
}

// The file name carries the title, so the "loaded=" column of state() shows whose preview is
// loaded.
QUrl previewOf(const QString &title)
{
    return QUrl(QStringLiteral("https://previews.example/") + title + QStringLiteral(".m4a"));
}

// A preview player over fake engines, a scripted lookup and (when asked) a scripted remote.
struct PreviewFixture : ::testing::Test {
    FakeEngines engines;
    FakeLookup lookup;
    ManualTiming clock;
    std::shared_ptr<FakeRemote> remote = std::make_shared<FakeRemote>();
    // Declared after the fakes, so it would be destroyed before them.
    std::unique_ptr<PreviewPlayer> player;

    MatchInfo a = song(QStringLiteral("A"));
    MatchInfo b = song(QStringLiteral("B"));

    void SetUp() override
    {
        PlaybackTest::ensureApplication();
        fresh();
    }

    // A new player over new fakes (for each row of a table).
    void fresh()
    {
        // The old player goes first and its queued deletions run while its fakes are still in
        // place. Only then are the fakes replaced, so nothing left from one table row reaches the
        // next.
        player.reset();
        drainEvents();
        engines = FakeEngines();
        lookup = FakeLookup();
        clock = ManualTiming();
        remote = std::make_shared<FakeRemote>();
        // The new lookup starts without answers, so both songs are entered again; any other song
        // has no preview.
        lookup.shared->answers.insert(Candidate::key(a), previewOf(QStringLiteral("A")));
        lookup.shared->answers.insert(Candidate::key(b), previewOf(QStringLiteral("B")));
        // The factory, lookup and timing take hold of the fakes' present shared state, so the
        // player has to be made after the fakes were replaced.
        player = std::make_unique<PreviewPlayer>(engines.factory(), lookup.function(), remote, clock.timing());
    }
    void TearDown() override
    {
        player.reset();
        drainEvents();
    }

    void withoutRemote()
    {
        player = std::make_unique<PreviewPlayer>(engines.factory(), lookup.function(), nullptr, clock.timing());
    }

    // The state columns of the player, as one text, for table comparisons.
    std::string state() const
    {
        // The values go into one arg() call, which fills all places in a single pass; a title that
        // contained "%2" would not be filled in again. With nothing loaded, the file name is
        // empty.
        return QStringLiteral("track=%1 loading=%2 noPreview=%3 loaded=%4 playing=%5 remote=%6")
            .arg(player->trackTitle(), player->isLoading() ? "1" : "0", player->hasNoPreview() ? "1" : "0",
                 player->loadedURLValue().fileName(), player->isPlaying() ? "1" : "0",
                 player->isRemote() ? "1" : "0")
            .toStdString();
    }

    // Position and length are in milliseconds: by default 1 second into a track of 200 seconds. A
    // track ID other than the one started makes the poll count as missed.
    SpotifyRemoteState remoteState(bool playing, const QString &trackID = QStringLiteral("sp-a"), int at = 1000)
    {
        return SpotifyRemoteState{playing, at, 200000, trackID};
    }

    // Starts A as a full track that the device accepted.
    void startRemoteA()
    {
        // The library ID is what the remote is told to play; the other ID is what its polled
        // states are compared with.
        run(player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a")));
        ASSERT_TRUE(player->isRemote());
    }

    // One poll of the remote state, applied.
    void poll()
    {
        // Ends one sleep and lets the poll behind it run to its next sleep. The test must queue
        // the state before it calls this, or the poll finds that nothing plays.
        ASSERT_TRUE(clock.wake()) << "no poll was waiting";
        drainEvents();
    }
};

} // namespace

TEST_F(PreviewFixture, PlaysPausesAndResumesTheLoadedPreview)
{
    QSignalSpy playing(player.get(), &PreviewPlayer::isPlayingChanged);
    run(player->play(a));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded=A.m4a playing=1 remote=0");
    ASSERT_EQ(engines.count(), 1);
    EXPECT_EQ(engines.last()->url, previewOf(QStringLiteral("A")));
    // Playback is asked for right after load(), without waiting for the engine to become ready.
    EXPECT_EQ(engines.last()->calls, QStringList({"load", "play"}));
    EXPECT_TRUE(player->isReady());
    EXPECT_EQ(player->cachedURL(Candidate::key(a)), previewOf(QStringLiteral("A")));

    run(player->play(a));
    EXPECT_FALSE(player->isPlaying());
    run(player->primaryAction());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(engines.last()->calls, QStringList({"load", "play", "pause", "play"}));
    EXPECT_EQ(engines.count(), 1);
    // Pausing and resuming go to the loaded engine and need no new lookup.
    EXPECT_EQ(lookup.shared->asked.size(), 1);
    // Start, pause and resume are one change each.
    EXPECT_EQ(playing.count(), 3);
}

TEST_F(PreviewFixture, ASecondTapWhileTheLookupRunsDoesNothing)
{
    auto gate = lookup.holdNext();
    // A QCoro task starts at once, so play() has already asked the lookup and waits at the gate
    // when it returns here.
    auto first = player->play(a);
    EXPECT_EQ(state(), "track=A loading=1 noPreview=0 loaded= playing=0 remote=0");
    // The first call still waits, so this one must return without a lookup of its own; otherwise
    // run() would wait on the wrong song state.
    run(player->play(a));
    EXPECT_EQ(lookup.shared->asked.size(), 1);
    gate->open();
    run(std::move(first));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded=A.m4a playing=1 remote=0");
    EXPECT_EQ(engines.count(), 1);
}

TEST_F(PreviewFixture, ALookupThatEndsAfterTheUserMovedOnIsDropped)
{
    struct Case {
        const char *name;
        // What the user does while the first lookup for A is held back.
        std::function<QCoro::Task<>(PreviewFixture &)> meanwhile;
        std::string after;
        int engines;
    };
    const Case cases[] = {
        {"another song", [](PreviewFixture &f) { return f.player->play(f.b); },
         "track=B loading=0 noPreview=0 loaded=B.m4a playing=1 remote=0", 1},
        {"closed", [](PreviewFixture &f) -> QCoro::Task<> { f.player->close(); co_return; },
         "track= loading=0 noPreview=0 loaded= playing=0 remote=0", 0},
        // Closed and chosen again: the first answer must not toggle (pause) the second one's preview.
        {"closed and chosen again",
         [](PreviewFixture &f) -> QCoro::Task<> {
             f.player->close();
             co_await f.player->play(f.a);
         },
         "track=A loading=0 noPreview=0 loaded=A.m4a playing=1 remote=0", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Only the first lookup gets a gate. One started by the action below finds the queue empty
        // and is answered at once, so it overtakes the first.
        auto gate = lookup.holdNext();
        auto first = player->play(a);
        run(c.meanwhile(*this));
        gate->open();
        run(std::move(first));
        EXPECT_EQ(state(), c.after);
        // A late answer must not even create an engine: one exists where a song was chosen again,
        // none after a plain close.
        EXPECT_EQ(engines.count(), c.engines);
        if (std::string(c.name) == "another song") {
            EXPECT_FALSE(player->cachedURL(Candidate::key(a)).has_value()) << "the dropped answer was cached";
        }
    }
}

TEST_F(PreviewFixture, ASongWithoutPreviewIsRetriedOnlyAfterAnotherSong)
{
    const MatchInfo none = song(QStringLiteral("Silent"));
    // The fake has no answer for this title, so the lookup ends without an address.
    run(player->play(none));
    EXPECT_EQ(state(), "track=Silent loading=0 noPreview=1 loaded= playing=0 remote=0");
    run(player->play(none));
    EXPECT_EQ(lookup.shared->asked.size(), 1);
    run(player->play(a));
    run(player->play(none));
    // Three lookups: Silent, A and Silent again. The repeated tap on Silent added none, but
    // playing A in between cleared the way for a retry.
    EXPECT_EQ(lookup.shared->asked.size(), 3);
    EXPECT_TRUE(player->hasNoPreview());
    EXPECT_EQ(engines.count(), 1);
}

TEST_F(PreviewFixture, EndOfPreviewAndResumingNearTheEnd)
{
    run(player->play(a));
    FakeEngine *engine = engines.last();
    engine->becomeReady(30);
    engine->tickAt(12.5);
    EXPECT_DOUBLE_EQ(player->progress()->duration(), 30);
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 12.5);

    engine->reachEnd();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 30);
    engine->calls.clear();
    run(player->play(a));
    // The playhead stands at the end, so playing again must go back to 0 before the engine starts.
    EXPECT_EQ(engine->calls, QStringList({"seek:0", "play"}));
    EXPECT_TRUE(player->isPlaying());

    struct Case {
        double pausedAt;
        QStringList resume;
    };
    // Of 30 seconds, 0.3 remain in the first row and playback goes on from there; in the second
    // 0.2 remain, which counts as the end, so it starts over.
    for (const Case &c : {Case{29.7, {"play"}}, Case{29.8, {"seek:0", "play"}}}) {
        SCOPED_TRACE(c.pausedAt);
        // A row begins with the preview playing, so the first play() pauses it at this position
        // and the second resumes it. That leaves it playing for the next row.
        engine->tickAt(c.pausedAt);
        run(player->play(a));
        ASSERT_FALSE(player->isPlaying());
        engine->calls.clear();
        run(player->play(a));
        EXPECT_EQ(engine->calls, c.resume);
    }
}

TEST_F(PreviewFixture, SeeksAreClamped)
{
    player->seek(5);
    EXPECT_EQ(engines.count(), 0) << "a seek without a preview does nothing";

    run(player->play(a));
    FakeEngine *engine = engines.last();
    // The length is still 0 here, so the upper bound is 0 as well.
    player->seek(7);
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 0) << "before the duration is known every seek goes to 0";
    engine->becomeReady(30);
    struct Case {
        double asked;
        double target;
    };
    // Below the range goes to 0, above it to the length of 30. NaN compares false with any number,
    // so a plain comparison would let it through; it must become 0.
    for (const Case &c : {Case{-5, 0}, Case{12.25, 12.25}, Case{99, 30},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(c.asked);
        engine->calls.clear();
        player->seek(c.asked);
        EXPECT_DOUBLE_EQ(player->progress()->currentTime(), c.target);
        EXPECT_EQ(engine->calls, QStringList({QStringLiteral("seek:%1").arg(c.target)}));
    }
}

TEST_F(PreviewFixture, ANonFiniteDurationCountsAsUnknown)
{
    run(player->play(a));
    // A stream without a known end may report this. Taken as it is, it would leave seeks without
    // an upper bound.
    engines.last()->becomeReady(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(player->progress()->duration(), 0);
}

TEST_F(PreviewFixture, APreviewThatCannotBePlayedEndsAsNoPreviewAndIsLookedUpAgainLater)
{
    // The process ID makes the address differ from those of earlier runs, whose lines may still be
    // in the log file.
    const QUrl broken(QStringLiteral("https://previews.example/broken-%1.m4a").arg(QCoreApplication::applicationPid()));
    lookup.shared->answers.insert(Candidate::key(a), broken);
    run(player->play(a));
    engines.last()->fail(QStringLiteral("Could not open resource"));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=1 loaded= playing=0 remote=0");
    // Entries have to be written out before the file is read.
    ASSERT_TRUE(AppLog::flush());
    QFile log(AppLog::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(("PREVIEW FAILED url=" + broken.toString()).toUtf8())) << "no log line";
    EXPECT_FALSE(player->cachedURL(Candidate::key(a)).has_value());
    EXPECT_FALSE(player->isReady());

    lookup.shared->answers.insert(Candidate::key(a), previewOf(QStringLiteral("A")));
    // Another song has to come between, because a song marked as having no preview is not looked
    // up again directly.
    run(player->play(b));
    run(player->play(a));
    // Lookups for A, B and A again. Had the broken address stayed cached, the last one would be
    // missing.
    EXPECT_EQ(lookup.shared->asked.size(), 3) << "the failed address stayed cached";
    EXPECT_TRUE(player->isPlaying());

    // An engine that refuses the address inside load() ends the same way, and is never started.
    *engines.failsOnLoad = QStringLiteral("Could not open resource");
    run(player->play(b));
    EXPECT_EQ(state(), "track=B loading=0 noPreview=1 loaded= playing=0 remote=0");
    EXPECT_FALSE(player->cachedURL(Candidate::key(b)).has_value());
    // The failure arrives while load() is still running, before the player would call play(). It
    // is paused on release but must not be started afterwards.
    EXPECT_EQ(engines.last()->calls, QStringList({"load", "pause"}));
}

TEST_F(PreviewFixture, StopKeepsTheSongAndCloseForgetsIt)
{
    run(player->play(a));
    // A weak pointer, because the engine is released through the event loop after stop(); it turns
    // null when that has happened.
    QPointer<FakeEngine> engine = engines.last();
    player->stop();
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded= playing=0 remote=0");
    EXPECT_TRUE(PlaybackTest::waitUntil([&] { return engine.isNull(); })) << "the engine was not released";

    player->close();
    EXPECT_EQ(state(), "track= loading=0 noPreview=0 loaded= playing=0 remote=0");
    EXPECT_FALSE(player->isReady());
    EXPECT_TRUE(player->notice().value_or(QString()).isEmpty());
    run(player->play(a));
    // Closing forgets the song but not the address found for it, so the one lookup from the start
    // is enough.
    EXPECT_EQ(lookup.shared->asked.size(), 1) << "the song should start from the cache";
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(PreviewFixture, StopDuringTheLookupOrTheLoad)
{
    // During the lookup: stop keeps the song and its lookup, whose answer then plays.
    auto gate = lookup.holdNext();
    auto pending = player->play(a);
    // There is no engine to stop yet, so the song stays in its loading state.
    player->stop();
    EXPECT_EQ(state(), "track=A loading=1 noPreview=0 loaded= playing=0 remote=0");
    gate->open();
    run(std::move(pending));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded=A.m4a playing=1 remote=0");

    // While the engine still loads: what the dropped engine reports later reaches nothing.
    QPointer<FakeEngine> loading = engines.last();
    ASSERT_TRUE(loading);
    player->stop();
    // The event loop has not run since stop(), so the dropped engine still exists and can be used
    // for the late reports below.
    EXPECT_EQ(loading->calls.last(), "pause");
    loading->becomeReady(30);
    loading->tickAt(4);
    loading->reachEnd();
    loading->fail(QStringLiteral("Could not open resource"));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded= playing=0 remote=0");
    EXPECT_DOUBLE_EQ(player->progress()->duration(), 0);
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 0);
    EXPECT_TRUE(player->cachedURL(Candidate::key(a)).has_value()) << "a stop is no failure of the address";

    // Played again, the song starts from its cached address in a new engine.
    run(player->play(b));
    run(player->play(a));
    // One lookup each for A and B; the second start of A takes the cached address.
    EXPECT_EQ(lookup.shared->asked.size(), 2);
    // A, B and A again: a stopped or replaced engine is not used a second time.
    EXPECT_EQ(engines.count(), 3);
    EXPECT_TRUE(player->isPlaying());
}

// ---- Full tracks --------------------------------------------------------------------------------

TEST_F(PreviewFixture, AStartedFullTrackIsPolledAndFollowsTheDevice)
{
    startRemoteA();
    EXPECT_EQ(remote->calls, QStringList({"play:lib-a"}));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded= playing=1 remote=1");
    EXPECT_TRUE(player->isReady());
    EXPECT_EQ(engines.count(), 0);

    // The device reports 42000 of 200000 ms, which must show as 42 of 200 seconds.
    remote->states.push_back(remoteState(true, QStringLiteral("sp-a"), 42000));
    poll();
    EXPECT_EQ(remote->count("state"), 1);
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 42);
    EXPECT_DOUBLE_EQ(player->progress()->duration(), 200);
    // One sleep began with the start and the second after this poll.
    EXPECT_EQ(clock.shared->sleeps, 2) << "the next poll is armed only after the answer";
}

TEST_F(PreviewFixture, ThePlayStateJustAskedForHoldsForThreeSeconds)
{
    startRemoteA();
    // Moves past the window that the start itself may have opened, so only the pause below counts.
    clock.advance(std::chrono::seconds(4));
    run(player->primaryAction());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(remote->calls.last(), "setPlaying:false");

    clock.advance(std::chrono::milliseconds(2900));
    // The device still says it is playing, 2.9 seconds after the pause, as it may when it reacts
    // slowly.
    remote->states.push_back(remoteState(true));
    poll();
    EXPECT_FALSE(player->isPlaying()) << "a contradicting poll inside the window was applied";

    // Now 3.1 seconds after the pause, so the same report is believed.
    clock.advance(std::chrono::milliseconds(200));
    remote->states.push_back(remoteState(true));
    poll();
    EXPECT_TRUE(player->isPlaying());

    // Without an expectation the device simply rules.
    remote->states.push_back(remoteState(false));
    poll();
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PreviewFixture, FiveMissedPollsInARowEndTheRemoteMode)
{
    startRemoteA();
    // Four polls that report another track are four misses, one short of the limit.
    for (int i = 0; i < 4; ++i) {
        remote->states.push_back(remoteState(true, QStringLiteral("other")));
        poll();
    }
    remote->states.push_back(remoteState(true));
    poll();
    EXPECT_TRUE(player->isRemote()) << "a good poll should reset the count";

    // Four more misses of the other kinds, in turn: nothing plays, and a request that fails. All
    // kinds must feed the same count, which started again at 0 after the good poll.
    for (int i = 0; i < 4; ++i) {
        if (i % 2 == 0)
            remote->states.push_back(std::nullopt);
        else
            remote->stateFails = true;
        poll();
        remote->stateFails = false;
    }
    EXPECT_TRUE(player->isRemote());
    // No state is queued, so the device answers that nothing plays. This is the fifth miss in a
    // row and ends the remote mode, while the song itself stays chosen.
    poll();
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded= playing=0 remote=0");
    const int polls = remote->count("state");
    // Ends any sleep that is left, so a poll still running would ask again and raise the count.
    while (clock.wake())
        drainEvents();
    EXPECT_EQ(remote->count("state"), polls) << "polling went on after the remote mode ended";
}

TEST_F(PreviewFixture, AFailedStartExplainsWhyAndPlaysThePreview)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        QString notice;
    };
    // The first three failures have a notice of their own. The others share the general one, even
    // an exception that has nothing to do with the remote.
    const Case cases[] = {
        {"404", std::make_exception_ptr(SpotifyRemoteFailure::noDevice()), PreviewPlayer::noticeNoDevice()},
        {"403", std::make_exception_ptr(SpotifyRemoteFailure::premiumRequired()),
         PreviewPlayer::noticePremiumRequired()},
        {"401/409", std::make_exception_ptr(SpotifyRemoteFailure::notConnected()), PreviewPlayer::noticeNotConnected()},
        {"500", std::make_exception_ptr(SpotifyRemoteFailure::other(500)), PreviewPlayer::noticeCouldNotPlay()},
        {"not signed in", std::make_exception_ptr(SiteAPIFailure::notSignedIn()), PreviewPlayer::noticeCouldNotPlay()},
        {"network", std::make_exception_ptr(std::runtime_error("offline")), PreviewPlayer::noticeCouldNotPlay()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Without a gate the start fails as soon as it is asked for.
        remote->playAnswers.push_back({c.failure, nullptr});
        run(player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a")));
        EXPECT_EQ(player->notice(), c.notice);
        // After the failure the same playFull() call goes on to look up and play the preview.
        EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded=A.m4a playing=1 remote=0");
        EXPECT_EQ(lookup.shared->asked.size(), 1);
        // The notice stays until the next full track or close.
        run(player->play(b));
        EXPECT_EQ(player->notice(), c.notice);
        player->close();
        EXPECT_FALSE(player->notice().has_value());
    }
}

TEST_F(PreviewFixture, WithoutARemoteAFullTrackIsThePreview)
{
    withoutRemote();
    run(player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a")));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded=A.m4a playing=1 remote=0");
    // Having no remote is not a failure, so there is nothing to explain to the user.
    EXPECT_FALSE(player->notice().has_value());
}

TEST_F(PreviewFixture, AnotherSongPausesTheDeviceOnceAndStopsPolling)
{
    startRemoteA();
    run(player->play(b));
    // The device would otherwise play on under the preview of B.
    EXPECT_EQ(remote->count("setPlaying:false"), 1);
    EXPECT_EQ(state(), "track=B loading=0 noPreview=0 loaded=B.m4a playing=1 remote=0");
    while (clock.wake())
        drainEvents();
    // Waking the sleep left from the start must not lead to a request.
    EXPECT_EQ(remote->count("state"), 0);
}

TEST_F(PreviewFixture, RemoteSeekSendsWholeMillisecondsAndShowsTheExactTime)
{
    startRemoteA();
    // A good poll first, since the seek is clamped to the length and that is only known once the
    // device has reported it.
    remote->states.push_back(remoteState(true));
    poll();
    player->seek(12.3459);
    // seek() returns nothing to wait for, so the events are run before the recorded command is
    // checked.
    drainEvents();
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 12.3459);
    // 12.3459 s is 12345.9 ms, which is cut to 12345 and not rounded up. The shown time keeps the
    // fraction.
    EXPECT_EQ(remote->calls.last(), "seek:12345");
}

TEST_F(PreviewFixture, PlayFullOfTheSongWhosePreviewPlaysPausesThePreview)
{
    run(player->play(a));
    // The preview of this song is already loaded, so the call acts as its pause button and the
    // remote hears nothing.
    run(player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a")));
    EXPECT_EQ(state(), "track=A loading=0 noPreview=0 loaded=A.m4a playing=0 remote=0");
    EXPECT_TRUE(remote->calls.isEmpty());

    // In the remote mode the same song toggles the device; once lost, it starts again.
    player->close();
    startRemoteA();
    // The same call now finds the song on the device and pauses it there instead of starting it
    // again.
    run(player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a")));
    EXPECT_EQ(remote->calls, QStringList({"play:lib-a", "setPlaying:false"}));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PreviewFixture, AFailedCommandRestoresThePlayState)
{
    startRemoteA();
    // The pause will be refused by the device.
    remote->setPlayingAnswers.push_back({std::make_exception_ptr(SpotifyRemoteFailure::noDevice()), nullptr});
    run(player->primaryAction());
    // The device did not pause, so the player has to show it as playing again.
    EXPECT_TRUE(player->isPlaying());
    // With the expectation gone the next poll applies at once.
    remote->states.push_back(remoteState(false));
    poll();
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(PreviewFixture, ALateFailureOfAFullTrackLeavesTheNewerSongAlone)
{
    auto gate = std::make_shared<Gate>();
    // The failure is thrown only when the gate opens, after B has been chosen.
    remote->playAnswers.push_back({std::make_exception_ptr(SpotifyRemoteFailure::noDevice()), gate});
    auto start = player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a"));
    EXPECT_EQ(state(), "track=A loading=1 noPreview=0 loaded= playing=0 remote=0");
    run(player->play(b));
    gate->open();
    run(std::move(start));
    EXPECT_EQ(state(), "track=B loading=0 noPreview=0 loaded=B.m4a playing=1 remote=0");
    EXPECT_FALSE(player->notice().has_value());
    // A failed start normally looks up the song's preview. Here the user has left A, so only B may
    // have been asked for.
    EXPECT_EQ(lookup.shared->asked, QStringList({Candidate::key(b)}));
}

TEST_F(PreviewFixture, ALateSuccessOfAFullTrackPausesTheDevice)
{
    auto gate = std::make_shared<Gate>();
    // No exception means the device accepts the track, but only once the gate opens.
    remote->playAnswers.push_back({nullptr, gate});
    auto start = player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a"));
    run(player->play(b));
    gate->open();
    run(std::move(start));
    drainEvents();
    EXPECT_EQ(state(), "track=B loading=0 noPreview=0 loaded=B.m4a playing=1 remote=0");
    // The device began to play A after the user had turned to B, so it has to be silenced. The
    // pause can only follow the start, which is why it comes second.
    EXPECT_EQ(remote->calls, QStringList({"play:lib-a", "setPlaying:false"}));
    EXPECT_EQ(clock.shared->sleeps, 0) << "no polling for a song the user left";
}

TEST_F(PreviewFixture, ALateSuccessDoesNotPauseANewerFullTrack)
{
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    remote->playAnswers.push_back({nullptr, first});
    remote->playAnswers.push_back({nullptr, second});
    // Both starts are pending at once. The answers are taken in call order, so the first gate
    // belongs to A and the second to B.
    auto startA = player->playFull(a, QStringLiteral("lib-a"), QStringLiteral("sp-a"));
    auto startB = player->playFull(b, QStringLiteral("lib-b"), QStringLiteral("sp-b"));
    first->open();
    run(std::move(startA));
    second->open();
    run(std::move(startB));
    drainEvents();
    // When A's start succeeds late, the newer song is a full track on the same device. A pause
    // sent for A would silence B, so none may appear.
    EXPECT_EQ(remote->calls, QStringList({"play:lib-a", "play:lib-b"}));
    EXPECT_EQ(state(), "track=B loading=0 noPreview=0 loaded= playing=1 remote=1");
}
