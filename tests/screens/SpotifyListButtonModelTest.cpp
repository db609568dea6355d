// The Spotify list row of a card over a real list model and a site that fails when told to: what
// the row shows in each state, and that its retry repeats the operation that failed.
#include "../playback/FakeSpotifyListAPI.h"
#include "AuthModel.h"
#include "CandidateListModel.h"
#include "ContentView.h"
#include "ListenTestSongs.h"
#include "SpotifyListButtonModel.h"
#include "SpotifyListModel.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using ListModelFakes::FakeSpotifyListAPI;

SiteRecords::LibraryPlaylist playlist(const char *id, const char *name, const char *spotifyId)
{
    SiteRecords::LibraryPlaylist p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    if (spotifyId)
        p.spotifyId = QString::fromUtf8(spotifyId);
    return p;
}

SiteRecords::LibraryTrack track(const char *id, const char *title, QStringList playlists)
{
    SiteRecords::LibraryTrack t;
    t.id = QString::fromUtf8(id);
    t.title = QString::fromUtf8(title);
    t.artist = QStringLiteral("Artist");
    t.playlistNames = std::move(playlists);
    return t;
}

class SpotifyListButtonModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        api->lists = { playlist("p1", "Set", "sp-1"), playlist("p2", "Chill", "sp-2"),
            playlist("p3", "Local only", nullptr) };
        api->defaultID = QStringLiteral("sp-2");
        api->library = { track("t1", "Blue", { QStringLiteral("Set"), QStringLiteral("Chill") }) };
        cards.setCandidates({ testCandidate(QStringLiteral("Blue")), testCandidate(QStringLiteral("Red")) });
        button.setCards(&cards);
        button.setList(&list);
    }

    // Resolves the cards' songs the way the live suggestions do.
    void resolve()
    {
        auto task = list.resolve(cards.infos());
        ASSERT_TRUE(task.isReady());
    }

    std::shared_ptr<FakeSpotifyListAPI> api = std::make_shared<FakeSpotifyListAPI>();
    SpotifyListModel list { api, std::nullopt };
    CandidateListModel cards;
    SpotifyListButtonModel button;
};

TEST_F(SpotifyListButtonModelTest, RowFollowsTheSongsState)
{
    QSignalSpy changed(&button, &SpotifyListButtonModel::changed);
    button.setRow(0);
    EXPECT_EQ(button.kind(), QStringLiteral("add")) << "nothing known before the first resolve";
    resolve();
    EXPECT_GE(changed.count(), 2) << "the row redraws when the list's states change";
    EXPECT_EQ(button.kind(), QStringLiteral("inList"));
    EXPECT_EQ(button.label(), QStringLiteral("In Set, Chill"));
    EXPECT_EQ(button.action(), QStringLiteral("confirmRemoval"));

    button.setRow(1);
    EXPECT_EQ(button.kind(), QStringLiteral("add"));
    EXPECT_EQ(button.label(), QStringLiteral("Add to list"));
    // Only playlists that exist on Spotify can take a song.
    const QVariantList playlists = button.playlists();
    ASSERT_EQ(playlists.size(), 2);
    EXPECT_EQ(playlists[0].toMap().value(QStringLiteral("name")), QStringLiteral("Set"));
    EXPECT_EQ(playlists[1].toMap().value(QStringLiteral("id")), QStringLiteral("p2"));

    // A row outside the list shows the add row and does nothing.
    button.setRow(5);
    EXPECT_EQ(button.kind(), QStringLiteral("add"));
    button.remove();
    button.retry();
    EXPECT_EQ(api->count(QStringLiteral("removeFromAllPlaylists")), 0);
    EXPECT_EQ(api->count(QStringLiteral("addToSpotifyPlaylist")), 0);
}

TEST_F(SpotifyListButtonModelTest, RetryRepeatsTheOperationThatFailed)
{
    resolve();
    button.setRow(0);

    // A failed removal offers to remove again, and its retry removes, never adds.
    api->failOnce.insert(QStringLiteral("removeFromAllPlaylists"), std::make_exception_ptr(SiteAPIFailure::server(500)));
    button.remove();
    EXPECT_EQ(button.kind(), QStringLiteral("failed"));
    EXPECT_EQ(button.label(), QStringLiteral("Could not remove, try again"));
    EXPECT_EQ(button.action(), QStringLiteral("retryRemove"));
    EXPECT_TRUE(button.accessibilityLabel().startsWith(QStringLiteral("Could not remove: ")));
    button.retry();
    EXPECT_EQ(api->calls.filter(QStringLiteral("removeFromAllPlaylists")),
        (QStringList { QStringLiteral("removeFromAllPlaylists:t1"), QStringLiteral("removeFromAllPlaylists:t1") }));
    EXPECT_EQ(api->count(QStringLiteral("addToSpotifyPlaylist")), 0);
    EXPECT_EQ(button.kind(), QStringLiteral("add"));

    // A failed add offers to add again, and its retry adds to the default playlist.
    button.setRow(1);
    api->failOnce.insert(QStringLiteral("addToSpotifyPlaylist"), std::make_exception_ptr(SiteAPIFailure::server(502)));
    button.addTo(QStringLiteral("p1"));
    EXPECT_EQ(button.kind(), QStringLiteral("failed"));
    EXPECT_EQ(button.label(), QStringLiteral("Could not add, try again"));
    EXPECT_EQ(button.action(), QStringLiteral("retryAdd"));
    button.retry();
    EXPECT_EQ(api->calls.filter(QStringLiteral("addToSpotifyPlaylist")),
        (QStringList { QStringLiteral("addToSpotifyPlaylist:sp-1/Red"), QStringLiteral("addToSpotifyPlaylist:sp-2/Red") }));
    EXPECT_EQ(button.kind(), QStringLiteral("inList"));
    EXPECT_EQ(button.label(), QStringLiteral("In Chill"));
    EXPECT_EQ(api->count(QStringLiteral("removeFromAllPlaylists")), 2);
}

