/*
 * Drives the library model against a test site whose data, canned replies and request log the
 * tests control. The fixture seeds the site and builds a new model; a test then starts one of the
 * model's coroutines, runs it to its end with AccountSite::run, and checks the model's state, the
 * request log or the calls noted by the fake players. A canned reply has to be in place before the
 * request it answers is sent. Tests that look at the first logged request reset the site just
 * before the action, because earlier requests would otherwise come first.
 */
#include "LibraryModel.h"

#include "AccountSite.h"
#include "LibraryModelFakes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QJsonObject track(const char *id, const char *title, const char *status, QJsonObject extra = {})
{
    QJsonObject t { { QStringLiteral("id"), QString::fromUtf8(id) },
        { QStringLiteral("user"), QStringLiteral("u1") },
        { QStringLiteral("title"), QString::fromUtf8(title) },
        { QStringLiteral("artist"), QStringLiteral("Ann") },
        { QStringLiteral("status"), QString::fromUtf8(status) } };
    // Inserting replaces an existing key, so extra can override the values above as well as add to
    // them.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        t.insert(it.key(), it.value());
    return t;
}

// The static counter runs on when the site is seeded again: one seed uses five numbers, two for t1
// and three for t3, so a second seed goes on from there. Tests must not rely on a particular file
// identifier.
QJsonArray files(std::initializer_list<const char *> paths)
{
    QJsonArray out;
    static int n = 0; // audio file identifiers are unique across the library
    for (const char *path : paths)
        out.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("f%1").arg(++n) },
            { QStringLiteral("filepath"), QString::fromUtf8(path) } });
    return out;
}

QJsonObject librarySeed(bool spotifyConnected = true)
{
    QJsonObject seed = AccountSite::baseSeed();
    // JSON values are handed out as copies. The changed user therefore has to go back into the
    // array and the array into the seed, or the change would be lost.
    QJsonArray users = seed.value(QStringLiteral("users")).toArray();
    QJsonObject first = users[0].toObject();
    first.insert(QStringLiteral("spotifyConnected"), spotifyConnected);
    users[0] = first;
    seed.insert(QStringLiteral("users"), users);
    seed.insert(QStringLiteral("playlists"),
        QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("p1") },
            { QStringLiteral("user"), QStringLiteral("u1") },
            { QStringLiteral("name"), QStringLiteral("Set") } } });
    // The tracks differ in what the play and filter tests need. t1 is owned, in the playlist, has
    // a Spotify track link, and lists a path outside the music folder before one inside it. t2 is
    // only wished for and its Spotify link names an album. t3 is owned but has no Spotify link,
    // and none of its paths leads to a file that may be played.
    seed.insert(QStringLiteral("tracks"),
        QJsonArray {
            track("t1", "Blue", "OWNED",
                { { QStringLiteral("playlists"), QJsonArray { QStringLiteral("p1") } },
                    { QStringLiteral("spotifyUri"), QStringLiteral("spotify:track:abc123") },
                    { QStringLiteral("artworkUrl"),
                        QStringLiteral("https://images.example/blue.jpg") },
                    { QStringLiteral("isrc"), QStringLiteral("GBAAA0000001") },
                    { QStringLiteral("audioFiles"), files({ "../outside.mp3", "inside.mp3" }) } }),
            track("t2", "Green", "WISHLIST",
                { { QStringLiteral("spotifyUri"), QStringLiteral("spotify:album:zzz") } }),
            track("t3", "Red", "OWNED",
                { { QStringLiteral("audioFiles"), files({ "link.mp3", "missing.mp3", "sub" }) } }),
        });
    return seed;
}

// Keeps the order of the tracks, so comparing the result checks the sorting as well as the
// content.
QStringList ids(const QList<SiteAPI::LibraryTrack> &tracks)
{
    QStringList out;
    for (const auto &t : tracks)
        out.append(t.id);
    return out;
}

