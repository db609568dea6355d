/*
 * Checks that the site's JSON records survive a trip through decoding and encoding, that
 * ill-fitting answers are rejected, and that the display helpers give the expected text and order.
 * SiteJson::decode turns bytes into a record, SiteRecords::toJson turns the record back into an
 * object, and decoding that again must give an equal record. Tables of cases drive the rejection
 * and display tests, with SCOPED_TRACE naming the row that failed. The tests keep no state between
 * them, so their order doesn't matter.
 */
#include "SiteAPI.h"
#include "SiteJson.h"
#include "SiteRecords.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Profile = SiteAPI::Profile;
using BuyLink = SiteAPI::BuyLink;
using SyncResult = SiteAPI::SyncResult;

QByteArray json(const char *text)
{
    return QByteArray(text);
}

// Holds a key the record doesn't know, "extra", next to the known ones, so one sample covers both
// reading and skipping.
const char *kFullTrack = R"({"id": "t1", "title": "Song", "artist": "Band", "album": "LP", "isrc": "GB123",
    "durationMs": 215000, "artworkUrl": "https://img/x.jpg", "source": "SPOTIFY", "status": "OWNED",
    "audioFileCount": 2, "playlistNames": ["A", "B"], "addedToPlaylistAt": "2024-02-01T00:00:00Z",
    "createdAt": "2024-01-01T00:00:00Z", "spotifyUri": "spotify:track:abc", "extra": {"ignored": true}})";

