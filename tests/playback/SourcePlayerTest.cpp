/*
 * Exercises SourcePlayer with fake engines, so that loading, end of file, failures and late
 * answers happen exactly when a test asks for them. Each load makes a new engine through the
 * factory; the tests report readiness, ticks or errors on engines.last() and read the result from
 * the player. Real files in a scratch folder show which ones the player deletes: copies it owns,
 * but not recordings. Deletion and engine release may finish after a call returns, so several
 * tests wait for them.
 */
#include "PlaybackFakes.h"
#include "PlaybackTestSupport.h"
#include "SourcePlayer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

using PlaybackTest::waitUntil;

namespace {

struct SourceFixture : ::testing::Test {
    FakeEngines engines;
    std::unique_ptr<SourcePlayer> player;
    QTemporaryDir scratch;

    void SetUp() override
    {
        PlaybackTest::ensureApplication();
        ASSERT_TRUE(scratch.isValid());
        player = std::make_unique<SourcePlayer>(engines.factory());
    }
    void TearDown() override
    {
        // The player has to go before the scratch folder and the engines it uses. Members are
        // destroyed in reverse order, which would remove the folder first. Draining the events
        // afterwards lets deferred work finish within this test instead of leaking into the next.
        player.reset();
        PlaybackTest::drainEvents();
    }

    // A file with some bytes at `relative` below the scratch folder (folders made as needed).
    QString makeFile(const QString &relative)
    {
        // The bytes are no playable audio, which does not matter as the fake engine is told its
        // duration by the test. The file is closed, and so written out, when the function returns.
        const QString path = scratch.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF....");
        return path;
    }

    // Loads with the file name as the title and without subtitle, picture or library identifier;
    // only the ownership flag matters to the callers.
    void loadPlain(const QString &path, bool owns)
    {
        player->load(QUrl::fromLocalFile(path), QFileInfo(path).fileName(), owns, std::nullopt, std::nullopt,
                     std::nullopt);
    }
};

} // namespace

TEST_F(SourceFixture, LoadPublishesTheFileAndPlaysAtOnce)
{
    const QString path = makeFile(QStringLiteral("track.flac"));
    QSignalSpy identifier(player.get(), &SourcePlaying::libraryTrackIDChanged);
    player->load(QUrl::fromLocalFile(path), QStringLiteral("Track"), false, QStringLiteral("Artist · Album"),
                 QUrl(QStringLiteral("https://img.example/a.jpg")), QStringLiteral("lib-7"));
    EXPECT_EQ(player->name(), "Track");
    EXPECT_EQ(player->subtitle(), QStringLiteral("Artist · Album"));
    EXPECT_EQ(player->libraryTrackID(), QStringLiteral("lib-7"));
    EXPECT_EQ(identifier.count(), 1);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(player->hasPlayer());
    ASSERT_EQ(engines.count(), 1);
    // Play is requested straight after load, before the engine has reported that it is ready.
    EXPECT_EQ(engines.last()->calls, QStringList({"load", "play"}));

    engines.last()->becomeReady(245.5, true);
    EXPECT_DOUBLE_EQ(player->progress()->duration(), 245.5);
    EXPECT_TRUE(player->hasVideo());
    engines.last()->tickAt(3.2);
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 3.2);
}

TEST_F(SourceFixture, LoadingASecondFileDeletesOnlyTheOwnedCopyAndItsEmptyFolder)
{
    const QString copy = makeFile(QStringLiteral("fresh-copy/set.mp3"));
    const QString recording = makeFile(QStringLiteral("Recordings/take.caf"));
    loadPlain(copy, true);
    // A QPointer turns null when its object is destroyed, so the release of the first engine can
    // be observed without touching a dangling pointer.
    QPointer<FakeEngine> first = engines.last();
    loadPlain(recording, false);

    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(copy); })) << "the owned copy was not deleted";
    EXPECT_TRUE(waitUntil([&] { return !QDir(QFileInfo(copy).absolutePath()).exists(); }))
        << "the copy's empty temporary folder stayed";
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); })) << "the first engine was not released";
    EXPECT_EQ(player->name(), "take.caf");

    // A recording is never deleted, neither by close nor by another load.
    player->close();
    // Loads the same recording again after a close, so both ways of letting go of a file are
    // covered. The events are drained before the check to give a pending deletion its chance to
    // show.
    loadPlain(recording, false);
    player->close();
    PlaybackTest::drainEvents();
    EXPECT_TRUE(QFile::exists(recording));
}

