/*
 * Drives the Spotify list model through a fake site API, a hand-moved clock and, in some tests, a
 * fake judge, then checks the state each song reaches and the requests it took. QCoro tasks start
 * at the call, so where the fake answers at once a test reads the result on the next line.
 * Operations named in `held` stop until `release`, which lets a test start a second operation in
 * the middle of the first. The fixture and its models share one fake API, so changing its library
 * or moving the clock affects the next load of a model that already exists.
 */
#include "SpotifyListModel.h"

#include "AppLog.h"
#include "Candidate.h"
#include "FakeSpotifyListAPI.h"
#include "PlaybackTestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using ListModelFakes::FakeSpotifyListAPI;
using ListModelFakes::Gate;
using Kind = ListState::Kind;
using Operation = ListState::Operation;

// GoogleTest finds this printer by argument-dependent lookup when a comparison of states fails, so
// it has to stand in the global scope beside ListState and not in the unnamed namespace below. The
// operation is written whatever the kind, so an inList state also ends in "add" or "remove"; it
// carries meaning only next to "failed".
void PrintTo(const ListState &state, std::ostream *out)
{
    // Indexed by the enumerator's integer value, so the order here must follow the declaration of
    // Kind. A kind added there without a name here would read past the end of the array.
    static const char *names[] = { "inList", "failed", "unknown", "notInList", "working" };
    *out << names[int(state.kind)] << "(" << state.playlists.join(QLatin1Char(',')).toStdString()
         << ";" << state.libraryTrackIDText().toStdString() << ";" << state.message.toStdString()
         << ";" << (state.failedOperation == Operation::add ? "add" : "remove") << ")";
}

namespace {

// With a null shazamID the field stays unset and the model tells songs apart by title and artist:
// song("Grey") and song("Grey", "Bo") get separate states. With one given, that identifier is the
// key in states().
MatchInfo song(const char *title, const char *artist = "Ann", const char *shazamID = nullptr)
{
    MatchInfo info;
    info.title = QString::fromUtf8(title);
    info.artist = QString::fromUtf8(artist);
    if (shazamID)
        info.shazamID = QString::fromUtf8(shazamID);
    return info;
}

// The default artist is the same as in song(), so a track and a song built from the same title
// alone match exactly. An empty playlist list stands for a track that is in the library but in no
// playlist.
SiteRecords::LibraryTrack track(const char *id, const char *title, QStringList playlists,
    const char *artist = "Ann")
{
    SiteRecords::LibraryTrack t;
    t.id = QString::fromUtf8(id);
    t.title = QString::fromUtf8(title);
    t.artist = QString::fromUtf8(artist);
    t.playlistNames = std::move(playlists);
    return t;
}

// A null spotifyId leaves the field as constructed, which gives a playlist the model can show but
// can neither add to nor choose as the default.
SiteRecords::LibraryPlaylist playlist(const char *id, const char *name, const char *spotifyId)
{
    SiteRecords::LibraryPlaylist p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    if (spotifyId)
        p.spotifyId = QString::fromUtf8(spotifyId);
    return p;
}

// A judge whose answers the test gives, one call at a time.
struct FakeJudge {
    QStringList asked;
    // One gate for each call that has not been answered, oldest first. Calls answered through
    // `fixed` never appear here, so the size tells how many lookups are suspended in the judge.
    QList<std::shared_ptr<Gate>> waiting;
    std::optional<bool> fixed; // answers at once when set
    // Shared by all suspended calls and read only when one resumes, so it has to be set before the
    // gate opens.
    bool heldAnswer = false;

    // The returned callable points back at this object. That lets a test change `fixed` after the
    // model was made, and it means the judge must outlive the model; the tests declare it first,
    // so it is destroyed last.
    SameSongJudge::Judge judge()
    {
        // Both parameters are taken by value so that they live in the coroutine's frame while it
        // is suspended, whatever happens to the caller's objects.
        return [this](MatchInfo song, SiteRecords::LibraryTrack track) -> QCoro::Task<bool> {
            asked.append(song.title + QStringLiteral(" ~ ") + track.title);
            if (fixed)
                co_return *fixed;
            // Shared between the waiting list and the coroutine: answer() takes the list's copy
            // away, and the coroutine's own copy keeps the gate alive while it resumes.
            auto gate = std::make_shared<Gate>();
            waiting.append(gate);
            co_await gate->wait();
            co_return heldAnswer;
        };
    }
    // Answers the oldest suspended call. There must be one, since takeFirst() needs a non-empty
    // list; the tests assert the size of `waiting` beforehand.
    void answer(bool same)
    {
        heldAnswer = same;
        waiting.takeFirst()->open();
    }
};

class SpotifyListModelTest : public ::testing::Test {
protected:
    // The common starting point: "Blue" is in "Set" as t1, and both playlists have a Spotify
    // identifier. "Set" comes first, so it is the target when the site names no default.
    void SetUp() override
    {
        api->lists = { playlist("p1", "Set", "sp-1"), playlist("p2", "Chill", "sp-2") };
        api->library = { track("t1", "Blue", { QStringLiteral("Set") }) };
    }

