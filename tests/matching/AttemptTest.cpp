/*
 * Checks the JSON form of an attempt, its result and its audio source, in both directions. Values
 * are written through JsonWriter and compared as text, then parsed by Qt and decoded again, so a
 * test can tell a wrong spelling from a wrong reading. song() and sample() give fixed values that
 * the expected texts repeat, so a change to them has to be made in both places. The decoding tests
 * start from valid JSON and spoil one thing at a time, and expect an error text with every
 * refusal.
 */
#include "Attempt.h"

#include "JsonWriter.h"
#include "QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// EXPECT is used because ASSERT can't stand in a function that returns a value. An incomplete
// document is reported here, but its bytes are still returned to the caller.
QByteArray encode(const Attempt::Result &result)
{
    JsonWriter writer;
    writeJson(writer, result);
    EXPECT_TRUE(writer.isComplete());
    return writer.bytes();
}

QByteArray encode(const Attempt &attempt)
{
    JsonWriter writer;
    writeJson(writer, attempt);
    EXPECT_TRUE(writer.isComplete());
    return writer.bytes();
}

// The result is always an object: text that isn't JSON fails the check and gives an empty one. A
// JSON list would pass the check and come back empty too, so this is for objects.
QJsonValue parse(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    EXPECT_FALSE(document.isNull()) << json.constData();
    return document.object();
}

// The other fields stay unset, and the expected texts show that unset ones get no key.
MatchInfo song()
{
    MatchInfo info;
    info.title = QStringLiteral("T");
    info.artist = QStringLiteral("A");
    info.matchOffset = 1.5;
    info.secondsToMatch = 8;
    // As a double, 0.8f is about 0.800000012. The expected JSON has 0.8, so the writer must give
    // the short decimal of the float.
    info.confidence = 0.8f;
    return info;
}

Attempt sample()
{
    Attempt attempt;
    // The id is given in lower case, while the JSON is expected in upper case.
    attempt.id = QUuid(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    // The 640 ms are there to be lost: the JSON ends in 20:15:07Z, so an attempt read back doesn't
    // have this exact start time.
    attempt.startedAt = QDateTime(QDate(2026, 3, 1), QTime(20, 15, 7, 640), QTimeZone::utc());
    attempt.source = AudioSourceKind::systemAudio;
    attempt.secondsListened = 31.5;
    attempt.noMatchCount = 2;
    attempt.result = Attempt::Result::matched(song());
    return attempt;
}

} // namespace

// A result is an object whose one key names the case. A case without data holds {}, and one with
// data keeps it under "_0".
TEST(AttemptResultJson, EachCaseHasItsOneKey)
{
    EXPECT_EQ(encode(Attempt::Result::listening()), QByteArray(R"({"listening":{}})"));
    EXPECT_EQ(encode(Attempt::Result::noMatch()), QByteArray(R"({"noMatch":{}})"));
    EXPECT_EQ(encode(Attempt::Result::failed(QStringLiteral("M \"quoted\""))),
        QByteArray(R"({"failed":{"_0":"M \"quoted\""}})"));
    EXPECT_EQ(encode(Attempt::Result::matched(song())),
        QByteArray(R"({"matched":{"_0":{"title":"T","artist":"A","matchOffset":1.5,)"
                   R"("secondsToMatch":8,"confidence":0.8}}})"));

    // Every case goes through text and back and must equal the original. The ASSERT guards the
    // dereference after it.
    for (const auto &result : { Attempt::Result::listening(), Attempt::Result::noMatch(),
             Attempt::Result::failed(QStringLiteral("gone")), Attempt::Result::matched(song()) }) {
        const auto back = resultFromJson(parse(encode(result)));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, result);
    }
}

TEST(AttemptResultJson, Equality)
{
    EXPECT_EQ(Attempt::Result(), Attempt::Result::listening());
    EXPECT_NE(Attempt::Result::listening(), Attempt::Result::noMatch());
    EXPECT_NE(
        Attempt::Result::failed(QStringLiteral("a")), Attempt::Result::failed(QStringLiteral("b")));
    MatchInfo other = song();
    // An unset confidence differs from a set one, so equality covers the optional fields of the
    // match too.
    other.confidence.reset();
    EXPECT_NE(Attempt::Result::matched(song()), Attempt::Result::matched(other));
    EXPECT_EQ(Attempt::Result::failed(QStringLiteral("x")).message(), QStringLiteral("x"));
    EXPECT_EQ(Attempt::Result::matched(song()).match()->title, QStringLiteral("T"));
    // match() gives a null pointer for a result that isn't a match, so callers must test it before
    // use.
    EXPECT_EQ(Attempt::Result::noMatch().match(), nullptr);
}

