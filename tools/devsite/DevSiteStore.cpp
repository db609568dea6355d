#include "DevSiteStore.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <cmath>
#include <initializer_list>

namespace {

QString randomCode(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A JSON value as an SQL value: absent and null both become NULL.
QVariant sqlValue(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QVariant();
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble())
        return value.toDouble();
    return QString::fromUtf8(
        QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
}

QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString();
}

// Puts an optional column into a record only when it holds something.
void putOptional(QJsonObject &record, const char *key, const QVariant &value)
{
    if (value.isNull())
        return;
    record.insert(QLatin1String(key), QJsonValue::fromVariant(value));
}

const char *const kSchema[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT, avatar_url TEXT, spotify_connected "
    "INTEGER,"
    " spotify_playlist_id TEXT, last_sync_at TEXT, sync_result TEXT, spotify_missing TEXT)",
    "CREATE TABLE sessions (token TEXT PRIMARY KEY, user_id TEXT)",
    "CREATE TABLE handoffs (code TEXT PRIMARY KEY, user_id TEXT)",
    "CREATE TABLE spotify_states (state TEXT PRIMARY KEY, user_id TEXT)",
    "CREATE TABLE tracks (id TEXT PRIMARY KEY, user_id TEXT, ord INTEGER, title TEXT, artist TEXT,"
    " album TEXT, isrc TEXT, duration_ms INTEGER, artwork_url TEXT, source TEXT, status TEXT,"
    " added_to_playlist_at TEXT, created_at TEXT, spotify_uri TEXT)",
    "CREATE TABLE playlists (id TEXT PRIMARY KEY, user_id TEXT, ord INTEGER, name TEXT, spotify_id "
    "TEXT)",
    "CREATE TABLE playlist_tracks (playlist_id TEXT, track_id TEXT, PRIMARY KEY (playlist_id, "
    "track_id))",
    "CREATE TABLE audio_files (id TEXT PRIMARY KEY, track_id TEXT, filepath TEXT, to_path TEXT, "
    "mtime TEXT)",
    "CREATE TABLE buy_links (id TEXT PRIMARY KEY, track_id TEXT, ord INTEGER, store TEXT, url TEXT,"
    " resolved_url TEXT, resolved_title TEXT, resolved_artist TEXT, resolved_image_url TEXT,"
    " match_score REAL, resolves_to TEXT)",
    "CREATE TABLE detections (user_id TEXT, id TEXT, started_at TEXT, payload TEXT,"
    " PRIMARY KEY (user_id, id))",
    "CREATE TABLE spotify_adds (user_id TEXT, playlist_id TEXT, title TEXT, artist TEXT, isrc "
    "TEXT)",
};

const char *const kTables[] = { "meta", "users", "sessions", "handoffs", "spotify_states", "tracks",
    "playlists", "playlist_tracks", "audio_files", "buy_links", "detections", "spotify_adds" };

} // namespace

// One prepared statement with its values bound in order.
class Statement {
public:
    Statement(const QSqlDatabase &db, const char *sql, std::initializer_list<QVariant> values)
        : m_query(db)
    {
        m_query.prepare(QString::fromLatin1(sql));
        for (const QVariant &value : values)
            m_query.addBindValue(value);
        m_ok = m_query.exec();
        if (!m_ok)
            lastFailure() = m_query.lastError().text();
    }
    // The reason of the latest statement that failed, for messages such as a refused seed.
    static QString &lastFailure()
    {
        static QString text;
        return text;
    }
    bool ok() const { return m_ok; }
    QSqlQuery &query() { return m_query; }
    bool next() { return m_query.next(); }
    QVariant value(int column) const { return m_query.value(column); }
    QString text(int column) const { return m_query.value(column).toString(); }

private:
    QSqlQuery m_query;
    bool m_ok = false;
};

