/*
 * Checks the record of one recognised song in its three outside forms: JSON, a notification-style
 * map of user info, and search links. The JSON reader is strict, and a present but malformed
 * optional field fails the whole record. The map reader is lenient with optional fields and drops
 * what it cannot use, but insists on the flag, title and artist. Links are built from artist and
 * title unless a direct Apple Music address is stored.
 */
#include "MatchInfo.h"

#include "JsonWriter.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The smallest record the JSON reader accepts. Other tests start from it and change one or two
// fields, so a new required field has to be set here as well.
MatchInfo requiredOnly()
{
    MatchInfo info;
    info.title = QStringLiteral("Blue Monday");
    info.artist = QStringLiteral("New Order");
    info.matchOffset = 12.25;
    info.secondsToMatch = 5;
    return info;
}

// Has to set every optional field; one left out here would drop out of the round trip unnoticed.
MatchInfo everyField()
{
    MatchInfo info = requiredOnly();
    info.artworkURL = QUrl(QStringLiteral("https://img.example.net/cover/1.jpg"));
    info.appleMusicURL = QUrl(QStringLiteral("https://music.apple.com/us/album/1?i=2"));
    info.appleMusicID = QStringLiteral("1450695739");
    info.isrc = QStringLiteral("GBAAA8300001");
    info.shazamID = QStringLiteral("5933917");
    info.variant = QStringLiteral("tempo ×1.04");
    info.confidence = 0.8f;
    return info;
}

// Text that is not a JSON object ends up as an empty object, because QJsonDocument::object()
// returns one for arrays and parse errors alike. A test that cares about the difference must pass
// the value on itself.
std::optional<MatchInfo> decode(const QByteArray &json, QString *error = nullptr)
{
    return matchInfoFromJson(QJsonDocument::fromJson(json).object(), error);
}

} // namespace

// Absent optional fields leave no key at all, so records without them stay at four keys.
TEST(MatchInfoJson, RequiredFieldsOnlyWriteExactlyTheirFourKeys)
{
    const auto bytes = encodeJson(requiredOnly());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes,
        QByteArray(
            R"({"title":"Blue Monday","artist":"New Order","matchOffset":12.25,"secondsToMatch":5})"));
    EXPECT_EQ(decode(*bytes), requiredOnly());
}

TEST(MatchInfoJson, EveryFieldInOrderAndConfidenceInShortestForm)
{
    const auto bytes = encodeJson(everyField());
    ASSERT_TRUE(bytes);
    // The order is part of the format: matchOffset and secondsToMatch come after the ids, with
    // variant and confidence last. Slashes stay unescaped, and 0.8 must not turn into
    // 0.800000011920929.
    EXPECT_EQ(QString::fromUtf8(*bytes),
        QStringLiteral(R"({"title":"Blue Monday","artist":"New Order",)"
                       R"("artworkURL":"https://img.example.net/cover/1.jpg",)"
                       R"("appleMusicURL":"https://music.apple.com/us/album/1?i=2",)"
                       R"("appleMusicID":"1450695739","isrc":"GBAAA8300001","shazamID":"5933917",)"
                       R"("matchOffset":12.25,"secondsToMatch":5,"variant":"tempo ×1.04",)"
                       R"("confidence":0.8})"));
    const auto back = decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, everyField());
    // Exact equality is meant: the shortest text of a float parses to a double that narrows back
    // to the same float.
    EXPECT_EQ(back->confidence, 0.8f);
}

TEST(MatchInfoJson, NullAndMissingOptionalKeysReadAsAbsentAndUnknownKeysAreIgnored)
{
    const auto info = decode(R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":2,)"
                             R"("confidence":null,"artworkURL":null,"isrc":null,"extra":[1,2]})");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->confidence);
    EXPECT_FALSE(info->artworkURL);
    EXPECT_FALSE(info->isrc);
    EXPECT_FALSE(info->shazamID);
}

