#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The records the product web site returns, with their JSON keys exactly as the site writes them.
// Optional fields may be absent or null in the answer and are left out when written back.
// SiteAPI names them SiteAPI::Profile, SiteAPI::LibraryTrack and so on.
namespace SiteRecords {

// The signed-in user as the site shows them.
struct Profile {
    std::optional<QString> name;
    std::optional<QString> avatarUrl;

    // First letters of the first two words of the name, upper-cased; "?" when there are none.
    QString initials() const;

    friend bool operator==(const Profile &, const Profile &) = default;
};

// One track of the user's library; identified by `id`.
struct LibraryTrack {
    QString id;
    QString title;
    QString artist;
    std::optional<QString> album;
    std::optional<QString> isrc;
    std::optional<qint64> durationMs;
    std::optional<QString> artworkUrl;
    QString source;
    QString status; // "OWNED" or "WISHLIST"; may be changed in place
    int audioFileCount = 0;
    QStringList playlistNames;
    std::optional<QString> addedToPlaylistAt;
    QString createdAt;
    std::optional<QString> spotifyUri;

    friend bool operator==(const LibraryTrack &, const LibraryTrack &) = default;
};

// One playlist of the library; identified by `id`.
struct LibraryPlaylist {
    QString id;
    QString name;
    int trackCount = 0;
    std::optional<QString> spotifyId; // may be changed in place

    friend bool operator==(const LibraryPlaylist &, const LibraryPlaylist &) = default;
};

// Counters of the library or of one playlist.
struct Stats {
    struct StatusCounts {
        int wishlist = 0;
        int owned = 0;

        friend bool operator==(const StatusCounts &, const StatusCounts &) = default;
    };

    int totalTracks = 0;
    StatusCounts statusCounts;
    int completionPercentage = 0;
    int totalAudioFiles = 0;
    std::optional<QString> lastSyncAt;

    friend bool operator==(const Stats &, const Stats &) = default;
};

// One shop offer for a track; identified by `id`.
struct BuyLink {
    QString id;
    QString store;
    QString url;
    std::optional<QString> resolvedUrl;
    std::optional<QString> resolvedTitle;
    std::optional<QString> resolvedArtist;
    std::optional<QString> resolvedImageUrl;
    std::optional<double> matchScore;

    // The shop's name as the web site shows it.
    QString displayName() const;
    // The links in the web site's shop order; links of equal rank keep their order.
    static QList<BuyLink> inWebOrder(const QList<BuyLink> &links);

    friend bool operator==(const BuyLink &, const BuyLink &) = default;
};

// The answer of a Spotify sync.
struct SyncResult {
    int added = 0;
    int updated = 0;
    int removed = 0;
    int total = 0;
    int playlists = 0;

    // One line for the user, such as "Synced: 3 new, 2 removed".
    QString headline() const;

    friend bool operator==(const SyncResult &, const SyncResult &) = default;
};

// Reading (throws SiteDecodingError) and writing the JSON forms.
void fromJson(const QJsonValue &value, Profile &out);
void fromJson(const QJsonValue &value, LibraryTrack &out);
void fromJson(const QJsonValue &value, LibraryPlaylist &out);
void fromJson(const QJsonValue &value, Stats::StatusCounts &out);
void fromJson(const QJsonValue &value, Stats &out);
void fromJson(const QJsonValue &value, BuyLink &out);
void fromJson(const QJsonValue &value, SyncResult &out);

QJsonObject toJson(const Profile &value);
QJsonObject toJson(const LibraryTrack &value);
QJsonObject toJson(const LibraryPlaylist &value);
QJsonObject toJson(const Stats::StatusCounts &value);
QJsonObject toJson(const Stats &value);
QJsonObject toJson(const BuyLink &value);
QJsonObject toJson(const SyncResult &value);

} // namespace SiteRecords