    // Without an argument the model has no judge at all, which is different from a judge that says
    // no, although a weak match ends as notInList in both cases. The clock callback reads `now` at
    // each call, so `now += 30s` in a test reaches models made earlier. Models must not outlive
    // the fixture that callback points at.
    std::unique_ptr<SpotifyListModel> makeModel(std::optional<SameSongJudge::Judge> judge = {})
    {
        return std::make_unique<SpotifyListModel>(api, std::move(judge), nullptr, [this] { return now; });
    }

    std::shared_ptr<FakeSpotifyListAPI> api = std::make_shared<FakeSpotifyListAPI>();
    // Starts at the clock's epoch. A model that took a zero "last loaded" time for a real one
    // would see a fresh cache at the first resolve and ask nothing, which the request checks would
    // catch.
    std::chrono::steady_clock::time_point now {};
};

TEST_F(SpotifyListModelTest, NotConnectedAsksOnceAndLeavesStatesAlone)
{
    api->connected = false;
    auto model = makeModel();
    auto first = model->resolve({ song("Blue") });
    ASSERT_TRUE(first.isReady());
    // A "no" ends the load there: the library, the playlists and the default are not requested.
    EXPECT_EQ(api->calls, QStringList { QStringLiteral("spotifyConnected") });
    EXPECT_FALSE(model->isConnected());
    EXPECT_TRUE(model->states().isEmpty());
    // Unknown, not notInList: without a library the model cannot tell whether the song is in the
    // list.
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::unknown());

    // The answer serves the resolves of the next seconds (the cards of one screen, made one after
    // the other); after them, since only a successful load starts the minute's cache window, the
    // next resolve asks again.
    now += 4s;
    auto second = model->resolve({ song("Red") });
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), 1);
    now += 2s;
    auto third = model->resolve({ song("Blue") });
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), 2);
    // A forced load ("Add to list", after "Connect Spotify") always asks.
    auto forced = model->load(true);
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), 3);
    EXPECT_TRUE(model->states().isEmpty());
}

TEST_F(SpotifyListModelTest, LibraryIsLoadedAtMostOnceAMinute)
{
    api->defaultID = QStringLiteral("sp-2");
    auto model = makeModel();
    QSignalSpy connectedSpy(model.get(), &SpotifyListModel::isConnectedChanged);
    auto first = model->resolve({ song("Blue"), song("Red") });
    // The whole sequence of one successful load. The order is part of the check, because the
    // connection question decides whether the other three are asked.
    EXPECT_EQ(api->calls,
        (QStringList { QStringLiteral("spotifyConnected"), QStringLiteral("libraryTracks"),
            QStringLiteral("playlists"), QStringLiteral("defaultPlaylistSpotifyID") }));
    EXPECT_TRUE(model->isConnected());
    EXPECT_EQ(connectedSpy.count(), 1);
    EXPECT_EQ(model->playlists().size(), 2);
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::inList({ QStringLiteral("Set") }, QStringLiteral("t1")));
    EXPECT_EQ(model->stateOf(song("Red")), ListState::notInList());
    // "Set" comes first in the list, but the site's default sp-2 belongs to "Chill" and wins.
    EXPECT_EQ(model->defaultPlaylist()->name, QStringLiteral("Chill"));

    now += 30s;
    auto second = model->resolve({ song("Blue") });
    // Thirty seconds into the window the resolve is served from the library already held, so the
    // count stays at the first load's four requests.
    EXPECT_EQ(api->calls.size(), 4);

    // 30 s + 31 s = 61 s since the load, just past the minute, so the next resolve fetches the
    // library again and sees the track appended below.
    now += 31s;
    api->library.append(track("t2", "Red", { QStringLiteral("Chill") }));
    auto third = model->resolve({ song("Red") });
    EXPECT_EQ(api->count(QStringLiteral("libraryTracks")), 2);
    EXPECT_EQ(model->stateOf(song("Red")), ListState::inList({ QStringLiteral("Chill") }, QStringLiteral("t2")));
}

