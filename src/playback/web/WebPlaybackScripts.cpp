/*
 * Builds the HTML and JavaScript that drive the hidden page as text, and turns the page's answers
 * back into C++ values. The page text and the shim are templates whose percent-sign marks are
 * filled in before use. The script pieces nest: a play or seek statement can be wrapped by
 * guarded(), and the function body this gives is what startCall() expects. stateScript() and
 * stateFrom() are a pair, since the JSON keys one writes are the keys the other reads. Nothing
 * here keeps state between calls.
 */
#include "WebPlaybackScripts.h"

#include "SingleLine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <limits>

namespace WebPlaybackScripts {

namespace {

// The inline script of the page. Every message goes through one function; the SDK calls
// onSpotifyWebPlaybackSDKReady once it has loaded.
const char kPageScript[] = R"JS(function mrvPost(m) { window.webkit.messageHandlers.player.postMessage(m); }
window.addEventListener('error', function (e) { mrvPost({ error: 'script: ' + e.message }); });
window.onSpotifyWebPlaybackSDKReady = function () {
  const player = new Spotify.Player({
    name: %NAME%,
    getOAuthToken: function (cb) {
      fetch('/api/auth/spotify/token', { credentials: 'include' })
        .then(function (r) { return r.json(); })
        .then(function (j) { cb(j.accessToken); })
        .catch(function (e) { mrvPost({ error: 'token: ' + e }); });
    },
    volume: %VOLUME%
  });
  ['initialization_error', 'authentication_error', 'account_error', 'playback_error'].forEach(function (n) {
    player.addListener(n, function (e) { mrvPost({ error: n + ': ' + e.message }); });
  });
  window.mrvPlayer = player;
  player.addListener('ready', function (e) { mrvPost({ ready: e.device_id }); });
  player.addListener('not_ready', function () { mrvPost({ notReady: true }); });
  player.connect();
};)JS";

// Gives the page the message handler it posts to, and the settle function of the device's
// scripts. Messages wait for the channel to connect; they keep their order.
const char kShim[] = R"JS(
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport)
    return;
  const bridge = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) { resolve(channel.objects.%BRIDGE%); });
  });
  const player = Object.freeze({
    postMessage: function (body) {
      bridge.then(function (b) { b.post(body === undefined ? null : body); });
    }
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ player: player }) })
  });
  Object.defineProperty(window, '__murvaneSettle', {
    value: function (id, ok, value) {
      bridge.then(function (b) { b.settle(id, ok, value === undefined ? null : value); });
    }
  });
})();
)JS";

// The result carries its own quotation marks, which is why %NAME% stands unquoted in the page
// script.
QString jsString(const QString &text)
{
    // A JSON text is a JavaScript string literal; "<" is escaped so "</script>" cannot end the
    // element it stands in.
    QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact));
    // QJsonDocument takes only an array or object at its top, so the text travels in a one-element
    // array. Compact output is then ["abc"], and cutting the first and last character leaves "abc"
    // with its quotes.
    literal = literal.mid(1, literal.size() - 2);
    // This must follow the serialisation: done earlier, the backslash would itself be escaped and
    // the page would see the six characters instead of "<".
    literal.replace(QLatin1Char('<'), QLatin1String("\\u003c"));
    return literal;
}

} // namespace

QString pageText(const QUrl &sdkURL)
{
    QString script = QString::fromUtf8(kPageScript);
    script.replace(QLatin1String("%NAME%"), jsString(QString::fromUtf8(kPlayerName)));
    // QString::number() writes a decimal point whatever the locale, so 0.8 stays a valid
    // JavaScript number.
    script.replace(QLatin1String("%VOLUME%"), QString::number(kPlayerVolume));
    // The inline script comes before the SDK's element because scripts run in document order: the
    // ready callback has to exist when the SDK looks for it. The address is HTML-escaped since it
    // stands in a quoted attribute.
    return QStringLiteral("<!doctype html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<script>\n")
        + script + QStringLiteral("\n</script>\n<script src=\"")
        + sdkURL.toString(QUrl::FullyEncoded).toHtmlEscaped()
        + QStringLiteral("\"></script>\n</body></html>\n");
}

