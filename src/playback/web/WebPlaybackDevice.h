#pragma once

#include "LocalSpotifyPlayer.h"
#include "SpotifyRemoteState.h"
#include "WebPlaybackControl.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebEngineProfile;
class QWebChannel;
class WebPlaybackBridge;
class WebPlaybackPage;

// Makes this computer a Spotify playback device: a hidden web page loads Spotify's Web Playback
// SDK, creates a player named after the application, gets its access token from the web site and
// reports when Spotify has registered it. The web site then starts tracks on it (its identifier
// travels in the start request) and the application controls it by running short scripts in the
// page: read the state, pause, resume, seek.
//
// The page lives in an off-the-record profile: the session cookie is set in memory only (never on
// disk) and removed on sign-out. Messages from the page count only while its main frame shows the
// web site's origin; the page cannot leave the site, open windows or get permissions.
//
// Without DRM in the web engine (Debian's build has none) Spotify never reports the device ready:
// its SDK reports an initialization error instead, after which readyDeviceID() answers nothing at
// once rather than waiting in vain, and the remote falls back to the web site's player (the user's
// other Spotify devices). When the SDK says nothing, the wait ends empty after its bound.
// Web engine pages are heavy (a few hundred MB with their helper processes), so the page is made
// only by start(), when Spotify is connected. GUI thread only.
class WebPlaybackDevice : public LocalSpotifyPlayer, public WebPlaybackControl {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;

    struct Options {
        // The web site the page belongs to (its base address).
        QUrl site;
        // Where the SDK's script is loaded from.
        QUrl sdk;
        // The stored session token.
        TokenSource sessionToken;
        // The wait of readyDeviceID(), its checks, and the back-off after a wait that failed.
        std::chrono::milliseconds readinessWait { 20000 };
        std::chrono::milliseconds readinessCheck { 250 };
        std::chrono::milliseconds backOff { 60000 };
        // How long a script in the page may take before it counts as no answer.
        std::chrono::milliseconds scriptTimeout { 5000 };
        Clock clock = &std::chrono::steady_clock::now;

        // The application's settings: the web site's base address, the SDK address setting and
        // the token in the keyring.
        static Options standard();
    };

    // Spotify's published address of the SDK, unless the environment's MURVANE_SPOTIFY_SDK_URL
    // names another acceptable one (https, or http on a loopback host).
    static QUrl sdkURL();
    static constexpr const char *kSpotifySDK = "https://sdk.scdn.co/spotify-player.js";

    explicit WebPlaybackDevice(Options options = Options::standard(), QObject *parent = nullptr);
    ~WebPlaybackDevice() override;

    // Creates the page and loads it, once; later calls do nothing. Without an acceptable site
    // address, without the web channel client, or as root unless QTWEBENGINE_DISABLE_SANDBOX is
    // set, it logs why and stays not started (the remote then uses the web site's player).
    void start() override;
    bool isStarted() const { return m_page != nullptr; }

    // The user signed in (a token) or out (none). Signing in sets the session cookie; when the
    // page was loaded without that session, it is loaded again once so its player can get a
    // token. Signing out removes the cookie and replaces the page with one without the SDK, so
    // the player, which holds the user's Spotify access, is no longer a device of theirs.
    void sessionChanged(std::optional<QString> token);
    // sessionChanged() with the stored token, read afresh.
    void refreshSession() override;

    // The device identifier Spotify gave the player; absent until ready and after it went offline.
    const std::optional<QString> &deviceID() const { return m_deviceID; }

    // The identifier, waiting a bounded time for it. Nothing at once within the back-off after a
    // wait that failed, and while the loaded page's player reported that it cannot play here.
    QCoro::Task<std::optional<QString>> readyDeviceID() override;
    // Whether the loaded page's player reported an initialization error: the SDK cannot play in
    // this engine (it needs DRM), so the page never becomes a device until it is loaded again.
    bool cannotPlay() const { return m_cannotPlay; }
    QCoro::Task<std::optional<SpotifyRemoteState>> state() override;
    QCoro::Task<bool> setPlaying(bool playing) override;
    QCoro::Task<bool> seek(int toMs) override;

    // For tests and measurements.
    WebPlaybackPage *page() const { return m_page; }
    QWebEngineProfile *profile() const { return m_profile; }

signals:
    void deviceIDChanged();
    // Each time a page (the player page, or the one without the SDK after a sign-out) has finished
    // loading (true) or failed to (false).
    void pageLoaded(bool ok);

private:
    struct PendingCall;

    QCoro::Task<> loadWithSession();
    // Sets or removes the session cookie; false when a later change came while this one waited.
    QCoro::Task<bool> setSessionCookie(std::optional<QString> token);
    void handleMessage(const QJsonValue &body);
    void handleSettled(int callID, bool ok, const QJsonValue &value);
    void setDeviceID(std::optional<QString> id);
    void endPendingCalls();
    // Hands the page text to the page; a new load may succeed where the last one could not play.
    void loadPageText();
    // Runs `body` as an asynchronous function in the page; its value, or nothing on an error, a
    // rejected promise, a page that is not loaded or no answer within the script time-out.
    QCoro::Task<std::optional<QJsonValue>> run(QString body);
    QCoro::Task<bool> ifLoaded(QString statement);

    Options m_options;
    QWebEngineProfile *m_profile = nullptr;
    WebPlaybackPage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    WebPlaybackBridge *m_bridge = nullptr;
    std::optional<QString> m_deviceID;
    std::optional<std::chrono::steady_clock::time_point> m_gaveUpAt;
    // The session whose cookie the profile holds (a digest of its token), and the one the page
    // now loaded was loaded for; none when signed out.
    std::optional<QByteArray> m_session;
    std::optional<QByteArray> m_pageSession;
    // Counts the cookie changes, so that only the latest one acts on the page.
    quint64 m_sessionChange = 0;
    // Whether the page text was handed to the page (after the first cookie step).
    bool m_pageRequested = false;
    // Whether sessionChanged() was called: then it, not the keyring read at start, decides.
    bool m_sessionReported = false;
    bool m_cannotPlay = false;
    QString m_pageText;
    int m_lastCallID = 0;
    QHash<int, std::shared_ptr<PendingCall>> m_calls;
};
