/*
 * Converts the site's records between their JSON form and plain structs, and derives the few texts
 * and the shop order that are shown to the user. Each fromJson() first insists on an object and
 * then fills the struct key by key through the SiteJson readers; the matching toJson() writes the
 * same keys back. The two must change together, or a written record no longer reads back. No
 * function here keeps state, and the display helpers work only on the record or list they are
 * given.
 */
#include "SiteRecords.h"

#include "SiteJson.h"

#include <QJsonArray>

#include <algorithm>

namespace SiteRecords {

using namespace SiteJson;

namespace {

// Leaves the key out when there is no value and never writes null. The optional readers treat both
// alike, so the record reads back equal.
template<typename T>
void put(QJsonObject &object, const char *key, const std::optional<T> &value)
{
    // Tests for presence, not content: an optional that holds an empty text or 0 is still written.
    if (value)
        object.insert(QLatin1String(key), *value);
}

// The comparison is case-sensitive, so "beatport" ranks as unknown. Unknown shops share 999 and
// therefore come after the four known ones.
int storeRank(const QString &store)
{
    if (store == QLatin1String("BEATPORT"))
        return 0;
    if (store == QLatin1String("BANDCAMP"))
        return 1;
    if (store == QLatin1String("TRAXSOURCE"))
        return 2;
    if (store == QLatin1String("JUNO"))
        return 3;
    return 999;
}

} // namespace

QString Profile::initials() const
{
    // A missing name is treated as an empty one and gives no words. Skipping empty parts keeps
    // doubled or leading spaces from counting as words: " one  two three" gives "OT".
    const QStringList words = name.value_or(QString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        // The first character, which may be a pair of UTF-16 units.
        const QString &word = words.at(i);
        // Taking one unit of a surrogate pair would leave half a character in the result. The size
        // test keeps a lone high surrogate from being read as a pair.
        const qsizetype length = (word.size() > 1 && word.at(0).isHighSurrogate()) ? 2 : 1;
        result += word.left(length).toUpper();
    }
    return result.isEmpty() ? QStringLiteral("?") : result;
}

// Known codes map to fixed spellings, because plain capitalisation would turn "JUNO" into "Juno"
// and lose the second word. Other codes fall through to the general rule: "MY SHOP" becomes "My
// Shop", but "MY_SHOP" becomes "My_shop", as an underscore is not white space.
QString BuyLink::displayName() const
{
    if (store == QLatin1String("BEATPORT"))
        return QStringLiteral("Beatport");
    if (store == QLatin1String("JUNO"))
        return QStringLiteral("Juno Download");
    if (store == QLatin1String("TRAXSOURCE"))
        return QStringLiteral("Traxsource");
    if (store == QLatin1String("BANDCAMP"))
        return QStringLiteral("Bandcamp");
    // Capitalised: the first character of each word (words are separated by white space) upper
    // case, the rest lower case.
    QString result = store.toLower();
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else {
            if (wordStart)
                c = c.toUpper();
            // Cleared by the first character of a word even if that has no upper case, so "2ND
            // HAND" becomes "2nd Hand" and not "2Nd Hand".
            wordStart = false;
        }
    }
    return result;
}

QList<BuyLink> BuyLink::inWebOrder(const QList<BuyLink> &links)
{
    QList<BuyLink> sorted = links;
    // The sort must be stable because unknown shops all tie at 999. With X and Y unknown, JUNO, X,
    // BEATPORT, Y becomes BEATPORT, JUNO, X, Y.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BuyLink &a, const BuyLink &b) { return storeRank(a.store) < storeRank(b.store); });
    return sorted;
}

QString SyncResult::headline() const
{
    // Only the added and removed counts choose the wording. With 0 added and 2 removed the text is
    // "Synced: 0 new, 2 removed"; with 3 added and 0 removed it is "Synced: 3 new".
    if (added == 0 && removed == 0)
        return QStringLiteral("Already up to date (%1 tracks)").arg(total);
    QString text = QStringLiteral("Synced: %1 new").arg(added);
    if (removed > 0)
        text += QStringLiteral(", %1 removed").arg(removed);
    return text;
}

// An empty object is a valid profile, since both keys are optional; a null in place of the object
// throws.
void fromJson(const QJsonValue &value, Profile &out)
{
    const QJsonObject o = object(value, "profile");
    out.name = optionalString(o, "name");
    out.avatarUrl = optionalString(o, "avatarUrl");
}

// Fields are assigned one after another, so a throw on a later key leaves the earlier ones already
// set in `out`. A caller that catches the error must drop the record; SiteJson::decode() does so
// because its result is a local.
void fromJson(const QJsonValue &value, LibraryTrack &out)
{
    const QJsonObject o = object(value, "track");
    out.id = requiredString(o, "id");
    out.title = requiredString(o, "title");
    out.artist = requiredString(o, "artist");
    out.album = optionalString(o, "album");
    out.isrc = optionalString(o, "isrc");
    out.durationMs = optionalInteger(o, "durationMs");
    out.artworkUrl = optionalString(o, "artworkUrl");
    out.source = requiredString(o, "source");
    out.status = requiredString(o, "status");
    out.audioFileCount = requiredInt(o, "audioFileCount");
    out.playlistNames = requiredStringList(o, "playlistNames");
    out.addedToPlaylistAt = optionalString(o, "addedToPlaylistAt");
    out.createdAt = requiredString(o, "createdAt");
    out.spotifyUri = optionalString(o, "spotifyUri");
}