TEST_F(SpotifyListModelTest, FailedLoadIsLoggedAndRetried)
{
    struct Case {
        const char *name;
        const char *operation;
    };
    for (const Case &c : { Case { "status", "spotifyConnected" }, Case { "tracks", "libraryTracks" },
             Case { "playlists", "playlists" } }) {
        SCOPED_TRACE(c.name);
        api->calls.clear();
        auto model = makeModel();
        // The failure is used up by the first request of that name, which is why the second
        // resolve below gets through. The case name goes into the error text so that each round
        // finds its own log entry and not one from an earlier round in the same file.
        api->failOnce.insert(QString::fromUtf8(c.operation),
            std::make_exception_ptr(SiteURLError(QNetworkReply::ConnectionRefusedError,
                QStringLiteral("refused for %1").arg(QString::fromUtf8(c.name)))));
        auto task = model->resolve({ song("Blue") });
        // Holds in the later two cases as well, where the site had already answered that Spotify
        // is connected: a load counts only when the status, the tracks and the playlists have all
        // arrived.
        EXPECT_FALSE(model->isConnected());
        EXPECT_TRUE(model->states().isEmpty());
        // The log is read back from its file, so entries still on their way have to be written out
        // first.
        ASSERT_TRUE(AppLog::flush());
        QFile log(AppLog::filePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains(
            QByteArray(SpotifyListModel::kLoadLogPrefix) + "refused for " + c.name));

        // No success, no cache window: the next resolve loads again and succeeds.
        auto again = model->resolve({ song("Blue") });
        EXPECT_TRUE(model->isConnected());
        EXPECT_EQ(model->stateOf(song("Blue")).kind, Kind::inList);
    }
}

TEST_F(SpotifyListModelTest, FailedDefaultPlaylistRequestOnlyLeavesItAbsent)
{
    api->defaultID = QStringLiteral("sp-2");
    // Unlike the other three requests, this one may fail without failing the load. Had it worked,
    // sp-2 would have made "Chill" the default; without it the choice falls to "Set", the first
    // playlist with an identifier.
    api->failOnce.insert(QStringLiteral("defaultPlaylistSpotifyID"),
        std::make_exception_ptr(SiteAPIFailure::server(500)));
    auto model = makeModel();
    auto task = model->load(true);
    ASSERT_TRUE(task.isReady());
    EXPECT_TRUE(model->isConnected());
    EXPECT_FALSE(model->defaultSpotifyID());
    EXPECT_EQ(model->defaultPlaylist()->name, QStringLiteral("Set"));
}