DevSiteStore::DevSiteStore(const QString &path)
    : m_connectionName(
        QStringLiteral("devsite-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(path);
    if (!database.open()) {
        m_lastError = database.lastError().text();
        return;
    }
    QSqlQuery probe(database);
    if (!probe.exec(QStringLiteral("SELECT 1 FROM meta LIMIT 1")) && !createSchema())
        database.close();
}

DevSiteStore::~DevSiteStore()
{
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool DevSiteStore::isOpen() const
{
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool DevSiteStore::createSchema()
{
    QSqlQuery query(db());
    for (const char *sql : kSchema) {
        if (!query.exec(QString::fromLatin1(sql))) {
            m_lastError = query.lastError().text();
            return false;
        }
    }
    return true;
}

QString DevSiteStore::meta(const QString &key) const
{
    Statement row(db(), "SELECT value FROM meta WHERE key = ?", { key });
    return row.next() ? row.text(0) : QString();
}

void DevSiteStore::setMeta(const QString &key, const QString &value)
{
    Statement(db(), "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", { key, value });
}

bool DevSiteStore::loadSeed(const QJsonObject &seed)
{
    QSqlDatabase database = db();
    database.transaction();
    QSqlQuery query(database);
    for (const char *table : kTables)
        query.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));

    const QJsonArray users = seed.value(QLatin1String("users")).toArray();
    const QString firstUser = users.isEmpty()
        ? QString()
        : users.first().toObject().value(QLatin1String("id")).toString();
    auto owner = [&](const QJsonObject &object) {
        const QString user = object.value(QLatin1String("user")).toString();
        return user.isEmpty() ? firstUser : user;
    };

    bool ok = true;
    for (const QJsonValue &user : users)
        ok = ok && seedUser(user.toObject());
    for (const QJsonValue &value : seed.value(QLatin1String("sessions")).toArray()) {
        const QJsonObject session = value.toObject();
        ok = ok
            && Statement(database, "INSERT INTO sessions (token, user_id) VALUES (?, ?)",
                { session.value(QLatin1String("token")).toString(), owner(session) })
                   .ok();
    }
    for (const QJsonValue &value : seed.value(QLatin1String("handoffs")).toArray()) {
        const QJsonObject handoff = value.toObject();
        ok = ok
            && Statement(database, "INSERT INTO handoffs (code, user_id) VALUES (?, ?)",
                { handoff.value(QLatin1String("code")).toString(), owner(handoff) })
                   .ok();
    }
    int order = 0;
    for (const QJsonValue &value : seed.value(QLatin1String("playlists")).toArray()) {
        const QJsonObject playlist = value.toObject();
        ok = ok
            && Statement(database,
                "INSERT INTO playlists (id, user_id, ord, name, spotify_id) VALUES (?, ?, ?, ?, ?)",
                { playlist.value(QLatin1String("id")).toString(), owner(playlist), order++,
                    playlist.value(QLatin1String("name")).toString(),
                    sqlValue(playlist.value(QLatin1String("spotifyId"))) })
                   .ok();
    }
    order = 0;
    for (const QJsonValue &value : seed.value(QLatin1String("tracks")).toArray())
        ok = ok && seedTrack(value.toObject(), firstUser, order++);
    for (const QJsonValue &value : seed.value(QLatin1String("detections")).toArray()) {
        const QJsonObject detection = value.toObject();
        putDetection(owner(detection), detection.value(QLatin1String("id")).toString(),
            detection.value(QLatin1String("startedAt")).toString(),
            detection.value(QLatin1String("payload")).toObject());
    }

    const QJsonObject signIn = seed.value(QLatin1String("signIn")).toObject();
    setMeta(QStringLiteral("signInUser"),
        signIn.contains(QLatin1String("user")) ? signIn.value(QLatin1String("user")).toString()
                                               : firstUser);
    setMeta(QStringLiteral("signInRedirect"), signIn.value(QLatin1String("redirect")).toString());
    setMeta(QStringLiteral("spotifyConnectRedirect"),
        seed.value(QLatin1String("spotifyConnect"))
            .toObject()
            .value(QLatin1String("redirect"))
            .toString());

    if (!ok) {
        m_lastError = Statement::lastFailure();
        database.rollback();
        return false;
    }
    return database.commit();
}

bool DevSiteStore::seedUser(const QJsonObject &user)
{
    return Statement(db(),
        "INSERT INTO users (id, name, avatar_url, spotify_connected, spotify_playlist_id,"
        " last_sync_at, sync_result, spotify_missing) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        { user.value(QLatin1String("id")).toString(), sqlValue(user.value(QLatin1String("name"))),
            sqlValue(user.value(QLatin1String("avatarUrl"))),
            user.value(QLatin1String("spotifyConnected")).toBool() ? 1 : 0,
            sqlValue(user.value(QLatin1String("spotifyPlaylistId"))),
            sqlValue(user.value(QLatin1String("lastSyncAt"))),
            jsonText(user.value(QLatin1String("syncResult"))),
            jsonText(user.value(QLatin1String("spotifyMissing"))) })
        .ok();
}