// A required field may be neither missing nor null. An optional one may be, but once it holds a
// value that value must have the right type and range: 1e300 is a valid double but far above the
// largest float, about 3.4e38, so narrowing it would not give a usable confidence.
TEST(MatchInfoJson, DecodingFailures)
{
    const struct {
        const char *name;
        const char *json;
    } rows[] = {
        { "title missing", R"({"artist":"A","matchOffset":1,"secondsToMatch":2})" },
        { "title null", R"({"title":null,"artist":"A","matchOffset":1,"secondsToMatch":2})" },
        { "artist not text", R"({"title":"T","artist":7,"matchOffset":1,"secondsToMatch":2})" },
        { "matchOffset missing", R"({"title":"T","artist":"A","secondsToMatch":2})" },
        { "secondsToMatch text",
            R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":"2"})" },
        { "confidence text",
            R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":2,"confidence":"high"})" },
        { "confidence beyond float",
            R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":2,"confidence":1e300})" },
        { "isrc number",
            R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":2,"isrc":5})" },
        { "artworkURL not a URL",
            R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":2,"artworkURL":"http://[bad"})" },
        { "appleMusicURL empty",
            R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":2,"appleMusicURL":""})" },
        { "appleMusicURL number",
            R"({"title":"T","artist":"A","matchOffset":1,"secondsToMatch":2,"appleMusicURL":3})" },
        { "not an object", R"([1])" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonDocument document = QJsonDocument::fromJson(row.json);
        // Makes sure the text itself is valid JSON, so that the failure below comes from the
        // decoder and not from a typo in the row.
        ASSERT_FALSE(document.isNull());
        // Keeps the array as an array. Calling object() on it would give an empty object, and the
        // row would then only test missing fields.
        const QJsonValue value
            = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        QString error;
        EXPECT_FALSE(matchInfoFromJson(value, &error));
        // Each failure has to explain itself; the string is new for every row, so a message cannot
        // carry over from the one before.
        EXPECT_FALSE(error.isEmpty());
    }
}

// JSON cannot express NaN, so encodeJson returns nothing at all rather than bytes with a gap in
// them.
TEST(MatchInfoJson, NumbersThatAreNotFiniteCannotBeEncoded)
{
    MatchInfo info = requiredOnly();
    info.matchOffset = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(encodeJson(info));
}

// Changing one side at a time shows that a field takes part in the comparison both when it differs
// and when it agrees.
TEST(MatchInfo, EqualityCoversConfidence)
{
    MatchInfo a = requiredOnly();
    MatchInfo b = requiredOnly();
    EXPECT_EQ(a, b);
    a.confidence = 0.8f;
    EXPECT_NE(a, b);
    b.confidence = 0.8f;
    EXPECT_EQ(a, b);
    b.isrc = QString(); // present but empty is not absent
    EXPECT_NE(a, b);
}

TEST(MatchInfo, FromUserInfo)
{
    // Mixes good and unusable optional values in one map, which shows that a bad one is dropped by
    // itself and does not spoil its neighbours. QVariant would convert 42 to "42" and the text "9"
    // to 9 if asked, so these expectations require a check of the stored type.
    const QVariantMap full {
        { QStringLiteral("murvane.match"), true },
        { QStringLiteral("title"), QStringLiteral("T") },
        { QStringLiteral("artist"), QStringLiteral("A") },
        { QStringLiteral("artworkURL"), QStringLiteral("https://img.example.net/a.jpg") },
        { QStringLiteral("appleMusicURL"), QStringLiteral("http://[broken") },
        { QStringLiteral("shazamID"), 42 },
        { QStringLiteral("isrc"), QStringLiteral("X1") },
        { QStringLiteral("matchOffset"), 3.5 },
        { QStringLiteral("secondsToMatch"), QStringLiteral("9") },
        { QStringLiteral("confidence"), 0.9 },
    };
    const auto info = MatchInfo::fromUserInfo(full);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, QStringLiteral("T"));
    EXPECT_EQ(info->artworkURL, QUrl(QStringLiteral("https://img.example.net/a.jpg")));
    EXPECT_FALSE(info->appleMusicURL) << "a text that is no URL is absent";
    EXPECT_FALSE(info->shazamID) << "a value that is not text is absent";
    EXPECT_EQ(info->isrc, QStringLiteral("X1"));
    EXPECT_EQ(info->matchOffset, 3.5);
    EXPECT_EQ(info->secondsToMatch, 0) << "a number given as text reads 0";
    EXPECT_FALSE(info->confidence) << "a payload never carries confidence";

    // Without the optional entries the result equals a default MatchInfo with title and artist
    // set, so missing numbers fall back to the defaults of the type.
    const QVariantMap bare { { QStringLiteral("murvane.match"), true },
        { QStringLiteral("title"), QStringLiteral("T") },
        { QStringLiteral("artist"), QStringLiteral("A") } };
    const auto minimal = MatchInfo::fromUserInfo(bare);
    ASSERT_TRUE(minimal);
    MatchInfo expected;
    expected.title = QStringLiteral("T");
    expected.artist = QStringLiteral("A");
    EXPECT_EQ(*minimal, expected);

    // The flag must be a real boolean: QVariant::toBool() would turn the text "true" into true,
    // and toString() would turn the title 5 into "5", so both rows fail under plain conversion.
    const struct {
        const char *name;
        QVariantMap map;
    } rejected[] = {
        { "no flag",
            { { QStringLiteral("title"), QStringLiteral("T") },
                { QStringLiteral("artist"), QStringLiteral("A") } } },
        { "flag false",
            { { QStringLiteral("murvane.match"), false },
                { QStringLiteral("title"), QStringLiteral("T") },
                { QStringLiteral("artist"), QStringLiteral("A") } } },
        { "flag as text",
            { { QStringLiteral("murvane.match"), QStringLiteral("true") },
                { QStringLiteral("title"), QStringLiteral("T") },
                { QStringLiteral("artist"), QStringLiteral("A") } } },
        { "no artist",
            { { QStringLiteral("murvane.match"), true },
                { QStringLiteral("title"), QStringLiteral("T") } } },
        { "title not text",
            { { QStringLiteral("murvane.match"), true }, { QStringLiteral("title"), 5 },
                { QStringLiteral("artist"), QStringLiteral("A") } } },
    };
    for (const auto &row : rejected) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(MatchInfo::fromUserInfo(row.map));
    }
}

