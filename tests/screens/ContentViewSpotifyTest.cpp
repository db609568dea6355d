// The Spotify device as the window plugs it in: its page is made once the library reports
// Spotify connected, not before.
#include "ContentView.h"

#include "AccountSite.h"
#include "AuthModel.h"
#include "AuthService.h"
#include "LibraryModel.h"
#include "LocalSpotifyPlayer.h"
#include "WebPlaybackControl.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

class CountingDevice : public LocalSpotifyPlayer, public WebPlaybackControl {
    Q_OBJECT
public:
    int starts = 0;
    int sessionReads = 0;

    void start() override { ++starts; }
    void refreshSession() override { ++sessionReads; }
    QCoro::Task<std::optional<QString>> readyDeviceID() override { co_return std::nullopt; }
    QCoro::Task<std::optional<SpotifyRemoteState>> state() override { co_return std::nullopt; }
    QCoro::Task<bool> setPlaying(bool) override { co_return false; }
    QCoro::Task<bool> seek(int) override { co_return false; }
};

QJsonObject seedWithSpotify(bool connected)
{
    QJsonObject seed = AccountSite::baseSeed();
    QJsonArray users = seed.value(QStringLiteral("users")).toArray();
    QJsonObject first = users[0].toObject();
    first.insert(QStringLiteral("spotifyConnected"), connected);
    users[0] = first;
    seed.insert(QStringLiteral("users"), users);
    return seed;
}

TEST(ContentViewSpotify, TheDeviceStartsOnlyOnceSpotifyIsConnected)
{
    for (const bool connected : { false, true }) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        ASSERT_TRUE(AccountSite::reseed(seedWithSpotify(connected)));
        ContentView::Models models;
        models.library = new LibraryModel(AccountSite::api());
        auto *device = new CountingDevice;
        models.spotifyDevice = device;
        ContentView view(models);
        EXPECT_EQ(device->starts, 0);
        AccountSite::run(models.library->reload());
        EXPECT_EQ(device->starts, connected ? 1 : 0);
        EXPECT_EQ(models.library->spotifyConnected(), std::optional<bool>(connected));
    }
}

// The page keeps the session as a cookie of its own: every sign-in and sign-out must reach it, or
// a page loaded signed out would never get a token, and one signed out would keep the session.
TEST(ContentViewSpotify, SigningInAndOutReachesTheDevice)
{
    ContentView::Models models;
    models.auth = new AuthModel(AuthService(AccountSite::network()), nullptr);
    auto *device = new CountingDevice;
    models.spotifyDevice = device;
    ContentView view(models);
    EXPECT_EQ(device->sessionReads, 0);
    models.auth->setSignedIn(true);
    EXPECT_EQ(device->sessionReads, 1);
    models.auth->setSignedIn(false);
    EXPECT_EQ(device->sessionReads, 2);
}

} // namespace

#include "ContentViewSpotifyTest.moc"