bool DevSiteStore::seedTrack(const QJsonObject &track, const QString &defaultUser, int order)
{
    const QString id = track.value(QLatin1String("id")).toString();
    const QString user = track.value(QLatin1String("user")).toString();
    bool ok = Statement(db(),
        "INSERT INTO tracks (id, user_id, ord, title, artist, album, isrc, duration_ms,"
        " artwork_url, source, status, added_to_playlist_at, created_at, spotify_uri)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        { id, user.isEmpty() ? defaultUser : user, order,
            track.value(QLatin1String("title")).toString(),
            track.value(QLatin1String("artist")).toString(),
            sqlValue(track.value(QLatin1String("album"))),
            sqlValue(track.value(QLatin1String("isrc"))),
            sqlValue(track.value(QLatin1String("durationMs"))),
            sqlValue(track.value(QLatin1String("artworkUrl"))),
            track.value(QLatin1String("source")).toString(QStringLiteral("MANUAL")),
            track.value(QLatin1String("status")).toString(QStringLiteral("WISHLIST")),
            sqlValue(track.value(QLatin1String("addedToPlaylistAt"))),
            track.value(QLatin1String("createdAt"))
                .toString(QStringLiteral("2024-01-01T00:00:00.000Z")),
            sqlValue(track.value(QLatin1String("spotifyUri"))) })
                  .ok();
    for (const QJsonValue &playlist : track.value(QLatin1String("playlists")).toArray())
        ok = ok
            && Statement(db(), "INSERT INTO playlist_tracks (playlist_id, track_id) VALUES (?, ?)",
                { playlist.toString(), id })
                   .ok();
    for (const QJsonValue &value : track.value(QLatin1String("audioFiles")).toArray()) {
        const QJsonObject file = value.toObject();
        ok = ok
            && Statement(db(),
                "INSERT INTO audio_files (id, track_id, filepath, to_path, mtime) VALUES (?, ?, ?, "
                "?, ?)",
                { file.value(QLatin1String("id")).toString(randomCode(8)), id,
                    file.value(QLatin1String("filepath")).toString(),
                    sqlValue(file.value(QLatin1String("toPath"))),
                    sqlValue(file.value(QLatin1String("mtime"))) })
                   .ok();
    }
    int linkOrder = 0;
    for (const QJsonValue &value : track.value(QLatin1String("buyLinks")).toArray()) {
        const QJsonObject link = value.toObject();
        ok = ok
            && Statement(db(),
                "INSERT INTO buy_links (id, track_id, ord, store, url, resolved_url, "
                "resolved_title,"
                " resolved_artist, resolved_image_url, match_score, resolves_to)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                { link.value(QLatin1String("id")).toString(), id, linkOrder++,
                    link.value(QLatin1String("store")).toString(),
                    link.value(QLatin1String("url")).toString(),
                    sqlValue(link.value(QLatin1String("resolvedUrl"))),
                    sqlValue(link.value(QLatin1String("resolvedTitle"))),
                    sqlValue(link.value(QLatin1String("resolvedArtist"))),
                    sqlValue(link.value(QLatin1String("resolvedImageUrl"))),
                    sqlValue(link.value(QLatin1String("matchScore"))),
                    jsonText(link.value(QLatin1String("resolvesTo"))) })
                   .ok();
    }
    return ok;
}