TEST_F(SpotifyListModelTest, DefaultPlaylistChoice)
{
    struct Case {
        const char *name;
        QList<SiteRecords::LibraryPlaylist> lists;
        std::optional<QString> defaultID;
        std::optional<QString> expected;
    };
    // The choice goes to the playlist whose Spotify identifier equals the site's default, else to
    // the first one that has an identifier, else to none. In the "no default" case A is passed
    // over for lacking one and B wins over C by position. In the fourth, "s1" matches nothing
    // because A has no identifier to compare.
    const QList<Case> cases {
        { "the default one", { playlist("a", "A", "s1"), playlist("b", "B", "s2") }, QStringLiteral("s2"), QStringLiteral("B") },
        { "default matches none", { playlist("a", "A", nullptr), playlist("b", "B", "s2") }, QStringLiteral("zz"), QStringLiteral("B") },
        { "no default", { playlist("a", "A", nullptr), playlist("b", "B", "s2"), playlist("c", "C", "s3") }, std::nullopt, QStringLiteral("B") },
        { "none with an identifier", { playlist("a", "A", nullptr) }, QStringLiteral("s1"), std::nullopt },
        { "no playlists", {}, std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        api->lists = c.lists;
        api->defaultID = c.defaultID;
        auto model = makeModel();
        auto task = model->load(true);
        const auto chosen = model->defaultPlaylist();
        EXPECT_EQ(chosen ? std::optional<QString>(chosen->name) : std::nullopt, c.expected);
    }
}

TEST_F(SpotifyListModelTest, WeakMatchFollowsTheJudgeAndIsAskedEveryTime)
{
    api->library = { track("t9", "Blue Monday", { QStringLiteral("Set") }) };
    // Close to the library's "Blue Monday" but not equal to it: a weak match, which needs a judge
    // to count.
    const MatchInfo near = song("Blue Monday 88");

    auto withoutJudge = makeModel();
    auto a = withoutJudge->resolve({ near });
    // With nobody to confirm it, a weak match counts as no match.
    EXPECT_EQ(withoutJudge->stateOf(near), ListState::notInList());

    FakeJudge judge;
    judge.fixed = true;
    auto model = makeModel(judge.judge());
    auto b = model->resolve({ near });
    EXPECT_EQ(model->stateOf(near), ListState::inList({ QStringLiteral("Set") }, QStringLiteral("t9")));
    judge.fixed = false;
    // The library is still cached here, but the verdict is not: the judge is asked again and its
    // new answer turns the state around.
    auto c = model->resolve({ near });
    EXPECT_EQ(model->stateOf(near), ListState::notInList());
    EXPECT_EQ(judge.asked, (QStringList { QStringLiteral("Blue Monday 88 ~ Blue Monday"),
                               QStringLiteral("Blue Monday 88 ~ Blue Monday") }));

    // Strong and exact matches never reach the judge.
    judge.asked.clear();
    auto d = model->resolve({ song("Blue Monday") });
    EXPECT_TRUE(judge.asked.isEmpty());
}

TEST_F(SpotifyListModelTest, AddWithoutUsableTargetFailsWithoutRequest)
{
    api->lists = { playlist("p0", "Local", nullptr) };
    auto model = makeModel();
    auto load = model->load(true);
    api->calls.clear();
    QSignalSpy spy(model.get(), &SpotifyListModel::statesChanged);

    // The empty target falls back to the default playlist, and there is none, because "Local" has
    // no Spotify identifier. The second round names "Local" outright and fails for the same
    // reason, so an explicit target is checked too.
    for (const auto &target : { std::optional<SiteRecords::LibraryPlaylist>(),
             std::optional(playlist("p0", "Local", nullptr)) }) {
        auto task = model->add(song("Blue"), target);
        EXPECT_EQ(model->stateOf(song("Blue")),
            ListState::failed(QString::fromUtf8(SpotifyListModel::kChoosePlaylistMessage), Operation::add));
    }
    EXPECT_TRUE(api->calls.isEmpty());
    // One signal for two adds: the second stores a state equal to the first and announces nothing.
    EXPECT_EQ(spy.count(), 1); // straight to failed, never working
}

TEST_F(SpotifyListModelTest, AddShowsTheTargetAtOnceThenTheLibrarysView)
{
    auto model = makeModel();
    auto load = model->load(true);
    api->calls.clear();
    // Holding both requests splits the add into the stages a user can see: working, then the
    // target playlist, then what the library says.
    api->held = { QStringLiteral("addToSpotifyPlaylist"), QStringLiteral("syncSpotify") };
    const MatchInfo red = song("Red", "Ann", "shz-red");

    auto task = model->add(red, playlist("p2", "Chill", "sp-2"));
    EXPECT_EQ(model->stateOf(red), ListState::working());
    EXPECT_EQ(model->states().keys(), QStringList { QStringLiteral("shz-red") });
    api->release(QStringLiteral("addToSpotifyPlaylist"));
    EXPECT_TRUE(task.isReady()); // the add is done; sync and refresh run on their own
    // The identifier is absent because the library has not been read since the add; only a
    // matching library track supplies one.
    EXPECT_EQ(model->stateOf(red), ListState::inList({ QStringLiteral("Chill") }, std::nullopt));
    EXPECT_EQ(api->calls.first(), QStringLiteral("addToSpotifyPlaylist:sp-2/Red"));

    // The site has caught up when the sync ends.
    api->library.append(track("t2", "Red", { QStringLiteral("Chill"), QStringLiteral("Set") }));
    api->release(QStringLiteral("syncSpotify"));
    // The clock has not moved since the first load, so the refresh has to go past the cache window
    // to read the library again. The calls were cleared after that load, hence 1 and not 2.
    EXPECT_EQ(api->count(QStringLiteral("libraryTracks")), 1);
    EXPECT_EQ(model->stateOf(red),
        ListState::inList({ QStringLiteral("Chill"), QStringLiteral("Set") }, QStringLiteral("t2")));
}

TEST_F(SpotifyListModelTest, RefreshRightAfterAddKeepsTheSongInTheListUntilTheNextResolve)
{
    auto model = makeModel();
    auto load = model->load(true);
    // The sync fails and the library does not hold the new song yet.
    api->failOnce.insert(QStringLiteral("syncSpotify"), std::make_exception_ptr(SiteAPIFailure::server(502)));
    auto task = model->add(song("Red"));
    // One read from the load above and one from the refresh. A failed sync ends a remove, but
    // after an add it is passed over.
    EXPECT_EQ(api->count(QStringLiteral("libraryTracks")), 2); // the refresh ran despite the sync
    // The refresh found no "Red", but the site may simply be behind, so it leaves the add's result
    // in place. The target is "Set" because no playlist was named.
    EXPECT_EQ(model->stateOf(song("Red")), ListState::inList({ QStringLiteral("Set") }, std::nullopt));

    // The next resolve decides from the library.
    auto resolve = model->resolve({ song("Red") });
    EXPECT_EQ(model->stateOf(song("Red")), ListState::notInList());
}

TEST_F(SpotifyListModelTest, FailuresBecomeTheSongsFailedStateWithTheOperation)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString message;
    };
    const QList<Case> cases {
        { "site message", std::make_exception_ptr(SiteAPIFailure::message(QStringLiteral("Spotify does not have this track."))),
            QStringLiteral("Spotify does not have this track.") },
        { "not connected", std::make_exception_ptr(SiteAPIFailure::spotifyNotConnected()), QStringLiteral("Connect Spotify first.") },
        { "no connection", std::make_exception_ptr(SiteURLError(QNetworkReply::HostNotFoundError, QStringLiteral("x"))),
            QStringLiteral("No connection to Murvane. Check your internet and try again.") },
    };
    // A message from the site is shown as it is, while a network error is replaced by a general
    // sentence; its own text "x" must not appear. Each round takes a new model so that no state
    // carries over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        auto load = model->resolve({ song("Blue") });

        api->failOnce.insert(QStringLiteral("addToSpotifyPlaylist"), c.error);
        auto add = model->add(song("Red"));
        EXPECT_EQ(model->stateOf(song("Red")), ListState::failed(c.message, Operation::add));

        api->failOnce.insert(QStringLiteral("removeFromAllPlaylists"), c.error);
        // The resolve above gave "Blue" the identifier t1, so this remove goes straight to the
        // removal request without a sync.
        auto remove = model->remove(song("Blue"));
        EXPECT_EQ(model->stateOf(song("Blue")), ListState::failed(c.message, Operation::remove));

        // Without a known identifier the remove syncs first; its failure ends the remove.
        api->failOnce.insert(QStringLiteral("syncSpotify"), c.error);
        auto removeNew = model->remove(song("Green"));
        EXPECT_EQ(model->stateOf(song("Green")), ListState::failed(c.message, Operation::remove));
    }
}