// The extra keys refine the reply, such as body for its content, or times for how often it is
// given: with times 1 the next matching request gets the site's normal answer again.
QJsonObject canned(const char *method, const char *path, int status, QJsonObject extra = {})
{
    QJsonObject spec { { QStringLiteral("method"), QString::fromUtf8(method) },
        { QStringLiteral("path"), QString::fromUtf8(path) }, { QStringLiteral("status"), status } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        spec.insert(it.key(), it.value());
    return spec;
}

struct LibraryFixture : ::testing::Test {
    std::unique_ptr<LibraryModel> model;
    // A count rather than a flag, so that a callback made twice would be noticed too.
    int signedOut = 0;

    // Tests with tables also call this by hand to give a row a clean start, which is why the
    // counter is zeroed here. The assignment destroys the previous model, so each coroutine of an
    // earlier row must have been run to its end by then.
    void SetUp() override
    {
        signedOut = 0;
        ASSERT_TRUE(AccountSite::reseed(librarySeed()));
        model = std::make_unique<LibraryModel>(AccountSite::api());
        model->setOnSignedOut([this] { ++signedOut; });
    }

    // Returns a copy, which a test may alter without touching the model's list. An unknown
    // identifier is recorded as a failure and yields an empty track, because an ASSERT cannot be
    // used in a function that returns a value.
    SiteAPI::LibraryTrack trackNamed(const QString &id)
    {
        for (const auto &t : model->tracks())
            if (t.id == id)
                return t;
        ADD_FAILURE() << "no track " << id.toStdString();
        return {};
    }
};

} // namespace

TEST_F(LibraryFixture, FirstReloadShowsTheSkeletonUntilItEnds)
{
    QSignalSpy skeleton(model.get(), &LibraryModel::showsSkeletonChanged);
    // The coroutine runs from the call up to its first wait, so the loading state can be seen here
    // before run() lets the answers in.
    auto reload = model->reload();
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(model->showsSkeleton());
    AccountSite::run(std::move(reload));
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->showsSkeleton());
    EXPECT_EQ(ids(model->tracks()), (QStringList { "t1", "t2", "t3" }));
    EXPECT_EQ(model->playlists().size(), 1);
    ASSERT_TRUE(model->stats().has_value());
    EXPECT_EQ(model->stats()->totalTracks, 3);
    EXPECT_EQ(model->spotifyConnected(), std::optional<bool>(true));
    EXPECT_FALSE(model->error().has_value());

    // All four requests were sent.
    QStringList paths;
    for (const QJsonValue &r : AccountSite::requests())
        paths.append(r.toObject().value(QStringLiteral("path")).toString());
    // Sorted because the check is about which requests were sent, not in what order they reached
    // the site.
    paths.sort();
    EXPECT_EQ(paths,
        (QStringList {
            "/api/auth/spotify/status", "/api/playlists", "/api/stats", "/api/tracks" }));

    // A new search under the same filter and playlist keeps the rows and shows no skeleton.
    model->setSearch(QStringLiteral("  Green "));
    // Forgets the changes of the first load, so that what the spy holds afterwards belongs to the
    // search.
    skeleton.clear();
    auto searching = model->reload();
    EXPECT_EQ(model->tracks().size(), 3);
    EXPECT_FALSE(model->showsSkeleton());
    AccountSite::run(std::move(searching));
    // The search text was set with blanks around it and still has to find the track.
    EXPECT_EQ(ids(model->tracks()), QStringList { "t2" });
    for (const QList<QVariant> &change : skeleton)
        EXPECT_TRUE(change.isEmpty());
    EXPECT_FALSE(model->showsSkeleton());

    // A failing reload ends the loading state too.
    model->setFilter(LibraryModel::Filter::owned);
    // The new filter takes this reload out of the case above, where the rows stay on show, so the
    // failure has to end both the skeleton and the loading state.
    ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", "/api/tracks", 500)));
    AccountSite::run(model->reload());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->showsSkeleton());
    EXPECT_EQ(model->errorText(), QString::fromLatin1(LibraryModel::kLoadError));
}