std::optional<QString> DevSiteStore::userForToken(const QString &token)
{
    Statement row(db(),
        "SELECT s.user_id FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token = ?",
        { token });
    if (!row.next())
        return std::nullopt;
    return row.text(0);
}

std::optional<QString> DevSiteStore::exchangeHandoff(const QString &code)
{
    Statement row(db(), "SELECT user_id FROM handoffs WHERE code = ?", { code });
    if (!row.next())
        return std::nullopt;
    const QString user = row.text(0);
    Statement(db(), "DELETE FROM handoffs WHERE code = ?", { code });
    const QString token = randomCode(24);
    Statement(db(), "INSERT INTO sessions (token, user_id) VALUES (?, ?)", { token, user });
    return token;
}

QString DevSiteStore::createHandoff(const QString &userID)
{
    const QString code = randomCode(12);
    Statement(db(), "INSERT INTO handoffs (code, user_id) VALUES (?, ?)", { code, userID });
    return code;
}

QString DevSiteStore::signInUser() const
{
    return meta(QStringLiteral("signInUser"));
}
QString DevSiteStore::signInRedirect() const
{
    return meta(QStringLiteral("signInRedirect"));
}
QString DevSiteStore::spotifyConnectRedirect() const
{
    return meta(QStringLiteral("spotifyConnectRedirect"));
}

QString DevSiteStore::createSpotifyState(const QString &userID)
{
    const QString state = randomCode(12);
    Statement(db(), "INSERT INTO spotify_states (state, user_id) VALUES (?, ?)", { state, userID });
    return state;
}

std::optional<QString> DevSiteStore::takeSpotifyState(const QString &state)
{
    Statement row(db(), "SELECT user_id FROM spotify_states WHERE state = ?", { state });
    if (!row.next())
        return std::nullopt;
    const QString user = row.text(0);
    Statement(db(), "DELETE FROM spotify_states WHERE state = ?", { state });
    return user;
}

QJsonObject DevSiteStore::profile(const QString &userID)
{
    Statement row(db(), "SELECT id, name, avatar_url FROM users WHERE id = ?", { userID });
    QJsonObject record;
    if (row.next()) {
        record.insert(QLatin1String("id"), row.text(0));
        putOptional(record, "name", row.value(1));
        putOptional(record, "avatarUrl", row.value(2));
    }
    return record;
}

void DevSiteStore::deleteUser(const QString &userID)
{
    QSqlDatabase database = db();
    database.transaction();
    Statement(database,
        "DELETE FROM playlist_tracks WHERE track_id IN (SELECT id FROM tracks WHERE user_id = ?)",
        { userID });
    Statement(database,
        "DELETE FROM audio_files WHERE track_id IN (SELECT id FROM tracks WHERE user_id = ?)",
        { userID });
    Statement(database,
        "DELETE FROM buy_links WHERE track_id IN (SELECT id FROM tracks WHERE user_id = ?)",
        { userID });
    for (const char *sql : { "DELETE FROM tracks WHERE user_id = ?",
             "DELETE FROM playlists WHERE user_id = ?", "DELETE FROM sessions WHERE user_id = ?",
             "DELETE FROM handoffs WHERE user_id = ?", "DELETE FROM detections WHERE user_id = ?",
             "DELETE FROM spotify_adds WHERE user_id = ?",
             "DELETE FROM spotify_states WHERE user_id = ?", "DELETE FROM users WHERE id = ?" })
        Statement(database, sql, { userID });
    database.commit();
}

