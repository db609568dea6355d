/*
 * Checks how matches of the same song are gathered, ranked and put into words. Batches of hits go
 * through CandidateTally::add, which files each hit under its Candidate::key, and ranked() and
 * best() read the totals back. The ranking test fills byKey itself, and the later tests set
 * Candidate fields by hand, so that certainty, JSON and caption text are checked on exact inputs.
 * Where a test is a table of rows, SCOPED_TRACE puts the row into the failure message.
 */
#include "CandidateTally.h"

#include "CandidateDetail.h"
#include "JsonWriter.h"
#include "QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Fields not passed in keep their MatchInfo defaults, so two hits differ only in what a test
// states. A missing confidence stays absent here; giving it a weight is left to the code under
// test.
MatchInfo hit(const QString &artist, const QString &title, std::optional<float> confidence = {},
    std::optional<QString> shazamID = {})
{
    MatchInfo info;
    info.artist = artist;
    info.title = title;
    info.confidence = confidence;
    info.shazamID = shazamID;
    return info;
}

} // namespace

// The key is the catalogue id if there is a non-empty one, otherwise artist and title in lower
// case with a bar between them. Equal keys mean the same song, so a change to these rules changes
// which hits are merged into one candidate.
TEST(CandidateKey, IdentityOfASong)
{
    const struct {
        const char *name;
        MatchInfo a;
        MatchInfo b;
        bool same;
    } rows[] = {
        { "same catalogue id, titles differ in case", hit(u"A"_qs, u"Song"_qs, {}, u"123"_qs),
            hit(u"B"_qs, u"SONG"_qs, {}, u"123"_qs), true },
        { "no ids, titles differ in case", hit(u"A"_qs, u"Song"_qs), hit(u"a"_qs, u"SONG"_qs),
            true },
        { "trailing blank is not trimmed", hit(u"A"_qs, u"Song"_qs), hit(u"A "_qs, u"Song"_qs),
            false },
        { "empty id falls back to the names", hit(u"A"_qs, u"Song"_qs, {}, u""_qs),
            hit(u"a"_qs, u"song"_qs), true },
        { "ids are case-sensitive", hit(u"A"_qs, u"S"_qs, {}, u"ab"_qs),
            hit(u"A"_qs, u"S"_qs, {}, u"AB"_qs), false },
        { "full Unicode lower-casing", hit(u"ÉLAN"_qs, u"ΣΟΦΊΑ"_qs), hit(u"élan"_qs, u"σοφία"_qs),
            true },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Candidate::key(row.a) == Candidate::key(row.b), row.same)
            << Candidate::key(row.a).toStdString() << " vs " << Candidate::key(row.b).toStdString();
    }
    // With an id the names take no part: the key is the bare id, with its case untouched.
    EXPECT_EQ(Candidate::key(hit(u"A"_qs, u"Song"_qs, {}, u"123"_qs)), u"123"_qs);
    EXPECT_EQ(Candidate::key(hit(u"Ann"_qs, u"Blue"_qs)), u"ann|blue"_qs);
    // Special casing: the dotted capital I lowers to i and a combining dot, not to plain i.
    EXPECT_EQ(Candidate::key(hit(u"İ"_qs, u"X"_qs)), QStringLiteral("i\u0307|x"));
    // ß has no single-letter upper case to fold from; it stays as it is.
    EXPECT_EQ(Candidate::key(hit(u"Straße"_qs, u"X"_qs)), u"straße|x"_qs);
}

// The score is a running sum of confidences, with 0.5 added for a hit that has none. The heard
// times are a minimum and a maximum, and a batch without a time leaves both as they are.
TEST(CandidateTally, CountsSightingsScoresAndHeardTimes)
{
    CandidateTally tally;
    tally.add({ hit(u"A"_qs, u"Song"_qs) }, std::nullopt);
    ASSERT_EQ(tally.byKey.size(), 1);
    Candidate first = tally.ranked().first();
    EXPECT_EQ(first.sightings, 1);
    EXPECT_EQ(first.score, 0.5);
    EXPECT_FALSE(first.firstHeardAt);
    EXPECT_FALSE(first.lastHeardAt);

    tally.add({ hit(u"a"_qs, u"SONG"_qs, 0.9f) }, 12.0);
    first = tally.ranked().first();
    EXPECT_EQ(first.sightings, 2);
    // 0.9f is about 0.89999998 once widened, so the expected sum has to widen the same float; a
    // plain 0.9 would be off by far more than EXPECT_DOUBLE_EQ tolerates.
    EXPECT_DOUBLE_EQ(first.score, 0.5 + double(0.9f));
    EXPECT_EQ(first.firstHeardAt, 12.0);
    EXPECT_EQ(first.lastHeardAt, 12.0);

    // 4.0 is added after 12.0 but is the smaller time, so it must pull firstHeardAt back and leave
    // lastHeardAt alone until 30.0 arrives. Sightings run 2 + 2 + 1 + 1 = 6.
    tally.add({ hit(u"A"_qs, u"Song"_qs), hit(u"A"_qs, u"Song"_qs) }, 4.0);
    tally.add({ hit(u"A"_qs, u"Song"_qs) }, 30.0);
    tally.add({ hit(u"A"_qs, u"Song"_qs) }, std::nullopt);
    first = tally.ranked().first();
    EXPECT_EQ(first.sightings, 6) << "two hits in one batch are two sightings";
    EXPECT_EQ(first.firstHeardAt, 4.0);
    EXPECT_EQ(first.lastHeardAt, 30.0);
    EXPECT_EQ(tally.byKey.size(), 1);
}