TEST_F(LibraryFixture, StaleReloadsAreDroppedWhicheverEndsFirst)
{
    struct Case {
        const char *name;
        const char *delayedQuery; // the tracks request held back
    };
    const Case cases[] = {
        { "the old answer arrives last", nullptr },
        { "the new answer arrives last", "status=OWNED" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The second row expects an empty list while the old answer comes in, so the rows loaded
        // by the first must not survive.
        SetUp();
        QJsonObject delay { { QStringLiteral("method"), QStringLiteral("GET") },
            { QStringLiteral("path"), QStringLiteral("/api/tracks") },
            { QStringLiteral("delayMs"), 600 }, { QStringLiteral("times"), 1 } };
        // Without a query the delay falls on the first tracks request, that of the unfiltered
        // reload, and times 1 uses it up. With the query it falls on the filtered reload only,
        // whichever request comes first.
        if (c.delayedQuery)
            delay.insert(QStringLiteral("query"), QString::fromUtf8(c.delayedQuery));
        ASSERT_TRUE(AccountSite::site().cannedReply(delay));

        // Both reloads are under way before either is run to its end, and the filter changes
        // between them. The first has thus asked for all tracks while the model already wants only
        // owned ones.
        auto forAll = model->reload();
        model->setFilter(LibraryModel::Filter::owned);
        auto forOwned = model->reload();
        if (c.delayedQuery) {
            AccountSite::run(std::move(forAll));
            EXPECT_TRUE(model->tracks().isEmpty()) << "the old answers change nothing";
            // The outdated reload must not switch off the loading state on its way out, because
            // that now belongs to the newer one.
            EXPECT_TRUE(model->isLoading()) << "the newer reload still runs";
            EXPECT_TRUE(model->showsSkeleton());
            AccountSite::run(std::move(forOwned));
        } else {
            AccountSite::run(std::move(forOwned));
            EXPECT_EQ(ids(model->tracks()), (QStringList { "t1", "t3" }));
            AccountSite::run(std::move(forAll));
        }
        // Both orders have to end in the same state: the owned tracks t1 and t3, without t2 from
        // the unfiltered answer.
        EXPECT_EQ(ids(model->tracks()), (QStringList { "t1", "t3" }));
        EXPECT_FALSE(model->isLoading());
        EXPECT_FALSE(model->showsSkeleton());
    }
}

TEST_F(LibraryFixture, AnAnswerForAnOlderSearchNeverReplacesANewerOne)
{
    // The search text is not part of the skeleton key, so only the search check holds the slow
    // answer for "Bl" back once "Gre" was asked for.
    ASSERT_TRUE(AccountSite::site().cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
        { QStringLiteral("path"), QStringLiteral("/api/tracks") }, { QStringLiteral("query"), QStringLiteral("search=Bl") },
        { QStringLiteral("delayMs"), 600 }, { QStringLiteral("times"), 1 } }));
    model->setSearch(QStringLiteral("Bl"));
    auto older = model->reload();
    model->setSearch(QStringLiteral("Gre"));
    auto newer = model->reload();
    AccountSite::run(std::move(newer));
    EXPECT_EQ(ids(model->tracks()), (QStringList { "t2" }));
    EXPECT_FALSE(model->isLoading());
    // The slow reload is run to its end as well, so that its answer really arrives and gets its
    // chance to replace the rows. If it were stored, the list would show t1, "Blue", instead of
    // t2.
    AccountSite::run(std::move(older));
    EXPECT_EQ(ids(model->tracks()), (QStringList { "t2" })) << "the older answer is dropped";
    EXPECT_FALSE(model->isLoading());
}

TEST_F(LibraryFixture, FailuresOfTheLoad)
{
    struct Case {
        const char *name;
        const char *path;
        int status;
        // Tells the two ways of failing apart: a 401 calls the signed-out callback and leaves the
        // error empty, while the other failures set the error and do not call it.
        bool signsOut;
    };
    const Case cases[] = {
        { "tracks not signed in", "/api/tracks", 401, true },
        { "statistics server error", "/api/stats", 500, false },
        { "playlists server error", "/api/playlists", 502, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // One of the requests fails while the others succeed, so the checks below also show that
        // the good answers are held back until it is known that the load as a whole worked.
        ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", c.path, c.status)));
        AccountSite::run(model->reload());
        EXPECT_EQ(signedOut, c.signsOut ? 1 : 0);
        EXPECT_EQ(model->error().has_value(), !c.signsOut);
        if (!c.signsOut) {
            EXPECT_EQ(model->errorText(), QString::fromLatin1(LibraryModel::kLoadError));
        }
        EXPECT_TRUE(model->tracks().isEmpty()) << "nothing of a failed load is stored";
        EXPECT_TRUE(model->playlists().isEmpty());
        EXPECT_FALSE(model->stats().has_value());
        EXPECT_FALSE(model->isLoading());
    }

    // The Spotify status failing alone does not fail the load.
    SetUp();
    ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", "/api/auth/spotify/status", 500)));
    AccountSite::run(model->reload());
    EXPECT_EQ(model->tracks().size(), 3);
    // Absent, not false: a failed request says nothing about whether Spotify is connected.
    EXPECT_FALSE(model->spotifyConnected().has_value());
    EXPECT_FALSE(model->error().has_value());

    // A later successful load clears the error.
    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("GET", "/api/stats", 500, { { QStringLiteral("times"), 1 } })));
    // The canned failure is used up by this reload, so the next one gets real statistics and
    // succeeds.
    AccountSite::run(model->reload());
    EXPECT_TRUE(model->error().has_value());
    AccountSite::run(model->reload());
    EXPECT_FALSE(model->error().has_value());
}