TEST_F(SpotifyListButtonModelTest, AddWhileSignedOutAsksToSignInFirst)
{
    button.setRow(1);
    QSignalSpy signIn(&button, &SpotifyListButtonModel::signInRequested);
    QSignalSpy pick(&button, &SpotifyListButtonModel::playlistPickRequested);
    button.addTapped();
    EXPECT_EQ(signIn.count(), 1);
    EXPECT_EQ(pick.count(), 0);
    EXPECT_TRUE(api->calls.isEmpty()) << "nothing is loaded for a signed-out user";
}

// What a card shows of the Spotify list follows the sign-in, as the window wires it: signed out,
// no card shows "In …" with "Remove", and a removal asked for then removes nothing; signed in
// again, the cards ask the site afresh and show that account's list.
TEST(SpotifyListButtonSignIn, TheRowFollowsTheSignIn)
{
    auto api = std::make_shared<FakeSpotifyListAPI>();
    api->lists = { playlist("p1", "Set", "sp-1") };
    api->library = { track("t1", "Blue", { QStringLiteral("Set") }) };
    QNetworkAccessManager network;
    ContentView::Models models;
    models.auth = new AuthModel(AuthService(&network), nullptr);
    models.spotifyList = new SpotifyListModel(api, std::nullopt);
    ContentView view(models);
    AuthModel &auth = *models.auth;
    SpotifyListModel &list = *models.spotifyList;

    auth.setSignedIn(true);
    CandidateListModel cards;
    cards.setCandidates({ testCandidate(QStringLiteral("Blue")) });
    cards.setSpotifyList(&list);
    SpotifyListButtonModel button;
    button.setCards(&cards);
    button.setList(&list);
    button.setAuth(&auth);
    button.setRow(0);
    ASSERT_EQ(button.kind(), QStringLiteral("inList"));
    ASSERT_EQ(button.action(), QStringLiteral("confirmRemoval"));

    // Signing out (the account menu's sign-out sets this). The site client then has no session,
    // so the cards' fresh resolve fails as not signed in.
    QSignalSpy changed(&button, &SpotifyListButtonModel::changed);
    api->failOnce.insert(QStringLiteral("spotifyConnected"), std::make_exception_ptr(SiteAPIFailure::notSignedIn()));
    auth.setSignedIn(false);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(button.kind(), QStringLiteral("add"));
    EXPECT_EQ(button.label(), QStringLiteral("Add to list"));
    EXPECT_EQ(button.action(), QStringLiteral("startAdd"));
    EXPECT_TRUE(list.states().isEmpty());
    EXPECT_FALSE(list.isConnected());
    EXPECT_TRUE(list.playlists().isEmpty());
    QSignalSpy signIn(&button, &SpotifyListButtonModel::signInRequested);
    button.remove();
    button.addTapped();
    EXPECT_EQ(api->count(QStringLiteral("removeFromAllPlaylists")), 0);
    EXPECT_EQ(signIn.count(), 1);

    // Signing in to an account whose list lacks the song: the card asks again by itself.
    const qsizetype asked = api->count(QStringLiteral("spotifyConnected"));
    api->library.clear();
    auth.setSignedIn(true);
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), asked + 1);
    EXPECT_EQ(list.stateOf(testSong(QStringLiteral("Blue"))), ListState::notInList());
    EXPECT_EQ(button.kind(), QStringLiteral("add"));

    // The screens set the signed-in state again whenever they read the store: that is no new
    // account, and what is known stays.
    api->library = { track("t1", "Blue", { QStringLiteral("Set") }) };
    auth.setSignedIn(true);
    EXPECT_EQ(api->count(QStringLiteral("spotifyConnected")), asked + 1);
    EXPECT_EQ(list.stateOf(testSong(QStringLiteral("Blue"))), ListState::notInList());
}

} // namespace
