/*
 * Answers the library's questions straight from the database and shapes the rows into JSON
 * records; nothing is cached between calls. Most methods take the user's id and keep to that
 * user's rows, either in the query itself or by first checking that the track is the user's. The
 * lists and the single record of a track share one column list and one function that reads it by
 * position. Lookups of one thing report a missing row and another user's row alike, as no value or
 * false.
 */
#include "DevSiteSql.h"
#include "DevSiteStore.h"

#include <QJsonDocument>
#include <cmath>

// The library side of the store: playlists, tracks, buy links, statistics, detections and files.

using namespace DevSiteSql;

// The count comes from a subquery, so a playlist without tracks is still listed, with 0.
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

// trackRecord() reads these columns by number, from id at 0 to spotify_uri at 12, so a change of
// order here needs the same change there. The text ends after the table's alias, and the callers
// append their own WHERE.
static const char kTrackColumns[]
    = "SELECT t.id, t.title, t.artist, t.album, t.isrc, t.duration_ms, t.artwork_url, t.source, "
      "t.status,"
      " (SELECT COUNT(*) FROM audio_files f WHERE f.track_id = t.id),"
      " t.added_to_playlist_at, t.created_at, t.spotify_uri FROM tracks t ";

// The row must come from a query that starts with kTrackColumns and stand on a valid record. The
// playlist names are fetched by a statement of their own, so the caller's position in its rows
// does not move; the price is one more query per track.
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
    // A track of unknown length has no durationMs at all, which keeps it apart from a length of 0.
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
    // Each optional filter binds its value twice: the first turns the condition off when it is
    // null, the second does the comparison. Without a playlist the first test is true and every
    // track of the user passes.
    const QString sql = QLatin1String(kTrackColumns)
        + QStringLiteral("WHERE t.user_id = ? AND (? IS NULL OR t.id IN"
                         " (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?))"
                         " AND (? IS NULL OR t.status = ?) ORDER BY t.ord");
    QSqlQuery rows(db());
    rows.prepare(sql);
    const QVariant playlist = playlistID ? QVariant(*playlistID) : QVariant();
    const QVariant state = status ? QVariant(*status) : QVariant();
    // The order has to follow the question marks in the text: user, playlist twice, status twice.
    for (const QVariant &value : { QVariant(userID), playlist, playlist, state, state })
        rows.addBindValue(value);
    rows.exec();
    QJsonArray list;
    while (rows.next()) {
        // Title, artist and album are columns 1 to 3; a track that does not match is skipped
        // before its playlists and files are looked up.
        if (!search.isEmpty()) {
            // The search text is looked for literally, so % and _ have no special meaning, and one
            // matching field is enough.
            const auto has = [&](int column) {
                return rows.value(column).toString().contains(search, Qt::CaseInsensitive);
            };
            if (!has(1) && !has(2) && !has(3))
                continue;
        }
        list.append(trackRecord(rows));
    }
    return list;
}

std::optional<QJsonObject> DevSiteStore::trackDetail(const QString &userID, const QString &trackID)
{
    QSqlQuery row(db());
    row.prepare(QLatin1String(kTrackColumns) + QStringLiteral("WHERE t.user_id = ? AND t.id = ?"));
    row.addBindValue(userID);
    row.addBindValue(trackID);
    // The user is part of the condition, so a track of another user looks the same as one that
    // does not exist.
    if (!row.exec() || !row.next())
        return std::nullopt;
    QJsonObject record = trackRecord(row);
    // Ordered by rowid because the rows carry no order of their own in this query.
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

// The status is stored as given, without a check against known values. Setting the status a track
// already has still counts as a change of one row, so false means that the user has no such track.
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
    // The later queries look at the track's id alone, so this check is what keeps one user from
    // reading or resolving another's links.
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
            // A link whose seed names no target, or holds text that is not a JSON object, stays
            // unresolved and is looked at again next time.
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
    // Read after the updates, so a call that resolves already returns what it has just filled in.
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
        // Left out when there is no score, so that a missing score does not read as 0.
        if (!rows.value(7).isNull())
            link.insert(QLatin1String("matchScore"), rows.value(7).toDouble());
        list.append(link);
    }
    return list;
}