TEST_F(LibraryFixture, ToggleStatusRules)
{
    AccountSite::run(model->reload());
    struct Case {
        const char *id;
        const char *before;
        const char *sent;
    };
    const Case cases[] = { { "t1", "OWNED", "WISHLIST" }, { "t2", "WISHLIST", "OWNED" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Empties the request log, so that entry 0 below is the status change and not a request of
        // the reload or of the previous row.
        AccountSite::site().reset();
        SiteAPI::LibraryTrack t = trackNamed(QString::fromUtf8(c.id));
        ASSERT_EQ(t.status, QString::fromUtf8(c.before));
        AccountSite::run(model->toggleStatus(t));
        const QJsonArray log = AccountSite::requests();
        // Guards the two indexed reads below. The change has to come before the statistics
        // request, or the numbers would not include it.
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(
            log[0].toObject().value(QStringLiteral("method")).toString(), QStringLiteral("PATCH"));
        EXPECT_EQ(QJsonDocument::fromJson(
                      log[0].toObject().value(QStringLiteral("body")).toString().toUtf8())
                      .object()
                      .value(QStringLiteral("status"))
                      .toString(),
            QString::fromUtf8(c.sent));
        EXPECT_EQ(log[1].toObject().value(QStringLiteral("path")).toString(),
            QStringLiteral("/api/stats"));
        EXPECT_EQ(trackNamed(QString::fromUtf8(c.id)).status, QString::fromUtf8(c.sent));
    }

    // Any other state becomes owned.
    SiteAPI::LibraryTrack odd = trackNamed(QStringLiteral("t2"));
    // The track passed in decides, not the entry in the model's list. By now the list has t2 as
    // owned, which would send WISHLIST; the altered copy has to send OWNED.
    odd.status = QStringLiteral("SOMETHING");
    AccountSite::site().reset();
    AccountSite::run(model->toggleStatus(odd));
    EXPECT_TRUE(AccountSite::requests()
                    .first()
                    .toObject()
                    .value(QStringLiteral("body"))
                    .toString()
                    .contains("\"OWNED\""));

    // A refused change leaves the list; a failed statistics refresh drops the statistics.
    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("PATCH", "/api/tracks/t1/status", 500, { { QStringLiteral("times"), 1 } })));
    // The loop above has already turned t1 into a wished-for track, so the expected value is read
    // here instead of being written out.
    const QString before = trackNamed(QStringLiteral("t1")).status;
    AccountSite::run(model->toggleStatus(trackNamed(QStringLiteral("t1"))));
    EXPECT_EQ(trackNamed(QStringLiteral("t1")).status, before);
    // Reported in the notice row, naming the operation: the load error shows only while the list
    // is empty, and would name the wrong operation.
    ASSERT_TRUE(model->syncNotice().has_value());
    EXPECT_TRUE(model->syncNotice()->isError);
    // Only the start is compared, which names the operation; the reason that follows may be worded
    // freely.
    EXPECT_TRUE(model->syncNotice()->text.startsWith(QStringLiteral("Could not change the track's status. ")))
        << model->syncNotice()->text.toStdString();
    EXPECT_FALSE(model->error().has_value());
    ASSERT_TRUE(model->stats().has_value());

    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("GET", "/api/stats", 500, { { QStringLiteral("times"), 1 } })));
    AccountSite::run(model->toggleStatus(trackNamed(QStringLiteral("t1"))));
    EXPECT_NE(trackNamed(QStringLiteral("t1")).status, before);
    // The change itself went through, so the old statistics no longer fit the list. They are
    // dropped rather than shown with outdated numbers.
    EXPECT_FALSE(model->stats().has_value());

    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("PATCH", "/api/tracks/t1/status", 401, { { QStringLiteral("times"), 1 } })));
    AccountSite::run(model->toggleStatus(trackNamed(QStringLiteral("t1"))));
    // Exactly one call also shows that none of the server errors before it counted as signed out.
    EXPECT_EQ(signedOut, 1);
}

