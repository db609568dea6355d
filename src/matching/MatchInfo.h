#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

class JsonWriter;

// One identified song: the record in which the whole system speaks of a catalogue hit. Plain
// value; every field but `confidence` is fixed once built.
struct MatchInfo {
    QString title;
    QString artist;
    std::optional<QUrl> artworkURL;
    std::optional<QUrl> appleMusicURL;
    std::optional<QString> appleMusicID;
    std::optional<QString> isrc;
    // The catalogue's identifier: the preferred identity of a song.
    std::optional<QString> shazamID;
    // Where in the song the query audio matched, in seconds.
    double matchOffset = 0;
    // How far the attempt had run when this match came, in seconds.
    double secondsToMatch = 0;
    // Text form of the tempo or speed variant that produced the match ("tempo ×1.04"); absent for
    // unaltered audio.
    std::optional<QString> variant;
    // The catalogue's confidence, 0 to 1.
    std::optional<float> confidence;

    // From the user information of a delivered notification: nothing unless "murvane.match" holds
    // the boolean true and "title" and "artist" hold text.
    static std::optional<MatchInfo> fromUserInfo(const QVariantMap &userInfo);

    // The Apple Music page of the song, else the Apple Music web search for it.
    std::optional<QUrl> appleMusicLink() const;
    // "spotify:search:" + the encoded search text: opens the Spotify application's search.
    std::optional<QUrl> spotifyAppURL() const;
    // Spotify's web player search page for the song.
    std::optional<QUrl> spotifyWebURL() const;

    // "artist title", percent-encoded as UTF-8, keeping only letters, marks and digits of any
    // script and "-._~"; everything else, blanks included, is escaped with upper-case hex digits.
    QString encodedSearchText() const;

    friend bool operator==(const MatchInfo &, const MatchInfo &) = default;
};

// Hosts of the two search pages.
inline constexpr char kAppleMusicWebHost[] = "music.apple.com";
inline constexpr char kSpotifyWebHost[] = "open.spotify.com";

// Percent-encodes `text` as UTF-8, keeping letters (L*), marks (M*) and numbers (N*) of any script
// and the four characters "-._~".
QString percentEncodeAlphanumerics(const QString &text);

// Writes the record as one JSON object: keys in field order, absent values left out.
void writeJson(JsonWriter &writer, const MatchInfo &info);

// The compact JSON text of the record; nothing when a number is not finite.
std::optional<QByteArray> encodeJson(const MatchInfo &info);

// Reads a record from a JSON value. Needs "title", "artist", "matchOffset" and "secondsToMatch";
// the other keys may be missing or null. Nothing (and a message in `error`, when given) for a
// missing required key, a value of the wrong kind or a URL text that is not a valid URL.
std::optional<MatchInfo> matchInfoFromJson(const QJsonValue &value, QString *error = nullptr,
    const QString &where = QStringLiteral("match"));