bool DevSiteStore::removeFromAllPlaylists(const QString &userID, const QString &trackID)
{
    // The deletion below goes by the track's id alone, so ownership has to be settled first. The
    // result tells whether the track is the user's, not whether it was in a playlist: one that was
    // in none also gives true. The track itself, its status and its files stay.
    Statement owner(db(), "SELECT 1 FROM tracks WHERE user_id = ? AND id = ?", { userID, trackID });
    if (!owner.next())
        return false;
    Statement(db(), "DELETE FROM playlist_tracks WHERE track_id = ?", { trackID });
    return true;
}

// With a playlist the numbers cover its tracks only; without one, the whole library of the user.
// Tracks with a status other than the two counted here add to the total alone.
QJsonObject DevSiteStore::stats(const QString &userID, const std::optional<QString> &playlistID)
{
    const QVariant playlist = playlistID ? QVariant(*playlistID) : QVariant();
    // A comparison is 1 or 0 in SQLite, so its sum counts the matching tracks. Over no rows a sum
    // is null, which COALESCE turns into 0.
    Statement counts(db(),
        "SELECT COUNT(*), COALESCE(SUM(t.status = 'OWNED'), 0), COALESCE(SUM(t.status = "
        "'WISHLIST'), 0),"
        " COALESCE(SUM((SELECT COUNT(*) FROM audio_files f WHERE f.track_id = t.id)), 0)"
        " FROM tracks t WHERE t.user_id = ? AND (? IS NULL OR t.id IN"
        " (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?))",
        { userID, playlist, playlist });
    // A query of aggregates without grouping gives one row even for an empty library.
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

// Storing again under a key the table holds as unique replaces the old row, start time and payload
// included. The payload is kept as text, which detections() parses back.
void DevSiteStore::putDetection(
    const QString &userID, const QString &id, const QString &startedAt, const QJsonObject &payload)
{
    Statement(db(),
        "INSERT OR REPLACE INTO detections (user_id, id, started_at, payload) VALUES (?, ?, ?, ?)",
        { userID, id, startedAt, jsonText(payload) });
}

QJsonArray DevSiteStore::detections(const QString &userID)
{
    // The order is that of the stored start times, so it is newest first as long as they are
    // written in one format that sorts by time.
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

// False when the user has no detection of that id, so deleting the same one twice gives true, then
// false.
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
        // Drops what follows the last dot: "M83 - Midnight City.flac" is searched as "M83 -
        // Midnight City".
        const QString stem = filename.section(QLatin1Char('.'), 0, -2);
        for (const QJsonValue &track : library) {
            const QString title = track.toObject().value(QLatin1String("title")).toString();
            // Every name contains the empty string, so a track without a title would otherwise
            // take each file that reaches it.
            if (title.isEmpty() || !stem.contains(title, Qt::CaseInsensitive))
                continue;
            const QString trackID = track.toObject().value(QLatin1String("id")).toString();
            // Each match adds a new row under a fresh id, so two files that fit one track both end
            // up on it.
            Statement(db(), "INSERT INTO audio_files (id, track_id, filepath) VALUES (?, ?, ?)",
                { randomCode(8), trackID, filename });
            Statement(db(), "UPDATE tracks SET status = 'OWNED' WHERE id = ?", { trackID });
            matched.append(filename);
            // The first fitting track takes the file. With "Love" ahead of "Love Again" in the
            // library, "Love Again.mp3" goes to "Love".
            break;
        }
    }
    return matched;
}

// Lists files whose wanted path is set and differs from the present one. Once relocate() has
// stored the wanted path as the file's path, the file drops out of this list.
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

// Files without a stored time are left out, so each entry has a date to apply.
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
    // The file is tied to a user only through its track, hence the subquery. The path is stored as
    // given, and only the record changes; nothing is moved on disk here.
    Statement update(db(),
        "UPDATE audio_files SET filepath = ? WHERE id = ? AND track_id IN"
        " (SELECT id FROM tracks WHERE user_id = ?)",
        { newPath, audioFileID, userID });
    return update.query().numRowsAffected() > 0;
}