bool DevSiteStore::spotifyConnected(const QString &userID)
{
    Statement row(db(), "SELECT spotify_connected FROM users WHERE id = ?", { userID });
    return row.next() && row.value(0).toInt() != 0;
}

void DevSiteStore::setSpotifyConnected(const QString &userID, bool connected)
{
    Statement(
        db(), "UPDATE users SET spotify_connected = ? WHERE id = ?", { connected ? 1 : 0, userID });
}

QJsonObject DevSiteStore::settings(const QString &userID)
{
    Statement row(db(), "SELECT spotify_playlist_id FROM users WHERE id = ?", { userID });
    QJsonObject record;
    if (row.next())
        putOptional(record, "spotifyPlaylistId", row.value(0));
    return record;
}

QJsonObject DevSiteStore::sync(const QString &userID)
{
    Statement row(db(), "SELECT sync_result FROM users WHERE id = ?", { userID });
    QJsonObject result;
    if (row.next())
        result = QJsonDocument::fromJson(row.text(0).toUtf8()).object();
    if (result.isEmpty()) {
        Statement tracks(db(), "SELECT COUNT(*) FROM tracks WHERE user_id = ?", { userID });
        Statement lists(db(), "SELECT COUNT(*) FROM playlists WHERE user_id = ?", { userID });
        tracks.next();
        lists.next();
        result = { { QLatin1String("added"), 0 }, { QLatin1String("updated"), 0 },
            { QLatin1String("removed"), 0 }, { QLatin1String("total"), tracks.value(0).toInt() },
            { QLatin1String("playlists"), lists.value(0).toInt() } };
    }
    Statement(db(), "UPDATE users SET last_sync_at = ? WHERE id = ?", { nowText(), userID });
    return result;
}

bool DevSiteStore::spotifyHasTrack(const QString &userID, const QString &title)
{
    Statement row(db(), "SELECT spotify_missing FROM users WHERE id = ?", { userID });
    if (!row.next())
        return true;
    const QJsonArray missing = QJsonDocument::fromJson(row.text(0).toUtf8()).array();
    return !missing.contains(QJsonValue(title));
}

void DevSiteStore::addToSpotifyPlaylist(const QString &userID, const QJsonObject &entry)
{
    Statement(db(),
        "INSERT INTO spotify_adds (user_id, playlist_id, title, artist, isrc) VALUES (?, ?, ?, ?, "
        "?)",
        { userID, entry.value(QLatin1String("playlistId")).toString(),
            entry.value(QLatin1String("title")).toString(),
            entry.value(QLatin1String("artist")).toString(),
            sqlValue(entry.value(QLatin1String("isrc"))) });
}

QJsonArray DevSiteStore::playlists(const QString &userID)
{
    Statement rows(db(),
        "SELECT p.id, p.name, p.spotify_id,"
        " (SELECT COUNT(*) FROM playlist_tracks pt WHERE pt.playlist_id = p.id)"
        " FROM playlists p WHERE p.user_id = ? ORDER BY p.ord",
        { userID });
    QJsonArray list;
    while (rows.next()) {
        QJsonObject record { { QLatin1String("id"), rows.text(0) },
            { QLatin1String("name"), rows.text(1) },
            { QLatin1String("trackCount"), rows.value(3).toInt() } };
        putOptional(record, "spotifyId", rows.value(2));
        list.append(record);
    }
    return list;
}

static const char kTrackColumns[]
    = "SELECT t.id, t.title, t.artist, t.album, t.isrc, t.duration_ms, t.artwork_url, t.source, "
      "t.status,"
      " (SELECT COUNT(*) FROM audio_files f WHERE f.track_id = t.id),"
      " t.added_to_playlist_at, t.created_at, t.spotify_uri FROM tracks t ";

