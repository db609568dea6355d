#include "DevSiteSpotifyRoutes.h"

#include "DevSiteStore.h"

#include <QJsonObject>

namespace {

// Behaves towards the page as the published SDK does: defines window.Spotify.Player, then calls
// window.onSpotifyWebPlaybackSDKReady. The player asks its token callback on connect(); with a
// token it reports "ready" with a device identifier, without one "authentication_error".
// The script's own query tells it how to behave, so each test loads the player it needs:
//   ready=never            never becomes ready (a device that does not register)
//   offlineAfterMs=N       reports "not_ready" N ms after "ready"
//   track=ID               has a current track (else getCurrentState() gives null), with
//   positionMs, durationMs, paused=1
//   frame=URL              embeds that page in a frame and waits for it (at most 2 s) before
//                          connecting; may be given several times
//   drm=1                  first asks the browser for Widevine, as the published SDK needs it, and
//                          without it reports "initialization_error" and never connects
// and, once ready, does what a hostile script in the page might try, reporting the outcome as a
// "playback_error" where there is one:
//   navigate=URL           moves the page to URL
//   popup=URL              opens a window on URL
//   microphone=1           asks for the microphone
const char kFakeSDK[] = R"JS((function () {
  const params = new URL(document.currentScript.src).searchParams;
  class Player {
    constructor(options) {
      this._options = options;
      this._listeners = {};
      this._state = null;
      const track = params.get('track');
      if (track) {
        this._state = {
          paused: params.get('paused') === '1',
          position: Number(params.get('positionMs') || 0),
          duration: Number(params.get('durationMs') || 0),
          track_window: { current_track: { id: track } }
        };
      }
    }
    addListener(name, callback) {
      (this._listeners[name] = this._listeners[name] || []).push(callback);
      return true;
    }
    _emit(name, value) {
      (this._listeners[name] || []).forEach(callback => callback(value));
    }
    connect() {
      return new Promise(resolve => {
        const go = () => this._options.getOAuthToken(token => {
          if (typeof token !== 'string' || token === '') {
            this._emit('authentication_error', { message: 'Invalid token' });
            resolve(false);
            return;
          }
          resolve(true);
          if (params.get('ready') === 'never')
            return;
          const device = 'devsite-device-1';
          this._emit('ready', { device_id: device });
          const offline = params.get('offlineAfterMs');
          if (offline !== null)
            setTimeout(() => this._emit('not_ready', { device_id: device }), Number(offline));
          this._probe();
        });
        // A frame the page refuses to load never reports loading, hence the bound.
        const framed = params.getAll('frame').map(src => new Promise(loaded => {
          const element = document.createElement('iframe');
          element.onload = loaded;
          setTimeout(loaded, 2000);
          element.src = src;
          document.body.appendChild(element);
        }));
        const protectedPlayback = params.get('drm') !== '1' ? Promise.resolve()
          : navigator.requestMediaKeySystemAccess('com.widevine.alpha', [{
              initDataTypes: ['cenc'],
              audioCapabilities: [{ contentType: 'audio/mp4; codecs="mp4a.40.2"' }]
            }]);
        protectedPlayback.then(() => Promise.all(framed).then(go), e => {
          this._emit('initialization_error', { message: 'Failed to initialize player: ' + e.name });
          resolve(false);
        });
      });
    }
    _probe() {
      if (params.get('microphone') === '1') {
        navigator.mediaDevices.getUserMedia({ audio: true }).then(
          () => this._emit('playback_error', { message: 'microphone granted' }),
          e => this._emit('playback_error', { message: 'microphone refused: ' + e.name }));
      }
      const popup = params.get('popup');
      if (popup)
        this._emit('playback_error', { message: 'window: ' + (window.open(popup) ? 'opened' : 'none') });
      const away = params.get('navigate');
      if (away)
        location.href = away;
    }
    disconnect() { }
    getCurrentState() {
      return Promise.resolve(this._state ? JSON.parse(JSON.stringify(this._state)) : null);
    }
    pause() {
      if (this._state) this._state.paused = true;
      return Promise.resolve();
    }
    resume() {
      if (this._state) this._state.paused = false;
      return Promise.resolve();
    }
    seek(positionMs) {
      if (this._state) this._state.position = positionMs;
      return Promise.resolve();
    }
  }
  window.Spotify = { Player: Player };
  if (typeof window.onSpotifyWebPlaybackSDKReady === 'function')
    window.onSpotifyWebPlaybackSDKReady();
})();
)JS";

} // namespace

std::optional<SiteReply> answerSpotifyPlaybackRequest(DevSiteStore &store, const SiteRequest &request)
{
    const QStringList &path = request.segments;
    if (path == QStringList { QStringLiteral("devsite"), QStringLiteral("spotify-player.js") }) {
        if (request.method != QLatin1String("GET"))
            return SiteReply::error(405, QStringLiteral("Method not allowed."));
        return SiteReply { 200, QByteArray(kFakeSDK), "text/javascript", {} };
    }
    if (path
        == QStringList { QStringLiteral("api"), QStringLiteral("auth"), QStringLiteral("spotify"),
            QStringLiteral("token") }) {
        if (request.method != QLatin1String("GET"))
            return SiteReply::error(405, QStringLiteral("Method not allowed."));
        if (!request.userID)
            return SiteReply::error(401, QStringLiteral("Not signed in."));
        if (!store.spotifyConnected(*request.userID))
            return SiteReply::error(401, QStringLiteral("Spotify is not connected."));
        return SiteReply::json(200,
            QJsonDocument(QJsonObject { { QLatin1String("accessToken"),
                QStringLiteral("devsite-access-") + *request.userID } }));
    }
    return std::nullopt;
}