TEST_F(LibraryFixture, SyncNotices)
{
    struct Case {
        const char *name;
        // Without a value the site handles the request itself.
        std::optional<QJsonObject> reply; // canned answer of POST /api/sync
        std::optional<SyncNotice> notice;
        bool reloads;
        // Zero in each row, even for the 401: from the sync request that status means that Spotify
        // is not connected, so it must not sign the user out as a 401 for the tracks does.
        int signsOut;
    };
    // An error text in the reply's body is shown word for word. Without one the status decides:
    // 401 gives the hint to connect Spotify, and 500 gives a general sentence that includes the
    // number.
    const Case cases[] = {
        { "success", std::nullopt,
            SyncNotice { QStringLiteral("Already up to date (3 tracks)"), false }, true, 0 },
        { "site message",
            canned("POST", "/api/sync", 403,
                { { QStringLiteral("body"),
                    QJsonObject {
                        { QStringLiteral("error"), QStringLiteral("Spotify refused.") } } } }),
            SyncNotice { QStringLiteral("Spotify refused."), true }, false, 0 },
        { "spotify not connected", canned("POST", "/api/sync", 401),
            SyncNotice {
                QStringLiteral(
                    "Spotify is not connected. Choose Connect Spotify from the menu, then sync."),
                true },
            false, 0 },
        { "server error", canned("POST", "/api/sync", 500),
            SyncNotice {
                QStringLiteral(
                    "Sync failed. The server answered with an error (HTTP 500). Try again."),
                true },
            false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.reply) {
            ASSERT_TRUE(AccountSite::site().cannedReply(*c.reply));
        }
        // Puts an old notice in place, so that the check after the start can see it being cleared.
        model->setSyncNotice(SyncNotice { QStringLiteral("old"), false });
        auto syncing = model->sync();
        EXPECT_TRUE(model->isSyncing());
        EXPECT_FALSE(model->syncNotice().has_value()) << "cleared when a sync starts";
        AccountSite::run(std::move(syncing));
        EXPECT_FALSE(model->isSyncing());
        EXPECT_EQ(model->syncNotice(), c.notice);
        // Nothing was loaded before the sync, so three tracks can only come from the reload that
        // follows a success. After a failure the list stays as empty as it was.
        EXPECT_EQ(model->tracks().size(), c.reloads ? 3 : 0);
        EXPECT_EQ(signedOut, c.signsOut);
    }
}

TEST_F(LibraryFixture, DisconnectSpotify)
{
    AccountSite::run(model->reload());
    ASSERT_EQ(model->spotifyConnected(), std::optional<bool>(true));
    ASSERT_TRUE(AccountSite::site().cannedReply(
        canned("POST", "/api/auth/spotify/logout", 500, { { QStringLiteral("times"), 1 } })));
    AccountSite::run(model->disconnectSpotify());
    // A failed request leaves the known state alone, because the site may still be connected.
    EXPECT_EQ(model->spotifyConnected(), std::optional<bool>(true));
    EXPECT_EQ(model->syncNotice(),
        (SyncNotice { QStringLiteral("Could not disconnect Spotify. The server answered with an "
                                     "error (HTTP 500). Try again."),
            true }));

    // Starts a new request log, so that the first entry read below is the second logout and not
    // the refused one.
    AccountSite::site().reset();
    AccountSite::run(model->disconnectSpotify());
    EXPECT_EQ(model->spotifyConnected(), std::optional<bool>(false));
    EXPECT_EQ(model->syncNotice(), (SyncNotice { QStringLiteral("Spotify disconnected."), false }));
    const QJsonObject request = AccountSite::requests().first().toObject();
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(),
        QStringLiteral("/api/auth/spotify/logout"));
    // The request carries an empty JSON object, not an empty body.
    EXPECT_EQ(request.value(QStringLiteral("body")).toString(), QStringLiteral("{}"));

    // This model is given no signed-out callback, so the call also has to work without one.
    LibraryModel signedOutModel(AccountSite::api(QString()));
    AccountSite::run(signedOutModel.disconnectSpotify());
    EXPECT_EQ(signedOutModel.syncNotice(),
        (SyncNotice { QStringLiteral("Could not disconnect Spotify. Sign in first."), true }));
}