QJsonObject DevSiteStore::trackRecord(const QSqlQuery &row)
{
    const QString id = row.value(0).toString();
    QJsonObject record { { QLatin1String("id"), id },
        { QLatin1String("title"), row.value(1).toString() },
        { QLatin1String("artist"), row.value(2).toString() },
        { QLatin1String("source"), row.value(7).toString() },
        { QLatin1String("status"), row.value(8).toString() },
        { QLatin1String("audioFileCount"), row.value(9).toInt() },
        { QLatin1String("createdAt"), row.value(11).toString() } };
    putOptional(record, "album", row.value(3));
    putOptional(record, "isrc", row.value(4));
    if (!row.value(5).isNull())
        record.insert(QLatin1String("durationMs"), row.value(5).toLongLong());
    putOptional(record, "artworkUrl", row.value(6));
    putOptional(record, "addedToPlaylistAt", row.value(10));
    putOptional(record, "spotifyUri", row.value(12));
    Statement names(db(),
        "SELECT p.name FROM playlists p JOIN playlist_tracks pt ON pt.playlist_id = p.id"
        " WHERE pt.track_id = ? ORDER BY p.ord",
        { id });
    QJsonArray playlistNames;
    while (names.next())
        playlistNames.append(names.text(0));
    record.insert(QLatin1String("playlistNames"), playlistNames);
    return record;
}

QJsonArray DevSiteStore::tracks(const QString &userID, const std::optional<QString> &playlistID,
    const std::optional<QString> &status, const QString &search)
{
    const QString sql = QLatin1String(kTrackColumns)
        + QStringLiteral("WHERE t.user_id = ? AND (? IS NULL OR t.id IN"
                         " (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?))"
                         " AND (? IS NULL OR t.status = ?) ORDER BY t.ord");
    QSqlQuery rows(db());
    rows.prepare(sql);
    const QVariant playlist = playlistID ? QVariant(*playlistID) : QVariant();
    const QVariant state = status ? QVariant(*status) : QVariant();
    for (const QVariant &value : { QVariant(userID), playlist, playlist, state, state })
        rows.addBindValue(value);
    rows.exec();
    QJsonArray list;
    while (rows.next()) {
        QJsonObject record = trackRecord(rows);
        if (!search.isEmpty()) {
            const auto has = [&](const char *key) {
                return record.value(QLatin1String(key))
                    .toString()
                    .contains(search, Qt::CaseInsensitive);
            };
            if (!has("title") && !has("artist") && !has("album"))
                continue;
        }
        list.append(record);
    }
    return list;
}

std::optional<QJsonObject> DevSiteStore::trackDetail(const QString &userID, const QString &trackID)
{
    QSqlQuery row(db());
    row.prepare(QLatin1String(kTrackColumns) + QStringLiteral("WHERE t.user_id = ? AND t.id = ?"));
    row.addBindValue(userID);
    row.addBindValue(trackID);
    if (!row.exec() || !row.next())
        return std::nullopt;
    QJsonObject record = trackRecord(row);
    Statement files(db(),
        "SELECT id, filepath, mtime FROM audio_files WHERE track_id = ? ORDER BY rowid",
        { trackID });
    QJsonArray audioFiles;
    while (files.next()) {
        QJsonObject file { { QLatin1String("id"), files.text(0) },
            { QLatin1String("filepath"), files.text(1) } };
        putOptional(file, "mtime", files.value(2));
        audioFiles.append(file);
    }
    record.insert(QLatin1String("audioFiles"), audioFiles);
    return record;
}

bool DevSiteStore::setTrackStatus(
    const QString &userID, const QString &trackID, const QString &status)
{
    Statement update(db(), "UPDATE tracks SET status = ? WHERE user_id = ? AND id = ?",
        { status, userID, trackID });
    return update.query().numRowsAffected() > 0;
}