TEST_F(SpotifyListModelTest, RemoveOfASongInSeveralPlaylists)
{
    api->library = { track("t1", "Blue", { QStringLiteral("Set"), QStringLiteral("Chill"), QStringLiteral("Gym") }),
        track("t5", "Other", {}) };
    auto model = makeModel();
    auto resolve = model->resolve({ song("Blue") });
    api->calls.clear();
    auto task = model->remove(song("Blue"));
    // One request by library track takes the song out of all three playlists, with no sync or
    // reload because t1 is known.
    EXPECT_EQ(api->calls, QStringList { QStringLiteral("removeFromAllPlaylists:t1") });
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::notInList());
    // The model drops the track from its own copy of the library. If it stayed there, the resolve
    // below, served from that copy, would put "Blue" back in the list.
    ASSERT_EQ(model->library().size(), 1);
    EXPECT_EQ(model->library().first().id, QStringLiteral("t5"));

    // Within the window the removed track is gone without asking the site.
    now += 10s;
    auto again = model->resolve({ song("Blue") });
    EXPECT_TRUE(api->calls.size() == 1);
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::notInList());
}

// The site keeps a track in the library once it has left every playlist; the song is not in the
// list then, after a removal and a later reload alike, unless a track in a playlist matches it.
TEST_F(SpotifyListModelTest, ALibraryTrackInNoPlaylistIsNotInTheList)
{
    auto model = makeModel();
    auto resolve = model->resolve({ song("Blue") });
    ASSERT_EQ(model->stateOf(song("Blue")), ListState::inList({ QStringLiteral("Set") }, QStringLiteral("t1")));
    auto removed = model->remove(song("Blue"));
    ASSERT_EQ(model->stateOf(song("Blue")), ListState::notInList());

    // What the site answers to the next load: the removed track, in no playlist.
    api->library = { track("t1", "Blue", {}), track("t3", "Grey", {}), track("t4", "Grey", { QStringLiteral("Chill") }, "Bo") };
    now += 61s;
    auto reload = model->resolve({ song("Blue"), song("Grey", "Bo"), song("Grey") });
    // One read for the first resolve and one for the reload after 61 s; the removal in between
    // read nothing.
    EXPECT_EQ(api->count(QStringLiteral("libraryTracks")), 2);
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::notInList());
    EXPECT_EQ(model->stateOf(song("Grey", "Bo")), ListState::inList({ QStringLiteral("Chill") }, QStringLiteral("t4")));
    EXPECT_EQ(model->stateOf(song("Grey")), ListState::notInList()) << "Ann's Grey is in no playlist; Bo's does not stand in for it";

    // A removal of a song in no playlist finds nothing to remove and asks nothing of it.
    api->calls.clear();
    // A notInList state holds no identifier, so the remove searches for one, and t1 is passed over
    // because it is in no playlist.
    auto again = model->remove(song("Blue"));
    EXPECT_FALSE(api->calls.contains(QStringLiteral("removeFromAllPlaylists:t1")));
    EXPECT_EQ(model->stateOf(song("Blue")),
        ListState::failed(QString::fromUtf8(SpotifyListModel::kNotFoundMessage), Operation::remove));
}