// Only a strictly higher confidence replaces the stored record. Absent counts as 0 in this
// comparison, unlike in the score, where it adds 0.5.
TEST(CandidateTally, KeepsTheRecordWithTheHigherConfidence)
{
    const struct {
        const char *name;
        std::optional<float> stored;
        std::optional<float> added;
        bool replaced;
    } rows[] = {
        { "tie keeps the stored record", 0.6f, 0.6f, false },
        { "higher replaces", 0.6f, 0.7f, true },
        { "lower keeps", 0.7f, 0.6f, false },
        { "both absent keep", std::nullopt, std::nullopt, false },
        { "some beats absent", std::nullopt, 0.1f, true },
        { "absent counts as 0", 0.1f, std::nullopt, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CandidateTally tally;
        MatchInfo stored = hit(u"A"_qs, u"S"_qs, row.stored);
        // The isrc marks which record survived. It is not part of the key, so both hits still meet
        // under "a|s".
        stored.isrc = u"stored"_qs;
        MatchInfo added = hit(u"A"_qs, u"S"_qs, row.added);
        added.isrc = u"added"_qs;
        tally.add({ stored }, 1.0);
        tally.add({ added }, 2.0);
        EXPECT_EQ(tally.best()->info, row.replaced ? added : stored);
    }
}

// Higher score comes first, then more sightings, then the title in ascending code point order. An
// empty tally has no best candidate, so best() must be tested before it is dereferenced.
TEST(CandidateTally, RanksByScoreThenSightingsThenTitle)
{
    CandidateTally empty;
    EXPECT_FALSE(empty.best());
    EXPECT_TRUE(empty.ranked().isEmpty());

    const auto candidate = [](const QString &title, double score, qint64 sightings) {
        Candidate c;
        c.info = hit(u"X"_qs, title);
        c.score = score;
        c.sightings = sightings;
        return c;
    };
    // U+1F600 is stored in UTF-16 as D83D DE00, and D83D is below FF21, so comparing code units
    // would put the emoji first. NaN compares false with every number, which leaves a sort on the
    // raw score without a consistent order; its row expects the last place in spite of 5
    // sightings.
    const struct {
        const char *name;
        QList<Candidate> candidates;
        QStringList order;
    } rows[] = {
        { "score first", { candidate(u"Low"_qs, 1.0, 9), candidate(u"High"_qs, 2.0, 1) },
            { u"High"_qs, u"Low"_qs } },
        { "more sightings on equal score",
            { candidate(u"Two"_qs, 1.5, 2), candidate(u"Three"_qs, 1.5, 3) },
            { u"Three"_qs, u"Two"_qs } },
        { "title on equal sightings",
            { candidate(u"Beta"_qs, 1.5, 2), candidate(u"Alpha"_qs, 1.5, 2) },
            { u"Alpha"_qs, u"Beta"_qs } },
        { "upper case before lower case",
            { candidate(u"alpha"_qs, 1, 1), candidate(u"Zeta"_qs, 1, 1) },
            { u"Zeta"_qs, u"alpha"_qs } },
        { "code point order beyond U+FFFF",
            { candidate(u"\uFF21"_qs, 1, 1), candidate(QStringLiteral("\U0001F600"), 1, 1) },
            { u"\uFF21"_qs, QStringLiteral("\U0001F600") } },
        { "a score that is not a number ranks last",
            { candidate(u"NaN"_qs, std::nan(""), 5), candidate(u"Low"_qs, 0.1, 1) },
            { u"Low"_qs, u"NaN"_qs } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CandidateTally tally;
        // Filling byKey directly instead of calling add lets a row choose score and sightings
        // independently of each other.
        for (const Candidate &c : row.candidates)
            tally.byKey.insert(c.id(), c);
        QStringList order;
        for (const Candidate &c : tally.ranked())
            order << c.info.title;
        EXPECT_EQ(order, row.order);
        EXPECT_EQ(tally.best()->info.title, row.order.first());
    }
}

// The expected values fit (0.3 + 0.7 · n / (n + 2)) · confidence for n sightings, times 0.85 when
// a variant is present, held between 0 and 0.95. Five sightings at a variant give (0.3 + 0.5) ·
// 0.85 = 0.68; 100 sightings would reach about 0.986 without the limit.
TEST(Candidate, Certainty)
{
    const struct {
        const char *name;
        qint64 sightings;
        std::optional<float> confidence;
        std::optional<QString> variant;
        double expected;
    } rows[] = {
        { "one sighting at 0.9", 1, 0.9f, std::nullopt, (0.3 + 0.7 / 3) * double(0.9f) },
        { "five at a variant", 5, 1.0f, u"tempo ×1.04"_qs, 0.68 },
        { "empty variant still counts", 5, 1.0f, u""_qs, 0.68 },
        { "absent confidence is 0.5", 2, std::nullopt, std::nullopt, (0.3 + 0.35) * 0.5 },
        { "limited to 0.95", 100, 1.0f, std::nullopt, 0.95 },
        { "negative confidence gives 0", 3, -0.5f, std::nullopt, 0.0 },
        { "not a number gives 0", 3, std::numeric_limits<float>::quiet_NaN(), std::nullopt, 0.0 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Candidate c;
        c.info = hit(u"A"_qs, u"S"_qs, row.confidence);
        c.info.variant = row.variant;
        c.sightings = row.sightings;
        EXPECT_NEAR(c.certainty(), row.expected, 1e-12);
    }
}

TEST(Candidate, JsonRoundTripAndAbsentTimes)
{
    Candidate c;
    c.info = hit(u"A"_qs, u"S"_qs, 0.8f);
    c.sightings = 4;
    c.score = 2.75;
    JsonWriter writer;
    writeJson(writer, c);
    // Absent times leave no key behind, not even a null. Comparing bytes rather than parsed
    // objects makes the key order part of the check.
    EXPECT_EQ(writer.bytes(),
        QByteArray(R"({"info":{"title":"S","artist":"A","matchOffset":0,"secondsToMatch":0,)"
                   R"("confidence":0.8},"sightings":4,"score":2.75})"));
    c.firstHeardAt = 1.5;
    c.lastHeardAt = 90;
    JsonWriter again;
    writeJson(again, c);
    const auto back = candidateFromJson(QJsonDocument::fromJson(again.bytes()).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);

    // The first three texts lack info, sightings and score in turn. In the last one info itself is
    // incomplete, which must fail the whole candidate.
    for (const char *json :
        { R"({"sightings":1,"score":1})",
            R"({"info":{"title":"S","artist":"A","matchOffset":0,"secondsToMatch":0},"score":1})",
            R"({"info":{"title":"S","artist":"A","matchOffset":0,"secondsToMatch":0},"sightings":1})",
            R"({"info":{"title":"S"},"sightings":1,"score":1})" }) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(candidateFromJson(QJsonDocument::fromJson(json).object()));
    }
}

TEST(CandidateDetail, Clock)
{
    const struct {
        double seconds;
        const char *text;
    } rows[] = {
        { 0, "0:00" },
        { 75.9, "1:15" },
        { 4503, "75:03" },
        { 59.999, "0:59" },
        { 3600, "60:00" },
        { -0.5, "-0:01" },
        { -75, "-1:15" },
        { 9.2233720368547748e18, "153722867280912913:04" },
        { -9.2233720368547758e18, "-153722867280912930:08" },
        { 9.2233720368547758e18, "--:--" },
        { 1e300, "--:--" },
        { -1e19, "--:--" },
        { std::numeric_limits<double>::infinity(), "--:--" },
        { -std::numeric_limits<double>::infinity(), "--:--" },
        { std::numeric_limits<double>::quiet_NaN(), "--:--" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(CandidateDetail::clock(row.seconds), QString::fromUtf8(row.text));
    }
}

// A span is written when the two times are at least one second apart; 65 and 65.5 collapse into a
// single time. Both times are needed for either form, and a time of 0 is a real time, not a
// missing one.
TEST(CandidateDetail, Caption)
{
    const auto candidate = [](qint64 sightings, std::optional<double> first,
                               std::optional<double> last, std::optional<QString> variant) {
        Candidate c;
        c.info = hit(u"A"_qs, u"S"_qs);
        c.info.variant = variant;
        c.sightings = sightings;
        c.firstHeardAt = first;
        c.lastHeardAt = last;
        return c;
    };
    const struct {
        const char *name;
        Candidate candidate;
        const char *text;
    } rows[] = {
        { "close together", candidate(2, 65, 65.5, {}), "heard 2× · at 1:05" },
        { "a span", candidate(3, 65, 160, {}), "heard 3× · 1:05–2:40" },
        { "exactly one second is a span", candidate(2, 10, 11, {}), "heard 2× · 0:10–0:11" },
        { "no times", candidate(1, {}, {}, {}), "heard 1×" },
        { "one time missing", candidate(1, 5, {}, {}), "heard 1×" },
        { "variant", candidate(5, 0, 0, u"tempo ×1.04"_qs),
            "heard 5× · at 0:00 · found at tempo ×1.04" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CandidateDetail::text(row.candidate), QString::fromUtf8(row.text));
    }
}
