#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <optional>

// The stand-in site's data, kept in SQLite through Qt SQL. Every method runs one or a few
// statements with bound values; nothing from a request is ever pasted into SQL text.
// Records come back as JSON objects in the form the application reads (keys as the site sends
// them).
class DevSiteStore {
public:
    // Opens (and creates when needed) the database at `path`; ":memory:" keeps it in memory.
    explicit DevSiteStore(const QString &path);
    ~DevSiteStore();
    DevSiteStore(const DevSiteStore &) = delete;
    DevSiteStore &operator=(const DevSiteStore &) = delete;

    bool isOpen() const;
    QString lastError() const { return m_lastError; }

    // Replaces every row with the content of a seed document (format in README.md).
    bool loadSeed(const QJsonObject &seed);

    // Sign-in and sessions.
    std::optional<QString> userForToken(const QString &token);
    std::optional<QString> exchangeHandoff(const QString &code); // one-time: gives a new token
    QString createHandoff(const QString &userID);
    QString signInUser() const;
    QString signInRedirect() const;
    // The seed's "catalogue": the songs the catalogue search service knows.
    QJsonArray catalogue() const;
    QString spotifyConnectRedirect() const;
    QString createSpotifyState(const QString &userID);
    std::optional<QString> takeSpotifyState(const QString &state);

    // The user.
    QJsonObject profile(const QString &userID);
    void deleteUser(const QString &userID);
    bool spotifyConnected(const QString &userID);
    void setSpotifyConnected(const QString &userID, bool connected);
    QJsonObject settings(const QString &userID);
    QJsonObject sync(const QString &userID);
    bool spotifyHasTrack(const QString &userID, const QString &title);
    void addToSpotifyPlaylist(const QString &userID, const QJsonObject &entry);

    // The library.
    QJsonArray playlists(const QString &userID);
    QJsonArray tracks(const QString &userID, const std::optional<QString> &playlistID,
        const std::optional<QString> &status, const QString &search);
    std::optional<QJsonObject> trackDetail(const QString &userID, const QString &trackID);
    bool setTrackStatus(const QString &userID, const QString &trackID, const QString &status);
    std::optional<QJsonArray> buyLinks(const QString &userID, const QString &trackID, bool resolve);
    bool removeFromAllPlaylists(const QString &userID, const QString &trackID);
    QJsonObject stats(const QString &userID, const std::optional<QString> &playlistID);

    // Detections.
    void putDetection(const QString &userID, const QString &id, const QString &startedAt,
        const QJsonObject &payload);
    QJsonArray detections(const QString &userID);
    bool deleteDetection(const QString &userID, const QString &id);

    // Files in the user's music folder.
    QJsonArray scanImport(const QString &userID, const QJsonArray &files);
    QJsonArray needsOrganize(const QString &userID);
    QJsonArray desiredDates(const QString &userID);
    bool relocate(const QString &userID, const QString &audioFileID, const QString &newPath);

    // The seed's "updates" object: the update sources the site serves.
    QJsonObject updates() const;

private:
    bool createSchema();
    bool seedUser(const QJsonObject &user);
    bool seedTrack(const QJsonObject &track, const QString &defaultUser, int order);
    QJsonObject trackRecord(const QSqlQuery &row);
    QSqlDatabase db() const { return QSqlDatabase::database(m_connectionName); }
    QString meta(const QString &key) const;
    void setMeta(const QString &key, const QString &value);

    QString m_connectionName;
    QString m_lastError;
};
