/*
 * Simulates one playback device per user without a timer: the playhead is worked out from a stored
 * position and a running clock whenever it is needed. start() creates the user's entry in
 * devices(), command() changes it in place and state() reads it, so a start has to come before the
 * other two have anything to act on. Each of them first checks that Spotify is connected.
 */
#include "DevSitePlayerRoutes.h"

#include "DevSiteStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace {

const QString kTrackPrefix = QStringLiteral("spotify:track:");

struct Device {
    QString trackID;
    std::optional<QString> deviceID;
    bool playing = false;
    qint64 durationMs = 0;
    // Where the playhead was when it last started or stopped, and the clock since then.
    qint64 positionMs = 0;
    QElapsedTimer since;

    // Adds the clock's time only while playing. With positionMs 30000 and 5000 ms elapsed the
    // result is 35000, or 32000 if that is the track's length. A durationMs of 0 means the length
    // is unknown, and the position is not capped.
    qint64 progressMs() const
    {
        const qint64 moved = playing && since.isValid() ? since.elapsed() : 0;
        const qint64 position = positionMs + moved;
        return durationMs > 0 ? std::min(position, durationMs) : position;
    }
    // Moves the playhead and restarts the clock together; changing positionMs alone would count
    // the time already elapsed a second time. The position is kept at 0 or above and, when the
    // length is known, at or below it.
    void holdAt(qint64 position)
    {
        positionMs = std::max<qint64>(0, durationMs > 0 ? std::min(position, durationMs) : position);
        since.start();
    }
};

QHash<QString, Device> &devices()
{
    static QHash<QString, Device> byUser;
    return byUser;
}

// An empty body counts as an empty object, so a start without a device needs no body. Malformed
// JSON and JSON that is not an object both give nothing.
std::optional<QJsonObject> bodyObject(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body.isEmpty() ? QByteArray("{}") : body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

SiteReply okay()
{
    return SiteReply::json(200, QJsonDocument(QJsonObject { { QLatin1String("ok"), true } }));
}

SiteReply notConnected()
{
    return SiteReply::error(409, QStringLiteral("Spotify is not connected."));
}

SiteReply start(DevSiteStore &store, const QString &user, const QString &trackID, const QByteArray &body)
{
    if (!store.spotifyConnected(user))
        return notConnected();
    const std::optional<QJsonObject> track = store.trackDetail(user, trackID);
    const QString uri = track ? track->value(QLatin1String("spotifyUri")).toString() : QString();
    // The size test rejects a URI that is only the prefix, which would leave an empty track id.
    if (!uri.startsWith(kTrackPrefix) || uri.size() == kTrackPrefix.size())
        return SiteReply::error(404, QStringLiteral("This track has no Spotify version."));
    const std::optional<QJsonObject> request = bodyObject(body);
    if (!request)
        return SiteReply::error(400, QStringLiteral("The body must be a JSON object."));
    Device device;
    device.trackID = uri.mid(kTrackPrefix.size());
    if (request->value(QLatin1String("deviceId")).isString())
        device.deviceID = request->value(QLatin1String("deviceId")).toString();
    device.durationMs = track->value(QLatin1String("durationMs")).toInteger();
    device.playing = true;
    device.holdAt(0);
    // Replaces any earlier device of this user. It comes after every check, so a refused start
    // leaves the previous playback as it was.
    devices().insert(user, device);
    return okay();
}

SiteReply state(DevSiteStore &store, const QString &user)
{
    if (!store.spotifyConnected(user))
        return notConnected();
    const auto found = devices().constFind(user);
    if (found == devices().constEnd())
        return SiteReply::json(200, QJsonDocument(QJsonObject {}));
    QJsonObject answer { { QLatin1String("track"), QJsonObject { { QLatin1String("id"), found->trackID } } },
        { QLatin1String("isPlaying"), found->playing }, { QLatin1String("progressMs"), found->progressMs() },
        { QLatin1String("durationMs"), found->durationMs } };
    if (found->deviceID)
        answer.insert(QLatin1String("deviceId"), *found->deviceID);
    return SiteReply::json(200, QJsonDocument(answer));
}

SiteReply command(DevSiteStore &store, const QString &user, const QByteArray &body)
{
    if (!store.spotifyConnected(user))
        return notConnected();
    const auto found = devices().find(user);
    if (found == devices().end())
        return SiteReply::error(404, QStringLiteral("No active device."));
    const std::optional<QJsonObject> request = bodyObject(body);
    // A body that cannot be read gives an empty action and ends in the last error below. Past the
    // action tests, request therefore holds an object.
    const QString action = request ? request->value(QLatin1String("action")).toString() : QString();
    Device &device = *found;
    if (action == QLatin1String("play") || action == QLatin1String("pause")) {
        // The position must be taken before the playing flag changes. Pausing after 4 seconds
        // stores 4000; with the flag cleared first, progressMs() would leave those seconds out. On
        // resume, setting the flag first would count the time spent paused.
        device.holdAt(device.progressMs());
        device.playing = action == QLatin1String("play");
        return okay();
    }
    if (action == QLatin1String("seek")) {
        const QJsonValue position = request->value(QLatin1String("positionMs"));
        // toInteger() falls back to 0 for a fraction, so 1500.5 is compared with 0 and refused,
        // while 1500.0 passes. A negative whole number also passes and is raised to 0 by holdAt().
        if (!position.isDouble() || position.toDouble() != double(position.toInteger()))
            return SiteReply::error(400, QStringLiteral("\"positionMs\" (whole number) is required."));
        device.holdAt(position.toInteger());
        return okay();
    }
    return SiteReply::error(400, QStringLiteral("\"action\" must be play, pause or seek."));
}

} // namespace

std::optional<SiteReply> answerPlayerRequest(DevSiteStore &store, const SiteRequest &request)
{
    const QStringList &path = request.segments;
    const bool startPath = path.size() == 4 && path.at(0) == QLatin1String("api")
        && path.at(1) == QLatin1String("tracks") && path.at(3) == QLatin1String("play");
    const bool playerPath = path.size() == 2 && path.at(0) == QLatin1String("api") && path.at(1) == QLatin1String("player");
    // Paths are tested before the sign-in, so a request for another route is passed on instead of
    // being answered with 401.
    if (!startPath && !playerPath)
        return std::nullopt;
    if (!request.userID)
        return SiteReply::error(401, QStringLiteral("Not signed in."));
    const QString &user = *request.userID;
    if (startPath)
        return request.method == QLatin1String("POST") ? start(store, user, path.at(2), request.body)
                                                       : SiteReply::error(405, QStringLiteral("Method not allowed."));
    if (request.method == QLatin1String("GET"))
        return state(store, user);
    if (request.method == QLatin1String("POST"))
        return command(store, user, request.body);
    return SiteReply::error(405, QStringLiteral("Method not allowed."));
}