// Known case keys are counted and must come to exactly one; unknown keys neither count nor harm.
// So {"noMatch":{...},"note":"x"} decodes, while {"done":{}} fails as if it were empty. A null
// message in a row means that some error is expected, with its wording left open.
TEST(AttemptResultJson, Decoding)
{
    const struct {
        const char *name;
        const char *json;
        std::optional<Attempt::Result> expected;
        const char *message;
    } rows[] = {
        { "unknown keys are not counted", R"({"noMatch":{"ignored":1},"note":"x"})",
            Attempt::Result::noMatch(), nullptr },
        { "no case key", R"({})", std::nullopt, "Invalid number of keys found, expected one." },
        { "only unknown keys", R"({"done":{}})", std::nullopt,
            "Invalid number of keys found, expected one." },
        { "two case keys", R"({"listening":{},"noMatch":{}})", std::nullopt,
            "Invalid number of keys found, expected one." },
        { "listening not an object", R"({"listening":true})", std::nullopt, nullptr },
        { "noMatch null", R"({"noMatch":null})", std::nullopt, nullptr },
        { "failed without _0", R"({"failed":{}})", std::nullopt, nullptr },
        { "failed message not text", R"({"failed":{"_0":3}})", std::nullopt, nullptr },
        { "matched with a broken match", R"({"matched":{"_0":{"title":"T"}}})", std::nullopt,
            nullptr },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        const auto result = resultFromJson(parse(row.json), &error);
        // Both sides are optionals, so a refused input matches a row that expects nullopt.
        EXPECT_EQ(result, row.expected);
        if (row.message) {
            // The end of the text is compared, which leaves room for words before it.
            EXPECT_TRUE(error.endsWith(QString::fromUtf8(row.message))) << error.toStdString();
        }
        if (!row.expected) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// The whole text is compared because the order of the keys is part of the check, and a QJsonObject
// would lose it by sorting them.
TEST(AttemptJson, FieldsInOrderWithUpperCaseIdAndWholeSeconds)
{
    Attempt attempt = sample();
    attempt.recordingName = QStringLiteral("clip-2026-03-01-211507.caf");
    attempt.originalName = QStringLiteral("original-X.mp3");
    attempt.deepSearchStatus = QStringLiteral("Deep search 4/16: tempo ×0.92…");
    Candidate candidate;
    candidate.info = song();
    candidate.sightings = 3;
    candidate.score = 2.1;
    candidate.firstHeardAt = 5;
    attempt.candidates = QList<Candidate> { candidate };
    attempt.displayName = QStringLiteral("set.mp3");

    EXPECT_EQ(QString::fromUtf8(encode(attempt)),
        QStringLiteral(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                       R"("startedAt":"2026-03-01T20:15:07Z","source":"Phone audio",)"
                       R"("secondsListened":31.5,"noMatchCount":2,)"
                       R"("result":{"matched":{"_0":{"title":"T","artist":"A","matchOffset":1.5,)"
                       R"("secondsToMatch":8,"confidence":0.8}}},)"
                       R"("recordingName":"clip-2026-03-01-211507.caf",)"
                       R"("originalName":"original-X.mp3",)"
                       R"("deepSearchStatus":"Deep search 4/16: tempo ×0.92…",)"
                       R"("candidates":[{"info":{"title":"T","artist":"A","matchOffset":1.5,)"
                       R"("secondsToMatch":8,"confidence":0.8},"sightings":3,"score":2.1,)"
                       R"("firstHeardAt":5}],"displayName":"set.mp3"})"));

    const auto back = attemptFromJson(parse(encode(attempt)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, attempt.id);
    // The expected time has no milliseconds, while the attempt itself still has 640, so comparing
    // with attempt.startedAt would fail.
    EXPECT_EQ(back->startedAt, QDateTime(QDate(2026, 3, 1), QTime(20, 15, 7), QTimeZone::utc()))
        << "fractions of a second are cut";
    EXPECT_EQ(back->source, AudioSourceKind::systemAudio);
    EXPECT_EQ(back->secondsListened, 31.5);
    EXPECT_EQ(back->noMatchCount, 2);
    EXPECT_EQ(back->result, attempt.result);
    EXPECT_EQ(back->recordingName, attempt.recordingName);
    EXPECT_EQ(back->originalName, attempt.originalName);
    EXPECT_EQ(back->deepSearchStatus, attempt.deepSearchStatus);
    EXPECT_EQ(back->candidates, attempt.candidates);
    EXPECT_EQ(back->displayName, attempt.displayName);
}

TEST(AttemptJson, AbsentOptionalFieldsHaveNoKey)
{
    // This is a plain search of the bytes, so sample() must not use any of these words in a value.
    const QByteArray bytes = encode(sample());
    for (const char *key :
        { "recordingName", "originalName", "deepSearchStatus", "candidates", "displayName" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(bytes.contains(key));
    }
    // A list that is set but empty has to stay distinct from one that was never set: it is written
    // as [], not left out.
    Attempt empty = sample();
    empty.candidates = QList<Candidate> {};
    EXPECT_TRUE(encode(empty).contains(R"("candidates":[])")) << "an empty list is not absent";
}

// Times are converted to UTC and rounded down. With an offset of 3600 s, 21:15:07 becomes
// 20:15:07Z. Half a second before 1970 must give 23:59:59; cutting towards zero would move it up
// to midnight of the next day.
TEST(AttemptJson, StartTimesAreCutDownToTheWholeSecond)
{
    const struct {
        const char *name;
        QDateTime time;
        const char *text;
    } rows[] = {
        { "fraction", QDateTime(QDate(2026, 3, 1), QTime(20, 15, 7, 999), QTimeZone::utc()),
            "2026-03-01T20:15:07Z" },
        { "other zone", QDateTime(QDate(2026, 3, 1), QTime(21, 15, 7), QTimeZone(3600)),
            "2026-03-01T20:15:07Z" },
        { "before 1970", QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), QTimeZone::utc()),
            "1969-12-31T23:59:59Z" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(internetDateTime(row.time), QString::fromUtf8(row.text));
    }
}

TEST(AttemptJson, DecodingFailures)
{
    // The unspoiled object must decode first. Otherwise every row below could fail for a reason of
    // its own and still look right.
    const QJsonObject good = parse(encode(sample())).toObject();
    ASSERT_TRUE(attemptFromJson(good));

    // Decoding is stricter than the Qt types: QUuid itself takes an id in braces, as sample()
    // does, but the JSON may not have them. Numbers aren't rounded to fit, so a count of 1.5 is
    // refused, and a required field may not be null.
    const struct {
        const char *name;
        const char *key;
        QJsonValue value; // undefined removes the key
    } rows[] = {
        { "id missing", "id", QJsonValue(QJsonValue::Undefined) },
        { "id not a UUID", "id", QStringLiteral("6F9619FF-8B86-D011-B42D") },
        { "id in braces", "id", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}") },
        { "date with fraction", "startedAt", QStringLiteral("2026-03-01T20:15:07.250Z") },
        { "date without zone", "startedAt", QStringLiteral("2026-03-01T20:15:07") },
        { "date as number", "startedAt", 1772395707 },
        { "impossible date", "startedAt", QStringLiteral("2026-02-30T20:15:07Z") },
        { "source Speaker", "source", QStringLiteral("Speaker") },
        { "source label instead of raw", "source", QStringLiteral("Computer audio") },
        { "secondsListened null", "secondsListened", QJsonValue(QJsonValue::Null) },
        { "noMatchCount fraction", "noMatchCount", 1.5 },
        { "result missing", "result", QJsonValue(QJsonValue::Undefined) },
        { "result two cases", "result",
            QJsonObject { { "listening", QJsonObject {} }, { "noMatch", QJsonObject {} } } },
        { "candidates not a list", "candidates", QJsonObject {} },
        { "candidate without score", "candidates",
            QJsonArray { QJsonObject {
                { "info", good.value("result").toObject().value("matched").toObject().value("_0") },
                { "sightings", 1 } } } },
        { "displayName number", "displayName", 4 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row spoils a new copy, so one row's damage doesn't carry over to the next.
        QJsonObject broken = good;
        if (row.value.isUndefined())
            broken.remove(QLatin1String(row.key));
        else
            broken.insert(QLatin1String(row.key), row.value);
        QString error;
        EXPECT_FALSE(attemptFromJson(broken, &error));
        EXPECT_FALSE(error.isEmpty());
    }

    // For optional fields null means the same as a missing key. For a required field it is an
    // error, as the secondsListened row shows.
    QJsonObject nulls = good;
    for (const char *key :
        { "recordingName", "originalName", "deepSearchStatus", "candidates", "displayName" })
        nulls.insert(QLatin1String(key), QJsonValue::Null);
    nulls.insert(QStringLiteral("id"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const auto relaxed = attemptFromJson(nulls);
    ASSERT_TRUE(relaxed) << "null optional fields and a lower-case id are accepted";
    // Null candidates come back as unset, not as an empty list.
    EXPECT_FALSE(relaxed->candidates);
    EXPECT_EQ(uuidText(relaxed->id), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

// The raw value is what the JSON stores, the label is a separate text. They differ for
// systemAudio, stored as "Phone audio" and labelled "Computer audio". Changing a raw value would
// make saved attempts with that source undecodable, and one such attempt makes a whole history
// load as damaged.
TEST(AudioSourceKind, RawValuesAndLabels)
{
    const struct {
        AudioSourceKind kind;
        const char *raw;
        const char *label;
    } rows[] = {
        { AudioSourceKind::microphone, "Microphone", "Microphone" },
        { AudioSourceKind::systemAudio, "Phone audio", "Computer audio" },
        { AudioSourceKind::broadcast, "Screen broadcast", "Screen broadcast" },
        { AudioSourceKind::file, "File", "File" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.kind), QString::fromUtf8(row.raw));
        EXPECT_EQ(label(row.kind), QString::fromUtf8(row.label));
        EXPECT_EQ(audioSourceKindFromRawValue(QString::fromUtf8(row.raw)), row.kind);
    }
    // A label isn't accepted in place of the raw value, and upper and lower case must match.
    EXPECT_FALSE(audioSourceKindFromRawValue(u"Computer audio"));
    EXPECT_FALSE(audioSourceKindFromRawValue(u"microphone"));
}
