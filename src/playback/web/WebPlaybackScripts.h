#pragma once

#include "SpotifyRemoteState.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <optional>

// The texts the Web Playback device puts into its page, and the reading of what comes back.
namespace WebPlaybackScripts {

// The name the player has in the user's list of Spotify devices.
inline constexpr const char *kPlayerName = "Murvane (Linux)";
inline constexpr double kPlayerVolume = 0.8;
// How the page's error message of the SDK's "initialization_error" event begins.
inline constexpr const char *kInitializationError = "initialization_error: ";
// The object the page's messages go to, as the page names it.
inline constexpr const char *kBridgeName = "murvaneBridge";

// The player page: an inline script that creates the SDK's player, gets its access token from the
// web site ("/api/auth/spotify/token", with the session cookie) and posts what happens through
// window.webkit.messageHandlers.player, followed by the SDK's script element loading `sdkURL`.
QString pageText(const QUrl &sdkURL);

// What the page shows while nobody is signed in after a sign-out: nothing, and no SDK.
QString signedOutPageText();

// Run in the page's main frame before any of its own scripts: Qt's web channel client and the
// small layer that gives the page window.webkit.messageHandlers.player.postMessage(body) and
// window.__murvaneSettle(id, ok, value), both delivered to the bridge object. Empty when the web
// channel client is missing from this Qt installation.
QString shimScript();

// The body of an asynchronous function that reads the player's current state: a JSON text, or
// null without player or current track.
QString stateScript();
// `statement` run only when the player has a current state: resolves to true when it ran.
QString guarded(const QString &statement);
QString playingStatement(bool playing);
QString seekStatement(int ms);

// The expression that starts `body` as an asynchronous function and hands its outcome to
// __murvaneSettle under `callID`. It evaluates to true at once when it could start the call,
// false when the page has no settle function (not loaded, or not our page).
QString startCall(int callID, const QString &body);

// The state from the state script's value: nothing unless it is a JSON text of an object.
std::optional<SpotifyRemoteState> stateFrom(const QJsonValue &value);

// A text from the page as it may go into the log: line breaks as blanks, at most 500 characters.
QString loggable(const QString &text);

} // namespace WebPlaybackScripts