TEST_F(SpotifyListModelTest, RemoveWithoutIdentifierSyncsReloadsAndLooksUp)
{
    auto model = makeModel();
    auto load = model->load(true);
    auto add = model->add(song("Red")); // in the list, no identifier; the refresh found nothing
    api->calls.clear();

    auto missing = model->remove(song("Red"));
    // The clock stands still throughout, so the full load after the sync shows that this path
    // ignores the cache window. No removal request follows, because no track was found.
    EXPECT_EQ(api->calls,
        (QStringList { QStringLiteral("syncSpotify"), QStringLiteral("spotifyConnected"),
            QStringLiteral("libraryTracks"), QStringLiteral("playlists"),
            QStringLiteral("defaultPlaylistSpotifyID") }));
    EXPECT_EQ(model->stateOf(song("Red")),
        ListState::failed(QString::fromUtf8(SpotifyListModel::kNotFoundMessage), Operation::remove));

    api->library.append(track("t7", "Red", { QStringLiteral("Set") }));
    api->calls.clear();
    // A failed remove can be tried again: this time the reload brings t7, and the removal uses it
    // within the same call.
    auto found = model->remove(song("Red"));
    EXPECT_EQ(api->calls.last(), QStringLiteral("removeFromAllPlaylists:t7"));
    EXPECT_EQ(model->stateOf(song("Red")), ListState::notInList());
}

// A resolve whose lookup waits for the judge must not overwrite an add or remove of the same song
// that started meanwhile, whichever way the judge answers.
TEST_F(SpotifyListModelTest, LookupWaitingForTheJudgeNeverOverwritesALaterOperation)
{
    api->library = { track("t9", "Blue Monday", { QStringLiteral("Set") }) };
    const MatchInfo near = song("Blue Monday 88");
    for (const bool judgeSays : { true, false }) {
        SCOPED_TRACE(judgeSays ? "judge says yes" : "judge says no");
        FakeJudge judge;
        auto model = makeModel(judge.judge());

        // Add while the judge thinks: the add's outcome stays.
        auto resolve = model->resolve({ near });
        ASSERT_EQ(judge.waiting.size(), 1);
        // Keeps the add's own refresh from starting, so that the one waiting judge call is still
        // the resolve's.
        api->held = { QStringLiteral("syncSpotify") };
        auto add = model->add(near, playlist("p2", "Chill", "sp-2"));
        EXPECT_EQ(model->stateOf(near), ListState::inList({ QStringLiteral("Chill") }, std::nullopt));
        // Without the guard a yes would write "Set" with t9 over the add, and a no would write
        // notInList.
        judge.answer(judgeSays);
        EXPECT_TRUE(resolve.isReady());
        EXPECT_EQ(model->stateOf(near), ListState::inList({ QStringLiteral("Chill") }, std::nullopt));
        // Clearing affects only later calls; the sync that already waits still needs its release.
        // The refresh then runs without a stop until it reaches the judge.
        api->held.clear();
        api->release(QStringLiteral("syncSpotify"));
        // The refresh asks the judge too; its answer decides (a "no" keeps the add's state).
        ASSERT_EQ(judge.waiting.size(), 1);
        judge.answer(judgeSays);
        EXPECT_EQ(model->stateOf(near),
            judgeSays ? ListState::inList({ QStringLiteral("Set") }, QStringLiteral("t9"))
                      : ListState::inList({ QStringLiteral("Chill") }, std::nullopt));

    }
}

TEST_F(SpotifyListModelTest, LookupWaitingForTheJudgeNeverOverwritesALaterRemove)
{
    api->library = { track("t9", "Blue Monday", { QStringLiteral("Set") }) };
    const MatchInfo near = song("Blue Monday 88");
    for (const bool removeFails : { false, true }) {
        for (const bool judgeSays : { true, false }) {
            SCOPED_TRACE(std::string(removeFails ? "remove fails, " : "remove succeeds, ")
                + (judgeSays ? "judge says yes" : "judge says no"));
            api->library = { track("t9", "Blue Monday", { QStringLiteral("Set") }) };
            FakeJudge judge;
            // A fixed yes gives the song the identifier t9, so the remove below needs no lookup of
            // its own and cannot end up waiting for the judge.
            judge.fixed = true;
            auto model = makeModel(judge.judge());
            auto first = model->resolve({ near });
            ASSERT_EQ(model->stateOf(near).libraryTrackIDText(), QStringLiteral("t9"));

            // From here on the judge holds its calls, which leaves the second resolve suspended
            // while the remove runs to its end.
            judge.fixed.reset();
            auto resolve = model->resolve({ near });
            ASSERT_EQ(judge.waiting.size(), 1);
            if (removeFails)
                api->failOnce.insert(QStringLiteral("removeFromAllPlaylists"),
                    std::make_exception_ptr(SiteAPIFailure::server(500)));
            auto remove = model->remove(near);
            // Kept as a whole, message and operation included, so the last check also notices a
            // failed state that was replaced by another failed one.
            const ListState outcome = model->stateOf(near);
            EXPECT_EQ(outcome.kind, removeFails ? Kind::failed : Kind::notInList);
            judge.answer(judgeSays);
            EXPECT_TRUE(resolve.isReady());
            EXPECT_EQ(model->stateOf(near), outcome);
        }
    }
}

