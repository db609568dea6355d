/*
 * Sends each playback command to the local device if there is one, and to the web site over HTTP
 * if the device gives no result. play() differs: it always goes through the site and asks the
 * device only for its identifier. Each site answer has its status checked before anything else is
 * done with it, and parseState() reads the body of a state request.
 */
#include "SiteSpotifyRemote.h"

#include "SpotifyRemoteFailure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A JSON number that is a whole number within int's range; 0 otherwise.
int wholeMilliseconds(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. 1500.0 gives 1500, while 1500.5 and 3000000000 both give 0.
    if (!std::isfinite(number) || std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

} // namespace

SiteSpotifyRemote::SiteSpotifyRemote(SiteAPI api, LocalSpotifyPlayer *local)
    : m_api(std::move(api))
    , m_local(local)
{
}

QCoro::Task<> SiteSpotifyRemote::play(QString trackID)
{
    // Checked before waiting for the device, so an identifier that cannot be a path segment fails
    // at once.
    const QString path = QStringLiteral("/api/tracks/") + SiteAPI::pathSegment(trackID) + QStringLiteral("/play");
    QJsonObject body;
    if (QPointer<LocalSpotifyPlayer> local = m_local) {
        // Without an identifier the body stays an empty object and the start is still sent.
        const std::optional<QString> deviceID = co_await local->readyDeviceID();
        if (deviceID)
            body.insert(QStringLiteral("deviceId"), *deviceID);
    }
    const SiteAPI::Response response = co_await m_api.send(path, QStringLiteral("POST"), compact(body));
    SpotifyRemoteFailure::check(response.status);
}

QCoro::Task<std::optional<SpotifyRemoteState>> SiteSpotifyRemote::state()
{
    if (QPointer<LocalSpotifyPlayer> local = m_local) {
        // An empty answer means the device has no state to give, so the site is asked next. An
        // exception from the device is not caught here and reaches the caller instead.
        std::optional<SpotifyRemoteState> own = co_await local->state();
        if (own)
            co_return own;
    }
    const SiteAPI::Response response = co_await m_api.send(QStringLiteral("/api/player"), QStringLiteral("GET"));
    SpotifyRemoteFailure::check(response.status);
    co_return parseState(response.body);
}

QCoro::Task<> SiteSpotifyRemote::setPlaying(bool playing)
{
    if (QPointer<LocalSpotifyPlayer> local = m_local) {
        // True ends the call here, so a command the device has carried out is not sent to the site
        // as well.
        if (co_await local->setPlaying(playing))
            co_return;
    }
    const QJsonObject body{{QStringLiteral("action"), playing ? QStringLiteral("play") : QStringLiteral("pause")}};
    const SiteAPI::Response response =
        co_await m_api.send(QStringLiteral("/api/player"), QStringLiteral("POST"), compact(body));
    SpotifyRemoteFailure::check(response.status);
}

QCoro::Task<> SiteSpotifyRemote::seek(int toMs)
{
    if (QPointer<LocalSpotifyPlayer> local = m_local) {
        if (co_await local->seek(toMs))
            co_return;
    }
    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("seek")}, {QStringLiteral("positionMs"), toMs}};
    const SiteAPI::Response response =
        co_await m_api.send(QStringLiteral("/api/player"), QStringLiteral("POST"), compact(body));
    SpotifyRemoteFailure::check(response.status);
}

std::optional<SpotifyRemoteState> SiteSpotifyRemote::parseState(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw SiteDecodingError(QStringLiteral("The player state is not JSON: ") + error.errorString());
    // An array at the top level is valid JSON, so it yields no state, whereas an empty or broken
    // body has already thrown above.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    const QJsonValue track = top.value(QStringLiteral("track"));
    if (!track.isObject())
        return std::nullopt;
    SpotifyRemoteState state;
    const QJsonValue playing = top.value(QStringLiteral("isPlaying"));
    state.isPlaying = playing.isBool() && playing.toBool();
    // A mistyped number does not discard the state: {"track": {}, "progressMs": "90"} still gives
    // one, not playing, at position 0 and without an identifier.
    state.progressMs = wholeMilliseconds(top.value(QStringLiteral("progressMs")));
    state.durationMs = wholeMilliseconds(top.value(QStringLiteral("durationMs")));
    const QJsonValue id = track.toObject().value(QStringLiteral("id"));
    if (id.isString())
        state.trackID = id.toString();
    return state;
}