TEST(SiteRecords, ALibraryTrackReadsEveryKeyAndWritesItBack)
{
    const auto track = SiteJson::decode<SiteAPI::LibraryTrack>(json(kFullTrack));
    EXPECT_EQ(track.id, QStringLiteral("t1"));
    EXPECT_EQ(track.album, QStringLiteral("LP"));
    EXPECT_EQ(track.durationMs, 215000);
    EXPECT_EQ(track.audioFileCount, 2);
    EXPECT_EQ(track.playlistNames, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(track.spotifyUri, QStringLiteral("spotify:track:abc"));

    const QByteArray written = QJsonDocument(SiteRecords::toJson(track)).toJson();
    // Compares whole records, which covers fields without a check of their own above as far as
    // operator== looks at them.
    EXPECT_EQ(SiteJson::decode<SiteAPI::LibraryTrack>(written), track);
    // An unknown key is no error when read, but it isn't carried along to the written object
    // either.
    EXPECT_FALSE(QJsonDocument::fromJson(written).object().contains(QStringLiteral("extra")));
}

TEST(SiteRecords, OptionalKeysMayBeAbsentOrNullAndAreLeftOutWhenWritten)
{
    // The album is an explicit null while isrc and durationMs are missing altogether; both forms
    // must read as nullopt. The zero count and the empty list are present values, not absent ones.
    const auto track = SiteJson::decode<SiteAPI::LibraryTrack>(json(R"({"id": "t", "title": "T", "artist": "A",
        "album": null, "source": "MANUAL", "status": "WISHLIST", "audioFileCount": 0, "playlistNames": [],
        "createdAt": "x"})"));
    EXPECT_EQ(track.album, std::nullopt);
    EXPECT_EQ(track.isrc, std::nullopt);
    EXPECT_EQ(track.durationMs, std::nullopt);
    const QJsonObject written = SiteRecords::toJson(track);
    EXPECT_FALSE(written.contains(QStringLiteral("album")));
    EXPECT_FALSE(written.contains(QStringLiteral("durationMs")));

    // A profile has no required key, so an empty object is a valid answer and equals a default
    // Profile.
    const auto profile = SiteJson::decode<Profile>(json("{}"));
    EXPECT_EQ(profile, Profile{});
    EXPECT_TRUE(SiteRecords::toJson(profile).isEmpty());
}

TEST(SiteRecords, AnswersThatDoNotFitTheRecordFailTheWholeDecoding)
{
    // The first four bodies are wrong as documents; the other six are playlists with a single
    // defect each. Numbers aren't converted to fit: 2.5 must throw rather than become 2, and the
    // text "3" is not accepted as 3.
    const struct {
        const char *name;
        const char *body;
    } cases[] = {
        {"not JSON", "<html>oops</html>"},
        {"empty body", ""},
        {"two values", "{} {}"},
        {"a list where an object belongs", "[]"},
        {"missing required key", R"({"id": "p", "name": "N"})"},
        {"text where a number belongs", R"({"id": "p", "name": "N", "trackCount": "3"})"},
        {"fraction where an integer belongs", R"({"id": "p", "name": "N", "trackCount": 2.5})"},
        {"number where text belongs", R"({"id": 7, "name": "N", "trackCount": 3})"},
        {"null required key", R"({"id": "p", "name": null, "trackCount": 3})"},
        {"optional key of the wrong type", R"({"id": "p", "name": "N", "trackCount": 3, "spotifyId": 5})"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_THROW(SiteJson::decode<SiteAPI::LibraryPlaylist>(json(entry.body)), SiteDecodingError);
    }
    // One bad element fails the whole list.
    EXPECT_THROW(SiteJson::decode<QList<SiteAPI::LibraryPlaylist>>(
                     json(R"([{"id": "a", "name": "A", "trackCount": 1}, {"id": "b", "name": "B"}])")),
                 SiteDecodingError);
    // Only statusCounts is missing here: a required nested object fails the decoding just as a
    // plain key does.
    EXPECT_THROW(SiteJson::decode<SiteAPI::Stats>(json(R"({"totalTracks": 1, "completionPercentage": 0,
        "totalAudioFiles": 0})")), SiteDecodingError);
    // With an optional target a bare null is a valid answer and gives nullopt, which stays
    // distinct from an empty list.
    EXPECT_EQ(SiteJson::decode<std::optional<QList<BuyLink>>>(json("null")), std::nullopt);
}

TEST(SiteRecords, StatsBuyLinksAndSyncResultsRoundTrip)
{
    const auto stats = SiteJson::decode<SiteAPI::Stats>(json(R"({"totalTracks": 10,
        "statusCounts": {"wishlist": 4, "owned": 6}, "completionPercentage": 60, "totalAudioFiles": 7})"));
    EXPECT_EQ(stats.statusCounts.owned, 6);
    EXPECT_EQ(SiteJson::decode<SiteAPI::Stats>(QJsonDocument(SiteRecords::toJson(stats)).toJson()), stats);

    const auto link = SiteJson::decode<BuyLink>(json(R"({"id": "l", "store": "JUNO", "url": "https://juno",
        "matchScore": 0.75})"));
    // 0.75 has an exact binary form, so plain equality needs no tolerance.
    EXPECT_EQ(link.matchScore, 0.75);
    EXPECT_EQ(SiteJson::decode<BuyLink>(QJsonDocument(SiteRecords::toJson(link)).toJson()), link);

    // Five different values, so a field that came back with its neighbour's number would break the
    // equality.
    const SyncResult result{1, 2, 3, 4, 5};
    EXPECT_EQ(SiteJson::decode<SyncResult>(QJsonDocument(SiteRecords::toJson(result)).toJson()), result);
}

TEST(SiteRecords, Initials)
{
    // The first letters of at most two words are taken and upper-cased, also outside ASCII.
    // Leading and repeated spaces produce no empty words, and a blank, null or absent name gives
    // "?".
    const struct {
        std::optional<QString> name;
        QString initials;
    } cases[] = {
        {QStringLiteral("ada lovelace byron"), QStringLiteral("AL")},
        {QStringLiteral("  grace   hopper "), QStringLiteral("GH")},
        {QStringLiteral("prince"), QStringLiteral("P")},
        {QStringLiteral("   "), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
        {std::nullopt, QStringLiteral("?")},
        {QStringLiteral("élodie ñu"), QStringLiteral("ÉÑ")},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name.value_or(QStringLiteral("<none>")).toStdString());
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ((Profile{entry.name, std::nullopt}.initials()), entry.initials);
    }
}

TEST(SiteRecords, BuyLinkDisplayNames)
{
    // Store codes match case-sensitively: "JUNO" has a fixed name, while "juno" falls to the
    // general rule and becomes "Juno". That rule capitalises each word separated by a space and
    // lowers the rest; an underscore starts no new word, hence "Hd_tracks".
    const struct {
        const char *store;
        const char *shown;
    } cases[] = {
        {"BEATPORT", "Beatport"},     {"JUNO", "Juno Download"}, {"TRAXSOURCE", "Traxsource"},
        {"BANDCAMP", "Bandcamp"},     {"juno", "Juno"},          {"7DIGITAL", "7digital"},
        {"AMAZON MUSIC", "Amazon Music"}, {"HD_TRACKS", "Hd_tracks"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.store);
        BuyLink link;
        link.store = QString::fromUtf8(entry.store);
        EXPECT_EQ(link.displayName(), QString::fromUtf8(entry.shown));
    }
}

TEST(SiteRecords, InWebOrderSortsByStoreRankAndKeepsTheSitesOrderWithinARank)
{
    auto link = [](const char *id, const char *store) {
        BuyLink l;
        l.id = QString::fromUtf8(id);
        l.store = QString::fromUtf8(store);
        return l;
    };
    // OTHER, ZZZ and AAA share the last rank. They must stay in the order o1, o2, o3, so an
    // unstable sort or a tie broken by store name, which would put AAA first, fails here.
    const QList<BuyLink> links{link("o1", "OTHER"), link("j", "JUNO"),     link("o2", "ZZZ"),
                               link("t", "TRAXSOURCE"), link("b", "BEATPORT"), link("c", "BANDCAMP"),
                               link("o3", "AAA")};
    QStringList order;
    for (const BuyLink &l : BuyLink::inWebOrder(links))
        order << l.id;
    EXPECT_EQ(order, (QStringList{"b", "c", "t", "j", "o1", "o2", "o3"}));
}

TEST(SiteRecords, SyncHeadline)
{
    // The first number counts new tracks, the third removed ones and the fourth the total. The "up
    // to date" text needs new and removed both at zero, whatever the second number is. The removed
    // part appears only above zero, so -1 gives just "2 new".
    const struct {
        SyncResult result;
        const char *headline;
    } cases[] = {
        {{0, 5, 0, 120, 3}, "Already up to date (120 tracks)"},
        {{3, 0, 0, 10, 1}, "Synced: 3 new"},
        {{0, 0, 2, 10, 1}, "Synced: 0 new, 2 removed"},
        {{2, 0, -1, 10, 1}, "Synced: 2 new"},
        {{4, 1, 1, 10, 1}, "Synced: 4 new, 1 removed"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.headline);
        EXPECT_EQ(entry.result.headline(), QString::fromUtf8(entry.headline));
    }
}

} // namespace