std::optional<QJsonArray> DevSiteStore::buyLinks(
    const QString &userID, const QString &trackID, bool resolve)
{
    Statement owner(db(), "SELECT 1 FROM tracks WHERE user_id = ? AND id = ?", { userID, trackID });
    if (!owner.next())
        return std::nullopt;
    if (resolve) {
        // Resolving fills in what the seed said each link resolves to, once.
        Statement pending(db(),
            "SELECT id, resolves_to FROM buy_links WHERE track_id = ? AND resolved_url IS NULL",
            { trackID });
        while (pending.next()) {
            const QJsonObject to = QJsonDocument::fromJson(pending.text(1).toUtf8()).object();
            if (to.isEmpty())
                continue;
            Statement(db(),
                "UPDATE buy_links SET resolved_url = ?, resolved_title = ?, resolved_artist = ?,"
                " resolved_image_url = ?, match_score = ? WHERE id = ?",
                { sqlValue(to.value(QLatin1String("resolvedUrl"))),
                    sqlValue(to.value(QLatin1String("resolvedTitle"))),
                    sqlValue(to.value(QLatin1String("resolvedArtist"))),
                    sqlValue(to.value(QLatin1String("resolvedImageUrl"))),
                    sqlValue(to.value(QLatin1String("matchScore"))), pending.text(0) });
        }
    }
    Statement rows(db(),
        "SELECT id, store, url, resolved_url, resolved_title, resolved_artist, resolved_image_url,"
        " match_score FROM buy_links WHERE track_id = ? ORDER BY ord",
        { trackID });
    QJsonArray list;
    while (rows.next()) {
        QJsonObject link { { QLatin1String("id"), rows.text(0) },
            { QLatin1String("store"), rows.text(1) }, { QLatin1String("url"), rows.text(2) } };
        putOptional(link, "resolvedUrl", rows.value(3));
        putOptional(link, "resolvedTitle", rows.value(4));
        putOptional(link, "resolvedArtist", rows.value(5));
        putOptional(link, "resolvedImageUrl", rows.value(6));
        if (!rows.value(7).isNull())
            link.insert(QLatin1String("matchScore"), rows.value(7).toDouble());
        list.append(link);
    }
    return list;
}

bool DevSiteStore::removeFromAllPlaylists(const QString &userID, const QString &trackID)
{
    Statement owner(db(), "SELECT 1 FROM tracks WHERE user_id = ? AND id = ?", { userID, trackID });
    if (!owner.next())
        return false;
    Statement(db(), "DELETE FROM playlist_tracks WHERE track_id = ?", { trackID });
    return true;
}

QJsonObject DevSiteStore::stats(const QString &userID, const std::optional<QString> &playlistID)
{
    const QVariant playlist = playlistID ? QVariant(*playlistID) : QVariant();
    Statement counts(db(),
        "SELECT COUNT(*), COALESCE(SUM(t.status = 'OWNED'), 0), COALESCE(SUM(t.status = "
        "'WISHLIST'), 0),"
        " COALESCE(SUM((SELECT COUNT(*) FROM audio_files f WHERE f.track_id = t.id)), 0)"
        " FROM tracks t WHERE t.user_id = ? AND (? IS NULL OR t.id IN"
        " (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?))",
        { userID, playlist, playlist });
    counts.next();
    const int total = counts.value(0).toInt();
    const int owned = counts.value(1).toInt();
    QJsonObject record { { QLatin1String("totalTracks"), total },
        { QLatin1String("statusCounts"),
            QJsonObject { { QLatin1String("wishlist"), counts.value(2).toInt() },
                { QLatin1String("owned"), owned } } },
        { QLatin1String("completionPercentage"),
            total == 0 ? 0 : int(std::lround(100.0 * owned / total)) },
        { QLatin1String("totalAudioFiles"), counts.value(3).toInt() } };
    Statement user(db(), "SELECT last_sync_at FROM users WHERE id = ?", { userID });
    if (user.next())
        putOptional(record, "lastSyncAt", user.value(0));
    return record;
}