TEST_F(SourceFixture, TheFolderOfAnOwnedCopyStaysWhenItIsNotEmptyOrNotTemporary)
{
    const QString copy = makeFile(QStringLiteral("shared/a.mp3"));
    const QString neighbour = makeFile(QStringLiteral("shared/b.mp3"));
    loadPlain(copy, true);
    player->close();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(copy); }));
    EXPECT_TRUE(QFile::exists(neighbour));

    // Outside the temporary folder the folder is never touched, even when empty.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // The scratch folder itself normally lies below the system's temporary folder, so everything
    // in it would count as temporary. Pointing TMPDIR at a subfolder makes user-folder lie outside
    // and tmp/copy-1 inside.
    const QString temporary = scratch.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    qputenv("TMPDIR", temporary.toUtf8());
    const QString outside = makeFile(QStringLiteral("user-folder/only.mp3"));
    const QString inside = makeFile(QStringLiteral("tmp/copy-1/only.mp3"));
    SourcePlayer::removeOwnedCopy(outside);
    SourcePlayer::removeOwnedCopy(inside);
    // This file was never made. Its parent is the temporary folder itself, which is empty by now
    // because copy-1 was removed just before, so this is the case in which that folder could be
    // deleted by mistake.
    SourcePlayer::removeOwnedCopy(temporary + QStringLiteral("/loose.mp3"));
    // A null array means the variable was not set, which differs from being set to nothing. It is
    // restored before the checks, so that later tests see the original environment.
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_TRUE(QDir(QFileInfo(outside).absolutePath()).exists());
    EXPECT_FALSE(QDir(QFileInfo(inside).absolutePath()).exists());
    EXPECT_TRUE(QDir(temporary).exists()) << "the temporary folder itself must stay";
}

TEST_F(SourceFixture, DestroyingThePlayerDeletesOnlyAnOwnedCopy)
{
    const QString copy = makeFile(QStringLiteral("at-quit/copy.mp3"));
    loadPlain(copy, true);
    player.reset();
    // There is no waiting here, unlike after a load or close: the copy must be gone when the
    // destructor returns, since no event loop may run after it at quit.
    EXPECT_FALSE(QFile::exists(copy));

    const QString recording = makeFile(QStringLiteral("Recordings/kept.caf"));
    player = std::make_unique<SourcePlayer>(engines.factory());
    loadPlain(recording, false);
    player.reset();
    EXPECT_TRUE(QFile::exists(recording));
}

TEST_F(SourceFixture, ClosingTwiceDeletesOnce)
{
    const QString copy = makeFile(QStringLiteral("once/x.wav"));
    loadPlain(copy, true);
    QSignalSpy released(player.get(), &SourcePlayer::ownedFileReleased);
    player->close();
    player->close();
    // The first close gives up ownership, so the second finds nothing to release and must not
    // announce the file again.
    EXPECT_EQ(released.count(), 1);
    EXPECT_FALSE(player->hasPlayer());
    EXPECT_TRUE(player->name().isEmpty());
    EXPECT_FALSE(player->isPlaying());
    player->toggle();
    player->seek(3);
    EXPECT_EQ(engines.count(), 1) << "toggle or seek without a file did something";
}

TEST_F(SourceFixture, ToggleAndEndOfFile)
{
    loadPlain(makeFile(QStringLiteral("t.wav")), false);
    FakeEngine *engine = engines.last();
    // The length of 10 s has to be known first: the end of the file then shows as position 10, and
    // the cases below measure from it.
    engine->becomeReady(10);
    engine->reachEnd();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 10);

    struct Case {
        double at;
        QStringList calls;
    };
    // Toggling close to the end starts over, elsewhere it resumes. With a length of 10 s, position
    // 9.8 leaves 0.2 s and seeks to 0 first, while 9.7 leaves 0.3 s and just plays on.
    for (const Case &c : {Case{10, {"seek:0", "play"}}, Case{9.8, {"seek:0", "play"}}, Case{9.7, {"play"}}}) {
        SCOPED_TRACE(c.at);
        // The previous case ends playing, and a toggle would then pause. Pausing first, and
        // clearing the calls after it, leaves only the calls of the toggle under test.
        if (player->isPlaying())
            player->toggle();
        engine->tickAt(c.at);
        engine->calls.clear();
        player->toggle();
        EXPECT_EQ(engine->calls, c.calls);
        EXPECT_TRUE(player->isPlaying());
    }
}

