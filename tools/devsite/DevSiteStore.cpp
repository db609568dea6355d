/*
 * Keeps a small site's users, library, sign-ins and settings in one SQLite database and gives them
 * back as JSON, text or optionals. The constructor opens a uniquely named Qt connection and makes
 * the tables when they are missing; the other methods find that connection again by name, so the
 * object itself holds just the name and an error text. loadSeed() swaps the whole content for one
 * JSON document, turning lists into rows and loose settings into text in the meta table, which the
 * small getters parse back. Sign-in codes and Spotify states are rows that are deleted when they
 * are used.
 */
#include "DevSiteStore.h"

#include "DevSiteSql.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <cmath>
#include <initializer_list>

using namespace DevSiteSql;

namespace {

// Run in this order by createSchema(). The constructor skips the list once meta exists, so a table
// or column added here reaches new database files but not existing ones. No foreign keys are
// declared: a row may point to a user or track that does not exist, and deleteUser() has to clear
// dependent rows itself. sync_result, spotify_missing, payload and resolves_to hold JSON as text.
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

// A track's playlists, files and buy links are looked up per track for every listed track: without
// these a library of thousands of tracks costs seconds per answer, which would hide the
// application's own time in its benchmark.
const char *const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS playlist_tracks_by_track ON playlist_tracks (track_id)",
    "CREATE INDEX IF NOT EXISTS audio_files_by_track ON audio_files (track_id)",
    "CREATE INDEX IF NOT EXISTS buy_links_by_track ON buy_links (track_id)",
    "CREATE INDEX IF NOT EXISTS tracks_by_user ON tracks (user_id, ord)",
};

// The tables loadSeed() empties first. A table added to kSchema belongs here too, or its old rows
// outlive a new seed and may clash with the new primary keys. The names are pasted into SQL text,
// so they must stay fixed literals.
const char *const kTables[] = { "meta", "users", "sessions", "handoffs", "spotify_states", "tracks",
    "playlists", "playlist_tracks", "audio_files", "buy_links", "detections", "spotify_adds" };

} // namespace

// Qt keeps connections in one registry by name, and adding a second with the same name replaces
// the first. The random UUID lets several stores live side by side in a process. Failure throws
// nothing: the caller has to ask isOpen() and then lastError().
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
    // A select that fails is taken to mean a database without tables. An existing but empty meta
    // table passes, because exec() succeeds even with no rows. When the schema cannot be made,
    // closing the database is what makes isOpen() answer false.
    if (!probe.exec(QStringLiteral("SELECT 1 FROM meta LIMIT 1")) && !createSchema()) {
        database.close();
        return;
    }
    // Also on a database file made before the indexes existed.
    for (const char *sql : kIndexes)
        probe.exec(QString::fromLatin1(sql));
}

DevSiteStore::~DevSiteStore()
{
    // The handle is a temporary that is gone at the end of this statement. A named local would
    // still refer to the connection when removeDatabase() runs, and Qt requires that no handle
    // does. Passing false keeps database() from reopening a closed connection.
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool DevSiteStore::isOpen() const
{
    // Passing false asks for the connection as it stands. The default would try to open a closed
    // one, so a failed constructor could no longer be told apart.
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

// Stops at the first statement that fails and keeps its reason in m_lastError for the
// constructor's caller.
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

// A missing key and a stored NULL both give an empty string, so callers cannot tell an unset
// setting from an empty one.
QString DevSiteStore::meta(const QString &key) const
{
    Statement row(db(), "SELECT value FROM meta WHERE key = ?", { key });
    return row.next() ? row.text(0) : QString();
}

void DevSiteStore::setMeta(const QString &key, const QString &value)
{
    // Statement runs its SQL in its constructor, so an unnamed temporary is enough here and in the
    // other writes. The key is the primary key, so REPLACE swaps the old row instead of failing or
    // adding a second.
    Statement(db(), "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", { key, value });
}

QJsonObject DevSiteStore::updates() const
{
    // Unset or unparsable text gives a null document, whose object() is empty, so callers just
    // find their keys absent.
    return QJsonDocument::fromJson(meta(QStringLiteral("updates")).toUtf8()).object();
}

// Wipes and refills the tables in one transaction, so a refused row leaves the earlier content in
// place. After the first refusal `ok` stays false and && skips the remaining checked inserts;
// whatever still runs, such as the settings, is undone by the rollback.
bool DevSiteStore::loadSeed(const QJsonObject &seed)
{
    // The seed helpers call db() themselves and get this same connection by name, so their inserts
    // belong to this transaction.
    QSqlDatabase database = db();
    database.transaction();
    QSqlQuery query(database);
    for (const char *table : kTables)
        query.exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));

    const QJsonArray users = seed.value(QLatin1String("users")).toArray();
    const QString firstUser = users.isEmpty()
        ? QString()
        : users.first().toObject().value(QLatin1String("id")).toString();
    // Entries without a "user" belong to the first user in the seed, so a seed for one user need
    // not repeat the id. The lambda captures by reference and must not outlive this call.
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
    // One counter runs across users, so ord keeps the seed's order but may have gaps for one user:
    // playlists of users A, B, A get 0, 1, 2, and A holds 0 and 2.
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
    // Testing for the key, not for an empty value, matters: a "user" given as an empty string is
    // stored as such, while an absent one falls back to the first user.
    setMeta(QStringLiteral("signInUser"),
        signIn.contains(QLatin1String("user")) ? signIn.value(QLatin1String("user")).toString()
                                               : firstUser);
    // A missing or wrongly typed list becomes an empty array here and is stored as "[]"; "updates"
    // below likewise becomes "{}". Storing them regardless keeps a setting from an earlier seed
    // from lingering.
    setMeta(QStringLiteral("catalogue"),
        QString::fromUtf8(QJsonDocument(seed.value(QLatin1String("catalogue")).toArray()).toJson(QJsonDocument::Compact)));
    setMeta(QStringLiteral("signInRedirect"), signIn.value(QLatin1String("redirect")).toString());
    setMeta(QStringLiteral("spotifyConnectRedirect"),
        seed.value(QLatin1String("spotifyConnect"))
            .toObject()
            .value(QLatin1String("redirect"))
            .toString());
    setMeta(QStringLiteral("updates"),
        QString::fromUtf8(QJsonDocument(seed.value(QLatin1String("updates")).toObject()).toJson(QJsonDocument::Compact)));

    // The failed Statement objects are gone by now, which is why the error text is read from their
    // shared static. The rollback also brings back the rows deleted at the start.
    if (!ok) {
        m_lastError = Statement::lastFailure();
        database.rollback();
        return false;
    }
    return database.commit();
}