// A resolve whose library load is still on its way when an add of the same song starts and ends
// must not replace the add's outcome with what the older library says.
TEST_F(SpotifyListModelTest, ResolveLoadingDuringAnAddKeepsTheAddsOutcome)
{
    auto model = makeModel();
    api->held = { QStringLiteral("libraryTracks") };
    auto resolve = model->resolve({ song("Red"), song("Blue") });
    ASSERT_EQ(api->waiting(QStringLiteral("libraryTracks")), 1);

    // The add has no playlists loaded yet and names its target.
    api->held.clear();
    // Held so that the add's refresh cannot load the library itself; the only library to arrive is
    // the one the resolve asked for.
    api->held.insert(QStringLiteral("syncSpotify"));
    auto add = model->add(song("Red"), playlist("p2", "Chill", "sp-2"));
    EXPECT_EQ(model->stateOf(song("Red")), ListState::inList({ QStringLiteral("Chill") }, std::nullopt));

    api->release(QStringLiteral("libraryTracks"));
    EXPECT_TRUE(resolve.isReady());
    // The library that arrives knows only "Blue", so an unguarded resolve would set "Red" to
    // notInList.
    EXPECT_EQ(model->stateOf(song("Red")), ListState::inList({ QStringLiteral("Chill") }, std::nullopt));
    // The protection goes by song: the same resolve still writes the state of "Blue", which
    // nothing else touched.
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::inList({ QStringLiteral("Set") }, QStringLiteral("t1")));
}

TEST_F(SpotifyListModelTest, ResolveLeavesWorkingSongsAlone)
{
    auto model = makeModel();
    auto load = model->load(true);
    api->held = { QStringLiteral("removeFromAllPlaylists") };
    // Finds t1 first, so that the remove goes directly to the held request.
    auto resolve1 = model->resolve({ song("Blue") });
    auto remove = model->remove(song("Blue"));
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::working());
    auto resolve2 = model->resolve({ song("Blue") });
    // The cached library still lists "Blue" in "Set", so a resolve that wrote here would show it
    // as in the list in the middle of its removal.
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::working());
    api->release(QStringLiteral("removeFromAllPlaylists"));
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::notInList());
}

// The background sync and refresh after an add hold the model weakly.
TEST_F(SpotifyListModelTest, ModelGoneBeforeTheBackgroundRefreshEnds)
{
    auto model = makeModel();
    auto load = model->load(true);
    api->held = { QStringLiteral("syncSpotify"), QStringLiteral("libraryTracks") };
    auto add = model->add(song("Red"));
    api->release(QStringLiteral("syncSpotify"));
    ASSERT_EQ(api->waiting(QStringLiteral("libraryTracks")), 1);
    // The refresh is suspended in its library request at this point. When the request is released
    // it has to notice that the model is gone and stop, without touching it.
    model.reset();
    api->release(QStringLiteral("libraryTracks"));
    api->release(QStringLiteral("playlists"));
    // Reaching this line is the check: there is no model left to ask for a state.
    SUCCEED();
}