void fromJson(const QJsonValue &value, LibraryPlaylist &out)
{
    const QJsonObject o = object(value, "playlist");
    out.id = requiredString(o, "id");
    out.name = requiredString(o, "name");
    out.trackCount = requiredInt(o, "trackCount");
    out.spotifyId = optionalString(o, "spotifyId");
}

void fromJson(const QJsonValue &value, Stats::StatusCounts &out)
{
    const QJsonObject o = object(value, "statusCounts");
    out.wishlist = requiredInt(o, "wishlist");
    out.owned = requiredInt(o, "owned");
}

void fromJson(const QJsonValue &value, Stats &out)
{
    const QJsonObject o = object(value, "stats");
    out.totalTracks = requiredInt(o, "totalTracks");
    // Checked by hand because the nested reader gets only the value: a missing key would reach it
    // as undefined and be reported as a wrong shape, without the key's name. A null passes this
    // test and is refused by the nested reader.
    if (!o.contains(QLatin1String("statusCounts")))
        throw SiteDecodingError(QStringLiteral("The key \"statusCounts\" is missing."));
    fromJson(o.value(QLatin1String("statusCounts")), out.statusCounts);
    out.completionPercentage = requiredInt(o, "completionPercentage");
    out.totalAudioFiles = requiredInt(o, "totalAudioFiles");
    out.lastSyncAt = optionalString(o, "lastSyncAt");
}

void fromJson(const QJsonValue &value, BuyLink &out)
{
    const QJsonObject o = object(value, "buy link");
    out.id = requiredString(o, "id");
    out.store = requiredString(o, "store");
    out.url = requiredString(o, "url");
    out.resolvedUrl = optionalString(o, "resolvedUrl");
    out.resolvedTitle = optionalString(o, "resolvedTitle");
    out.resolvedArtist = optionalString(o, "resolvedArtist");
    out.resolvedImageUrl = optionalString(o, "resolvedImageUrl");
    // Read as a plain number, so fractions are kept, unlike the counters of the other records,
    // which must be whole.
    out.matchScore = optionalNumber(o, "matchScore");
}

void fromJson(const QJsonValue &value, SyncResult &out)
{
    const QJsonObject o = object(value, "sync result");
    out.added = requiredInt(o, "added");
    out.updated = requiredInt(o, "updated");
    out.removed = requiredInt(o, "removed");
    out.total = requiredInt(o, "total");
    out.playlists = requiredInt(o, "playlists");
}

QJsonObject toJson(const Profile &value)
{
    QJsonObject o;
    put(o, "name", value.name);
    put(o, "avatarUrl", value.avatarUrl);
    return o;
}

QJsonObject toJson(const LibraryTrack &value)
{
    // Required fields are written even when they are empty or 0, since fromJson() throws if one of
    // their keys is missing.
    QJsonObject o{{QStringLiteral("id"), value.id},
                  {QStringLiteral("title"), value.title},
                  {QStringLiteral("artist"), value.artist},
                  {QStringLiteral("source"), value.source},
                  {QStringLiteral("status"), value.status},
                  {QStringLiteral("audioFileCount"), value.audioFileCount},
                  {QStringLiteral("playlistNames"), QJsonArray::fromStringList(value.playlistNames)},
                  {QStringLiteral("createdAt"), value.createdAt}};
    put(o, "album", value.album);
    put(o, "isrc", value.isrc);
    put(o, "durationMs", value.durationMs);
    put(o, "artworkUrl", value.artworkUrl);
    put(o, "addedToPlaylistAt", value.addedToPlaylistAt);
    put(o, "spotifyUri", value.spotifyUri);
    return o;
}

QJsonObject toJson(const LibraryPlaylist &value)
{
    QJsonObject o{{QStringLiteral("id"), value.id},
                  {QStringLiteral("name"), value.name},
                  {QStringLiteral("trackCount"), value.trackCount}};
    put(o, "spotifyId", value.spotifyId);
    return o;
}

QJsonObject toJson(const Stats::StatusCounts &value)
{
    return QJsonObject{{QStringLiteral("wishlist"), value.wishlist}, {QStringLiteral("owned"), value.owned}};
}

QJsonObject toJson(const Stats &value)
{
    // The counts are nested as an object of their own under "statusCounts", the shape that the
    // reader expects.
    QJsonObject o{{QStringLiteral("totalTracks"), value.totalTracks},
                  {QStringLiteral("statusCounts"), toJson(value.statusCounts)},
                  {QStringLiteral("completionPercentage"), value.completionPercentage},
                  {QStringLiteral("totalAudioFiles"), value.totalAudioFiles}};
    put(o, "lastSyncAt", value.lastSyncAt);
    return o;
}

QJsonObject toJson(const BuyLink &value)
{
    QJsonObject o{{QStringLiteral("id"), value.id},
                  {QStringLiteral("store"), value.store},
                  {QStringLiteral("url"), value.url}};
    put(o, "resolvedUrl", value.resolvedUrl);
    put(o, "resolvedTitle", value.resolvedTitle);
    put(o, "resolvedArtist", value.resolvedArtist);
    put(o, "resolvedImageUrl", value.resolvedImageUrl);
    put(o, "matchScore", value.matchScore);
    return o;
}

// No field here is optional, so all five counters are written, zeros included.
QJsonObject toJson(const SyncResult &value)
{
    return QJsonObject{{QStringLiteral("added"), value.added},
                       {QStringLiteral("updated"), value.updated},
                       {QStringLiteral("removed"), value.removed},
                       {QStringLiteral("total"), value.total},
                       {QStringLiteral("playlists"), value.playlists}};
}

} // namespace SiteRecords