void DevSiteStore::putDetection(
    const QString &userID, const QString &id, const QString &startedAt, const QJsonObject &payload)
{
    Statement(db(),
        "INSERT OR REPLACE INTO detections (user_id, id, started_at, payload) VALUES (?, ?, ?, ?)",
        { userID, id, startedAt, jsonText(payload) });
}

QJsonArray DevSiteStore::detections(const QString &userID)
{
    Statement rows(db(),
        "SELECT id, started_at, payload FROM detections WHERE user_id = ? ORDER BY started_at DESC",
        { userID });
    QJsonArray list;
    while (rows.next())
        list.append(QJsonObject { { QLatin1String("id"), rows.text(0) },
            { QLatin1String("startedAt"), rows.text(1) },
            { QLatin1String("payload"),
                QJsonDocument::fromJson(rows.text(2).toUtf8()).object() } });
    return list;
}

bool DevSiteStore::deleteDetection(const QString &userID, const QString &id)
{
    Statement remove(db(), "DELETE FROM detections WHERE user_id = ? AND id = ?", { userID, id });
    return remove.query().numRowsAffected() > 0;
}

QJsonArray DevSiteStore::scanImport(const QString &userID, const QJsonArray &files)
{
    // A dropped file matches a track of the library whose title its name contains; the match
    // adds the file to the track and marks it owned.
    const QJsonArray library = tracks(userID, std::nullopt, std::nullopt, QString());
    QJsonArray matched;
    for (const QJsonValue &value : files) {
        const QString filename = value.toObject().value(QLatin1String("filename")).toString();
        const QString stem = filename.section(QLatin1Char('.'), 0, -2);
        for (const QJsonValue &track : library) {
            const QString title = track.toObject().value(QLatin1String("title")).toString();
            if (title.isEmpty() || !stem.contains(title, Qt::CaseInsensitive))
                continue;
            const QString trackID = track.toObject().value(QLatin1String("id")).toString();
            Statement(db(), "INSERT INTO audio_files (id, track_id, filepath) VALUES (?, ?, ?)",
                { randomCode(8), trackID, filename });
            Statement(db(), "UPDATE tracks SET status = 'OWNED' WHERE id = ?", { trackID });
            matched.append(filename);
            break;
        }
    }
    return matched;
}

QJsonArray DevSiteStore::needsOrganize(const QString &userID)
{
    Statement rows(db(),
        "SELECT f.id, f.filepath, f.to_path FROM audio_files f JOIN tracks t ON t.id = f.track_id"
        " WHERE t.user_id = ? AND f.to_path IS NOT NULL AND f.to_path <> f.filepath ORDER BY "
        "f.rowid",
        { userID });
    QJsonArray list;
    while (rows.next())
        list.append(QJsonObject { { QLatin1String("audioFileId"), rows.text(0) },
            { QLatin1String("fromPath"), rows.text(1) },
            { QLatin1String("toPath"), rows.text(2) } });
    return list;
}

QJsonArray DevSiteStore::desiredDates(const QString &userID)
{
    Statement rows(db(),
        "SELECT f.filepath, f.mtime FROM audio_files f JOIN tracks t ON t.id = f.track_id"
        " WHERE t.user_id = ? AND f.mtime IS NOT NULL ORDER BY f.rowid",
        { userID });
    QJsonArray list;
    while (rows.next())
        list.append(QJsonObject { { QLatin1String("filepath"), rows.text(0) },
            { QLatin1String("mtime"), rows.text(1) } });
    return list;
}

bool DevSiteStore::relocate(
    const QString &userID, const QString &audioFileID, const QString &newPath)
{
    Statement update(db(),
        "UPDATE audio_files SET filepath = ? WHERE id = ? AND track_id IN"
        " (SELECT id FROM tracks WHERE user_id = ?)",
        { newPath, audioFileID, userID });
    return update.query().numRowsAffected() > 0;
}