// With no window.mrvPlayer on this page, the state script yields null and guarded statements yield
// false.
QString signedOutPageText()
{
    return QStringLiteral("<!doctype html>\n<html><head><meta charset=\"utf-8\"></head><body></body></html>\n");
}

QString shimScript()
{
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly))
        return QString();
    QString shim = QString::fromUtf8(kShim);
    shim.replace(QLatin1String("%BRIDGE%"), QString::fromUtf8(kBridgeName));
    // The client goes first: the shim calls the QWebChannel constructor that it defines.
    return QString::fromUtf8(client.readAll()) + shim;
}

QString stateScript()
{
    return QStringLiteral(
        "const s = window.mrvPlayer ? await window.mrvPlayer.getCurrentState() : null;\n"
        "return s ? JSON.stringify({ paused: s.paused, position: s.position, duration: s.duration, "
        "id: s.track_window.current_track.id }) : null;");
}

// The statement is pasted in on the same line, so it needs its own closing semicolon and must not
// end in a line comment. If it throws or its promise rejects, "return true" is not reached and the
// call settles as failed.
QString guarded(const QString &statement)
{
    return QStringLiteral(
               "if (!window.mrvPlayer || !(await window.mrvPlayer.getCurrentState())) return false; ")
        + statement + QStringLiteral(" return true;");
}

QString playingStatement(bool playing)
{
    return QStringLiteral("await window.mrvPlayer.") + QLatin1String(playing ? "resume" : "pause")
        + QStringLiteral("();");
}

QString seekStatement(int ms)
{
    return QStringLiteral("await window.mrvPlayer.seek(") + QString::number(ms)
        + QStringLiteral(");");
}

// A promise cannot be returned through the engine's script result, hence the two steps: the outer
// function answers at once, the outcome follows under the call number. Both handlers sit in one
// then(), so a call settles through one or the other. A syntax error in the body stops the whole
// expression from parsing, and then neither answer comes.
QString startCall(int callID, const QString &body)
{
    const QString id = QString::number(callID);
    return QStringLiteral("(function () {\n"
                          "  if (typeof window.__murvaneSettle !== 'function') return false;\n"
                          "  (async function () {\n")
        + body
        + QStringLiteral("\n  })().then(function (v) { window.__murvaneSettle(") + id
        + QStringLiteral(", true, v); }, function (e) { window.__murvaneSettle(") + id
        + QStringLiteral(", false, String(e)); });\n  return true;\n})()");
}

std::optional<SpotifyRemoteState> stateFrom(const QJsonValue &value)
{
    // The state script's null, meaning no player or no current state, ends here.
    if (!value.isString())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    auto milliseconds = [&](const char *key) {
        const QJsonValue number = object.value(QLatin1String(key));
        if (!number.isDouble() || !std::isfinite(number.toDouble()))
            return 0;
        // Truncated towards zero, and kept within what an int holds.
        const double ms = std::trunc(number.toDouble());
        // Clamped before the cast, because converting a double outside the range of int is
        // undefined. 61234.7 gives 61234, and 1e12 gives the largest int.
        return int(std::clamp(ms, double(std::numeric_limits<int>::min()),
            double(std::numeric_limits<int>::max())));
    };
    SpotifyRemoteState state;
    const QJsonValue paused = object.value(QLatin1String("paused"));
    // A missing or non-boolean "paused" counts as not playing.
    state.isPlaying = paused.isBool() ? !paused.toBool() : false;
    state.progressMs = milliseconds("position");
    state.durationMs = milliseconds("duration");
    const QJsonValue id = object.value(QLatin1String("id"));
    if (id.isString())
        state.trackID = id.toString();
    return state;
}

QString loggable(const QString &text)
{
    return singleLine(text, 500);
}

} // namespace WebPlaybackScripts