TEST_F(SourceFixture, SeeksAreClamped)
{
    loadPlain(makeFile(QStringLiteral("s.wav")), false);
    FakeEngine *engine = engines.last();
    // Before the engine is ready the length is 0, so the range is empty and a seek to 4 ends at 0.
    player->seek(4);
    EXPECT_DOUBLE_EQ(player->progress()->currentTime(), 0);
    engine->becomeReady(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(player->progress()->duration(), 0) << "a length that is not finite counts as 0";
    engine->becomeReady(20);
    // With a length of 20 s, -5 is raised to 0, 7.5 is kept and 50 is lowered to 20.
    for (auto [asked, target] : {std::pair{-5.0, 0.0}, {7.5, 7.5}, {50.0, 20.0}}) {
        player->seek(asked);
        EXPECT_DOUBLE_EQ(player->progress()->currentTime(), target) << asked;
    }
}

TEST_F(SourceFixture, ALateAnswerAboutAnEarlierFileIsIgnored)
{
    loadPlain(makeFile(QStringLiteral("movie.mp4")), false);
    QPointer<FakeEngine> first = engines.last();
    loadPlain(makeFile(QStringLiteral("song.wav")), false);
    // The earlier engine is disconnected; even while it still exists its answers change nothing.
    if (first)
        first->becomeReady(99, true);
    // The second engine has not reported a length yet, so 0 is the right value; 99 would be the
    // answer about the first file.
    EXPECT_DOUBLE_EQ(player->progress()->duration(), 0);
    EXPECT_FALSE(player->hasVideo());
}

TEST_F(SourceFixture, AFileThatCannotBeReadEndsAsNotPlaying)
{
    // The engine may report the failure later, or inside load() itself.
    for (const bool atOnce : {false, true}) {
        // Has to be set before the load, as the engine made by that load is the one that reads it.
        // Both passes set it, so the second does not inherit the first one's setting.
        SCOPED_TRACE(atOnce ? "inside load" : "later");
        *engines.failsOnLoad = atOnce ? QStringLiteral("Could not open file") : QString();
        loadPlain(scratch.filePath(QStringLiteral("missing.mp3")), false);
        if (!atOnce)
            engines.last()->fail(QStringLiteral("Could not open file"));
        EXPECT_FALSE(player->isPlaying());
        EXPECT_DOUBLE_EQ(player->progress()->duration(), 0);
        EXPECT_FALSE(player->hasVideo());
        EXPECT_TRUE(player->hasPlayer()) << "the file stays loaded, so the user sees which one failed";
        player->toggle();
        EXPECT_FALSE(player->isPlaying()) << "a file that cannot be played was shown as playing again";
        // Only a failure inside load() comes early enough to prevent the start. In the later case
        // load has already called play, so the check is limited to the first kind.
        EXPECT_FALSE(engines.last()->calls.contains(QStringLiteral("play")) && atOnce)
            << "a refused file was started";
        player->close();
    }
}

TEST_F(SourceFixture, TheVideoSurfaceFollowsTheLoadedFile)
{
    QVideoSink sink;
    // Set before a file is loaded, the sink must be remembered and handed to the engine that the
    // load creates. A change after that has to reach the current engine. Clearing it at the end
    // also matters because the sink is local and is destroyed before the player.
    player->setVideoSink(&sink);
    loadPlain(makeFile(QStringLiteral("v.mp4")), false);
    EXPECT_EQ(engines.last()->sink, &sink);
    player->setVideoSink(nullptr);
    EXPECT_EQ(engines.last()->sink, nullptr);
}