// Absent name, avatar, playlist id and sync time become NULL, which profile() and settings() leave
// out of their records. The two JSON columns become empty text instead, which sync() and
// spotifyHasTrack() parse as nothing given. A repeated id breaks the primary key and so refuses
// the whole seed.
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

// Writes the track row, then its playlist links, files and buy links, all under the same id; the
// first failure skips the rest and is returned. `order` becomes ord, and defaultUser steps in when
// the track names no user. The defaults for source, status and creation time also apply when the
// seed's value is not a string.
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
    // Playlist ids are not checked against the playlists table. The pair is the primary key, so
    // naming one playlist twice on a track fails the seed.
    for (const QJsonValue &playlist : track.value(QLatin1String("playlists")).toArray())
        ok = ok
            && Statement(db(), "INSERT INTO playlist_tracks (playlist_id, track_id) VALUES (?, ?)",
                { playlist.toString(), id })
                   .ok();
    // A file without an id gets a random one of 8 bytes, written as 16 hex digits.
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
    // Unlike the track's own ord, this counter starts at 0 for each track.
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
    // The join makes a session count just while its user row exists, so a token whose user is
    // missing is treated as signed out.
    Statement row(db(),
        "SELECT s.user_id FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token = ?",
        { token });
    if (!row.next())
        return std::nullopt;
    return row.text(0);
}

// Trades a code for a session. The code's row is deleted before the token is made, so a second
// call with the same code finds nothing and returns nullopt. The token is 24 random bytes, written
// as 48 hex digits.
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

// Leaves a row for exchangeHandoff() to consume. The user id is stored unchecked, and the 12
// random bytes make a code of 24 hex digits.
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
QJsonArray DevSiteStore::catalogue() const
{
    return QJsonDocument::fromJson(meta(QStringLiteral("catalogue")).toUtf8()).array();
}

QString DevSiteStore::signInRedirect() const
{
    return meta(QStringLiteral("signInRedirect"));
}
QString DevSiteStore::spotifyConnectRedirect() const
{
    return meta(QStringLiteral("spotifyConnectRedirect"));
}

// Ties a random state to the user who starts connecting, so that takeSpotifyState() can later tell
// whose connection it is from the state alone.
QString DevSiteStore::createSpotifyState(const QString &userID)
{
    const QString state = randomCode(12);
    Statement(db(), "INSERT INTO spotify_states (state, user_id) VALUES (?, ?)", { state, userID });
    return state;
}

// Reading also deletes the row, so a state works once; an unknown or already used one gives
// nullopt.
std::optional<QString> DevSiteStore::takeSpotifyState(const QString &state)
{
    Statement row(db(), "SELECT user_id FROM spotify_states WHERE state = ?", { state });
    if (!row.next())
        return std::nullopt;
    const QString user = row.text(0);
    Statement(db(), "DELETE FROM spotify_states WHERE state = ?", { state });
    return user;
}

// An unknown user gives an empty object, not an error, and a NULL name or avatar leaves its key
// out.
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

// The schema has no cascades, so dependent rows are removed by hand, in one transaction. The first
// three deletes find their rows through the user's tracks and must run before the tracks go;
// afterwards the subselect would match nothing and the rows would stay behind.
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

// An unknown user and a NULL column both count as not connected.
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

// Changes no tracks: it returns the seeded result, or makes up one in which nothing changed. A
// user with 3 tracks and 2 playlists and no seeded result gets added, updated and removed 0, total
// 3 and playlists 2. A seeded empty object counts as none. The sync time is stamped in both cases.
QJsonObject DevSiteStore::sync(const QString &userID)
{
    Statement row(db(), "SELECT sync_result FROM users WHERE id = ?", { userID });
    QJsonObject result;
    if (row.next())
        result = QJsonDocument::fromJson(row.text(0).toUtf8()).object();
    if (result.isEmpty()) {
        // COUNT(*) gives one row even when nothing matches, so a user without tracks or playlists
        // gets 0.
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

// The seed lists what is missing, so a title is present unless named there, and an unknown user
// has everything. The match is exact, including case: with ["Blue"] stored, "Blue" gives false and
// "blue" gives true.
bool DevSiteStore::spotifyHasTrack(const QString &userID, const QString &title)
{
    Statement row(db(), "SELECT spotify_missing FROM users WHERE id = ?", { userID });
    if (!row.next())
        return true;
    const QJsonArray missing = QJsonDocument::fromJson(row.text(0).toUtf8()).array();
    return !missing.contains(QJsonValue(title));
}

// spotify_adds has no primary key, so adding the same song twice leaves two rows. An absent isrc
// is stored as NULL.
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
