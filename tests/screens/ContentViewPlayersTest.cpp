// The players as the window plugs them in: a preview that gets a track closes the file in the
// source player, and the Spotify remote plays through the window's own device.
#include "ContentView.h"

#include "AccountSite.h"
#include "AuthModel.h"
#include "AuthService.h"
#include "LocalSpotifyPlayer.h"
#include "MediaEngine.h"
#include "PreviewPlayer.h"
#include "SiteSpotifyRemote.h"
#include "SourcePlayer.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SilentEngine : public MediaEngine
{
    Q_OBJECT
public:
    void load(const QUrl &) override { }
    void play() override { }
    void pause() override { }
    void seek(double) override { }
};

class IdleDevice : public LocalSpotifyPlayer
{
    Q_OBJECT
public:
    QCoro::Task<std::optional<QString>> readyDeviceID() override { co_return std::nullopt; }
    QCoro::Task<std::optional<SpotifyRemoteState>> state() override { co_return std::nullopt; }
    QCoro::Task<bool> setPlaying(bool) override { co_return false; }
    QCoro::Task<bool> seek(int) override { co_return false; }
};

// A Spotify device that plays whatever it is asked to.
class PlayingRemote : public SpotifyRemoteControlling
{
public:
    QCoro::Task<> play(QString) override { co_return; }
    QCoro::Task<std::optional<SpotifyRemoteState>> state() override { co_return std::nullopt; }
    QCoro::Task<> setPlaying(bool) override { co_return; }
    QCoro::Task<> seek(int) override { co_return; }
};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "murvane_screens_tests";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

MediaEngineFactory silent()
{
    return [] { return std::make_unique<SilentEngine>(); };
}

} // namespace

TEST(ContentViewPlayers, APreviewClosesTheFileInTheSourcePlayer)
{
    ensureApplication();
    ContentView::Models models;
    models.preview = new PreviewPlayer(silent(),
        [](MatchInfo) -> QCoro::Task<std::optional<QUrl>> { co_return QUrl(QStringLiteral("https://p.example/a.m4a")); },
        nullptr, PreviewPlayer::PollTiming {});
    models.source = new SourcePlayer(silent());
    ContentView view(models);

    QTemporaryDir folder;
    models.source->load(QUrl::fromLocalFile(folder.filePath(QStringLiteral("dropped.mp3"))),
        QStringLiteral("dropped.mp3"), true, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(models.source->hasPlayer());
    MatchInfo song;
    song.title = QStringLiteral("Song");
    song.artist = QStringLiteral("Artist");
    // The lookup answers at once, so the whole play runs within this call.
    models.preview->play(song);
    EXPECT_TRUE(models.preview->isPlaying());
    EXPECT_FALSE(models.source->hasPlayer());
}

TEST(ContentViewPlayers, TheRemotePlaysThroughTheWindowsDevice)
{
    ensureApplication();
    QNetworkAccessManager network;
    ContentView::Models models;
    models.spotifyRemote = std::make_shared<SiteSpotifyRemote>(SiteAPI(&network));
    auto *device = new IdleDevice;
    models.spotifyDevice = device;
    ContentView view(models);
    EXPECT_EQ(view.spotifyRemote()->local(), device);
}

// The full track on Spotify belongs to the account: a sign-out takes it out of the mini player,
// whose play button could no longer reach it. A preview stays through a sign-out.
TEST(ContentViewPlayers, SigningOutLetsGoOfTheAccountsSpotifyTrack)
{
    ensureApplication();
    ContentView::Models models;
    models.auth = new AuthModel(AuthService(AccountSite::network()), nullptr);
    models.preview = new PreviewPlayer(silent(),
        [](MatchInfo) -> QCoro::Task<std::optional<QUrl>> { co_return QUrl(QStringLiteral("https://p.example/a.m4a")); },
        std::make_shared<PlayingRemote>(), PreviewPlayer::PollTiming {});
    ContentView view(models);
    models.auth->setSignedIn(true);

    MatchInfo song;
    song.title = QStringLiteral("Song");
    song.artist = QStringLiteral("Artist");
    models.preview->playFull(song, QStringLiteral("trk-1"), QStringLiteral("sp-1"));
    ASSERT_TRUE(models.preview->isRemote());
    ASSERT_TRUE(models.preview->hasTrack());
    models.auth->setSignedIn(false);
    EXPECT_FALSE(models.preview->hasTrack()) << "the mini player still shows the signed-out account's track";
    EXPECT_FALSE(models.preview->isRemote());

    models.auth->setSignedIn(true);
    models.preview->play(song);
    ASSERT_TRUE(models.preview->hasTrack());
    ASSERT_FALSE(models.preview->isRemote());
    models.auth->setSignedIn(false);
    EXPECT_TRUE(models.preview->hasTrack()) << "a preview is no account's";
}

#include "ContentViewPlayersTest.moc"