// Artist and title are joined by a space and then percent-encoded. Letters, combining marks and
// numbers of every script shown stay readable, as do the characters - . _ ~, and the rest becomes
// its UTF-8 bytes: × is U+00D7, which gives %C3%97.
TEST(MatchInfoLinks, SearchTextEncoding)
{
    const struct {
        const char *name;
        QString artist;
        QString title;
        QString encoded;
    } rows[] = {
        { "reserved characters", QStringLiteral("Ann & Bo"), QStringLiteral("Blue/Green"),
            QStringLiteral("Ann%20%26%20Bo%20Blue%2FGreen") },
        { "unreserved kept", QStringLiteral("a-b"), QStringLiteral("c.d_e~f"),
            QStringLiteral("a-b%20c.d_e~f") },
        { "letters of other scripts kept", QStringLiteral("Björk"), QStringLiteral("Йога 東京"),
            QStringLiteral("Björk%20Йога%20東京") },
        { "combining mark kept", QStringLiteral("e\u0301"), QStringLiteral("x"),
            QStringLiteral("e\u0301%20x") },
        { "digits of other scripts kept", QStringLiteral("٣"), QStringLiteral("2²"),
            QStringLiteral("٣%202²") },
        { "symbols escaped as UTF-8", QStringLiteral("A"), QStringLiteral("×+?#%😀"),
            QStringLiteral("A%20%C3%97%2B%3F%23%25%F0%9F%98%80") },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MatchInfo info = requiredOnly();
        info.artist = row.artist;
        info.title = row.title;
        EXPECT_EQ(info.encodedSearchText(), row.encoded);
    }
}

TEST(MatchInfoLinks, SpotifyAndAppleMusicSearchPages)
{
    MatchInfo info = requiredOnly();
    info.artist = QStringLiteral("Ann & Bo");
    info.title = QStringLiteral("Blue/Green");
    ASSERT_TRUE(info.spotifyAppURL());
    // Escaping matters for the structure of the link: a bare slash would split the path, and a
    // bare ampersand would end the term parameter. toEncoded() shows that QUrl neither undoes the
    // escapes nor encodes the percent signs again.
    EXPECT_EQ(info.spotifyAppURL()->toEncoded(),
        QByteArray("spotify:search:Ann%20%26%20Bo%20Blue%2FGreen"));
    ASSERT_TRUE(info.spotifyWebURL());
    EXPECT_EQ(info.spotifyWebURL()->toEncoded(),
        QByteArray("https://open.spotify.com/search/Ann%20%26%20Bo%20Blue%2FGreen"));
    ASSERT_TRUE(info.appleMusicLink());
    EXPECT_EQ(info.appleMusicLink()->toEncoded(),
        QByteArray("https://music.apple.com/search?term=Ann%20%26%20Bo%20Blue%2FGreen"));
    // Decoding the query gives back the plain text, so the term was encoded exactly once.
    EXPECT_EQ(info.appleMusicLink()->query(QUrl::FullyDecoded),
        QStringLiteral("term=Ann & Bo Blue/Green"));

    // A stored address wins over the search page, even though artist and title are still set.
    const QUrl page(QStringLiteral("https://music.apple.com/us/song/99"));
    info.appleMusicURL = page;
    EXPECT_EQ(info.appleMusicLink(), page);
}