// The cards of a screen that opens resolve one after the other while the first load is still on
// its way: they share that load, so the site is asked once, and each card gets its state.
TEST_F(SpotifyListModelTest, ResolvesThatArriveDuringALoadShareIt)
{
    PlaybackTest::ensureApplication();
    auto model = makeModel();
    api->held = { QStringLiteral("spotifyConnected") };
    std::vector<QCoro::Task<>> resolves;
    // "Blue" comes twice, as two cards may show the same song; five resolves still lead to one
    // question.
    for (const char *title : { "Blue", "Red", "Green", "Blue", "Gold" })
        resolves.push_back(model->resolve({ song(title) }));
    EXPECT_EQ(api->waiting(QStringLiteral("spotifyConnected")), 1);
    api->release(QStringLiteral("spotifyConnected"));
    // Resolves that join another's load need not finish inside release(), so the test waits for
    // them all instead of reading at once.
    ASSERT_TRUE(PlaybackTest::waitUntil([&] {
        return std::all_of(resolves.begin(), resolves.end(), [](const QCoro::Task<> &task) { return task.isReady(); });
    }));
    EXPECT_EQ(api->calls,
        (QStringList { QStringLiteral("spotifyConnected"), QStringLiteral("libraryTracks"),
            QStringLiteral("playlists"), QStringLiteral("defaultPlaylistSpotifyID") }));
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::inList({ QStringLiteral("Set") }, QStringLiteral("t1")));
    EXPECT_EQ(model->stateOf(song("Gold")), ListState::notInList());

    // A forced load (an add, "Add to list") still asks afresh while an unforced one runs.
    now += 61s;
    auto unforced = model->load(false);
    auto forced = model->load(true);
    auto joined = model->load(false);
    // One question from the first load and two more: the unforced load asks because the cache is
    // old, the forced one asks for itself, and the last one joins a load under way. Two requests
    // wait, hence the two releases below.
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), 1 + 2);
    api->release(QStringLiteral("spotifyConnected"));
    api->release(QStringLiteral("spotifyConnected"));
    ASSERT_TRUE(PlaybackTest::waitUntil([&] { return unforced.isReady() && forced.isReady() && joined.isReady(); }));
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), 3);

    // Not connected, the load that all of them shared answers false, and a later resolve asks
    // again.
    api->connected = false;
    now += 61s;
    auto first = model->resolve({ song("Blue") });
    auto second = model->resolve({ song("Red") });
    api->release(QStringLiteral("spotifyConnected"));
    ASSERT_TRUE(PlaybackTest::waitUntil([&] { return first.isReady() && second.isReady(); }));
    // Four in all: the two resolves shared one question, and hearing "no" did not make the second
    // ask for itself.
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), 4);
    EXPECT_FALSE(model->isConnected());
    api->held.clear();
    // A "no" is reused for a few seconds, still after 4 s but no longer after 6 s, so this resolve
    // asks again.
    now += 6s;
    auto later = model->resolve({ song("Blue") });
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), 5);
}

// After a sign-in or sign-out nothing of the earlier account stays: no states, playlists, library
// or connection, and work started for it ends without writing.
TEST_F(SpotifyListModelTest, ForgettingTheAccountDropsWhatItKnewAndWhatWasUnderWay)
{
    auto model = makeModel();
    auto resolved = model->resolve({ song("Blue") });
    ASSERT_EQ(model->stateOf(song("Blue")).kind, Kind::inList);
    ASSERT_TRUE(model->isConnected());

    // Under way when the account goes: a removal, and a resolve of another song after the cache
    // window.
    api->held = { QStringLiteral("removeFromAllPlaylists"), QStringLiteral("libraryTracks") };
    auto removal = model->remove(song("Blue"));
    now += 61s;
    auto pending = model->resolve({ song("Red") });
    ASSERT_EQ(api->waiting(QStringLiteral("libraryTracks")), 1);

    // The spies are attached after both operations have started, so each count of one belongs to
    // forgetAccount() alone.
    QSignalSpy account(model.get(), &SpotifyListModel::accountChanged);
    QSignalSpy states(model.get(), &SpotifyListModel::statesChanged);
    QSignalSpy playlists(model.get(), &SpotifyListModel::playlistsChanged);
    model->forgetAccount();
    EXPECT_EQ(account.count(), 1);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(playlists.count(), 1);
    EXPECT_TRUE(model->states().isEmpty());
    EXPECT_EQ(model->stateOf(song("Blue")), ListState::unknown());
    EXPECT_TRUE(model->playlists().isEmpty());
    EXPECT_TRUE(model->library().isEmpty());
    EXPECT_FALSE(model->isConnected());
    EXPECT_FALSE(model->defaultPlaylist().has_value());

    // The other account's library arrives late and the removal ends: neither writes.
    api->library = { track("t9", "Red", { QStringLiteral("Theirs") }) };
    api->release(QStringLiteral("libraryTracks"));
    api->release(QStringLiteral("removeFromAllPlaylists"));
    EXPECT_TRUE(removal.isReady());
    EXPECT_TRUE(pending.isReady());
    EXPECT_TRUE(model->states().isEmpty());
    EXPECT_TRUE(model->library().isEmpty());
    EXPECT_FALSE(model->isConnected());

    // The next resolve loads for the account there is now, without waiting out the old window.
    api->held.clear();
    // The clock has not moved since the account was forgotten, so this load shows that neither the
    // cache window nor the dropped load holds the new account back.
    auto fresh = model->resolve({ song("Red") });
    EXPECT_EQ(model->stateOf(song("Red")), ListState::inList({ QStringLiteral("Theirs") }, QStringLiteral("t9")));
}

} // namespace