TEST_F(LibraryFixture, PlayDecisionOrder)
{
    // The music folder is a subfolder of the temporary one, with outside.mp3 lying next to it. The
    // path "../outside.mp3" thus leads to a file that exists and can be read, so it can only be
    // refused for where it lies, not for being absent.
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("music"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    for (const QString &path :
        { root.filePath(QStringLiteral("outside.mp3")), folder + QStringLiteral("/inside.mp3") }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
    }
    // The link's own path lies inside the music folder and only its target lies outside, so a
    // check of the path text alone would let it through.
    ASSERT_TRUE(QFile::link(
        root.filePath(QStringLiteral("outside.mp3")), folder + QStringLiteral("/link.mp3")));

    AccountSite::run(model->reload());
    FakePreviewPlaying preview;
    FakeSourcePlaying source;

    // An owned track whose first path climbs out: the second, inside the folder, is loaded.
    AccountSite::run(model->play(trackNamed(QStringLiteral("t1")), &preview, &source, folder));
    // Loading a file closes the other player, so the two do not sound together. Each fake keeps
    // its own list, so the order between the two players is not checked.
    EXPECT_EQ(preview.calls, QStringList { "close" });
    EXPECT_EQ(source.calls, QStringList { "load" });
    EXPECT_EQ(source.loadedFile, QUrl::fromLocalFile(folder + QStringLiteral("/inside.mp3")));
    EXPECT_EQ(source.loadedName, QStringLiteral("Blue"));
    EXPECT_EQ(source.loadedSubtitle, QStringLiteral("Ann · from your library"));
    EXPECT_EQ(source.loadedArtwork, QUrl(QStringLiteral("https://images.example/blue.jpg")));
    EXPECT_FALSE(source.loadedOwnsFile);
    EXPECT_EQ(source.loadedTrackID, QStringLiteral("t1"));

    // The same track again only pauses or resumes, without asking the site.
    AccountSite::site().reset();
    // The model recognises the track by the identifier the source player reports, which the fake
    // has kept since load. No paths are needed for that, hence the empty request log below.
    AccountSite::run(model->play(trackNamed(QStringLiteral("t1")), &preview, &source, folder));
    EXPECT_EQ(source.calls, (QStringList { "load", "toggle" }));
    EXPECT_TRUE(AccountSite::requests().isEmpty());

    // A link inside the folder that points outside, a missing file and a folder are all refused:
    // the track plays as a preview (Spotify has no track link for it).
    preview.calls.clear();
    source.calls.clear();
    AccountSite::run(model->play(trackNamed(QStringLiteral("t3")), &preview, &source, folder));
    // The file of t1 was still loaded, so the source player has to be closed before the preview
    // plays.
    EXPECT_EQ(source.calls, QStringList { "close" });
    EXPECT_EQ(preview.calls, QStringList { "play" });
    EXPECT_EQ(preview.lastInfo.title, QStringLiteral("Red"));

    // Without a music folder an owned track goes to Spotify when it is linked and connected.
    preview.calls.clear();
    AccountSite::run(
        model->play(trackNamed(QStringLiteral("t1")), &preview, &source, std::nullopt));
    EXPECT_EQ(preview.calls, QStringList { "playFull" });
    // The last part of t1's link "spotify:track:abc123" is what the player gets, not the whole
    // link.
    EXPECT_EQ(preview.lastSpotifyTrackID, QStringLiteral("abc123"));
    EXPECT_EQ(preview.lastLibraryTrackID, QStringLiteral("t1"));
    EXPECT_EQ(preview.lastInfo.isrc, QStringLiteral("GBAAA0000001"));
    // The library track has neither an offset nor a Shazam identifier, so the info built from it
    // holds zero and nothing.
    EXPECT_EQ(preview.lastInfo.matchOffset, 0);
    EXPECT_FALSE(preview.lastInfo.shazamID.has_value());

    // A Spotify link that is not a track link plays the preview.
    preview.calls.clear();
    // t2 is linked to "spotify:album:zzz" and Spotify is connected, so only the kind of link keeps
    // it from being played in full.
    AccountSite::run(model->play(trackNamed(QStringLiteral("t2")), &preview, &source, folder));
    EXPECT_EQ(preview.calls, QStringList { "play" });

    // The paths request failing falls through without a message.
    ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", "/api/tracks/t1", 500)));
    preview.calls.clear();
    source.calls.clear();
    // The same call loaded inside.mp3 at the start of this test. Without the paths the model
    // cannot know of that file and goes on to the next choice, Spotify.
    AccountSite::run(model->play(trackNamed(QStringLiteral("t1")), &preview, &source, folder));
    // The source player is told to close although nothing is loaded in it any more, so the model
    // does not check that first.
    EXPECT_EQ(source.calls, QStringList { "close" });
    EXPECT_EQ(preview.calls, QStringList { "playFull" });
    EXPECT_FALSE(model->error().has_value());
}

TEST(LibraryModelSpotify, UnknownConnectionPlaysThePreview)
{
    ASSERT_TRUE(AccountSite::reseed(librarySeed()));
    LibraryModel model(AccountSite::api());
    // The seeded user is connected, so the failing status request is the only thing that keeps the
    // model from knowing it.
    ASSERT_TRUE(AccountSite::site().cannedReply(canned("GET", "/api/auth/spotify/status", 500)));
    AccountSite::run(model.reload());
    ASSERT_FALSE(model.spotifyConnected().has_value());
    FakePreviewPlaying preview;
    FakeSourcePlaying source;
    // The first track is t1, whose Spotify track link would lead to playFull if the connection
    // were known to be there.
    AccountSite::run(model.play(model.tracks().first(), &preview, &source, std::nullopt));
    EXPECT_EQ(preview.calls, QStringList { "play" }) << "absent is not true";
}

TEST(LibraryModelFilter, RawValuesAndStates)
{
    EXPECT_EQ(LibraryModel::rawValue(LibraryModel::Filter::all), QStringLiteral("All"));
    // All tracks means no status at all, not an empty one, so that nothing is filtered by it.
    EXPECT_EQ(LibraryModel::status(LibraryModel::Filter::all), std::nullopt);
    EXPECT_EQ(LibraryModel::status(LibraryModel::Filter::wishlist), QStringLiteral("WISHLIST"));
    EXPECT_EQ(LibraryModel::status(LibraryModel::Filter::owned), QStringLiteral("OWNED"));
    EXPECT_EQ(LibraryModel::allFilters().size(), 3);
}

TEST_F(LibraryFixture, PublishedPropertiesReadThroughTheMetaObject)
{
    // A value that is not known yet reads as an invalid QVariant, which keeps it apart from false.
    EXPECT_FALSE(model->property("spotifyConnected").isValid())
        << "not known before the first reload";
    // setProperty returns true only for a declared property. For an unknown name it would add a
    // dynamic one and return false, so the return value checks the name too.
    EXPECT_TRUE(model->setProperty("playlistID", QStringLiteral("p1")));
    EXPECT_TRUE(model->setProperty("filter", QVariant::fromValue(LibraryModel::Filter::owned)));
    AccountSite::run(model->reload());
    EXPECT_EQ(model->playlistID(), QStringLiteral("p1"));
    // t3 is owned as well but is not in p1, so this result shows that the playlist set through the
    // property was used by the reload.
    EXPECT_EQ(ids(model->tracks()), QStringList { "t1" });
    EXPECT_EQ(model->property("spotifyConnected"), QVariant(true));
    // value() gives an empty list when the QVariant holds a type it cannot convert, so the size of
    // 1 also checks the type of the property.
    EXPECT_EQ(model->property("tracks").value<QList<SiteRecords::LibraryTrack>>().size(), 1);
    EXPECT_EQ(model->property("syncNoticeText").toString(), QString());
    model->setSyncNotice(SyncNotice { QStringLiteral("Imported"), true });
    EXPECT_EQ(model->property("syncNoticeText").toString(), QStringLiteral("Imported"));
    EXPECT_TRUE(model->property("syncNoticeIsError").toBool());
    // Through the property an empty text means no playlist, while the getter then returns an
    // absent value.
    EXPECT_TRUE(model->setProperty("playlistID", QString()));
    EXPECT_FALSE(model->playlistID().has_value());
}
