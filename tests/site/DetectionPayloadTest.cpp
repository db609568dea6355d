/*
 * Pins down the exact bytes an Attempt is encoded to and the hash taken over them. One richly
 * filled attempt is the base: the tests search its raw text, decode and encode it again, or change
 * one field at a time and compare hashes. Equal content has to give equal bytes, because the hash
 * sees only bytes and any drift in key order, number format or time format would look like a
 * change. Fields that name local files are left out of the payload and so must not affect the
 * hash.
 */
#include "DetectionPayload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// The values are fixed so that the encoding is repeatable, and picked to be awkward: a slash and
// quotes in the title, letters outside ASCII, and a float with no exact binary form. Both local
// file names are set, since their absence from the payload proves something only if the attempt
// has them.
Attempt richAttempt()
{
    Attempt attempt;
    // Written in lower case with braces here; the payload is expected to carry it in upper case
    // without them.
    attempt.id = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    attempt.startedAt = QDateTime::fromString(QStringLiteral("2026-03-01T20:15:07Z"), Qt::ISODate);
    attempt.source = AudioSourceKind::file;
    attempt.secondsListened = 12.345;
    attempt.noMatchCount = 3;
    MatchInfo info;
    info.title = QStringLiteral("Blue/Green \"Live\"");
    info.artist = QStringLiteral("Ann & Bo é");
    info.artworkURL = QUrl(QStringLiteral("https://example.com/a.jpg"));
    info.isrc = QStringLiteral("USRC17607839");
    info.matchOffset = 61.5;
    info.secondsToMatch = 9;
    info.variant = QStringLiteral("tempo ×1.04");
    // Widened to a double this is about 0.800000012, which is what a plain conversion would write
    // into the payload.
    info.confidence = 0.8f;
    attempt.result = Attempt::Result::matched(info);
    attempt.recordingName = QStringLiteral("clip-2026-03-01-201507.caf");
    attempt.originalName = QStringLiteral("original-X.mp3");
    attempt.deepSearchStatus = QStringLiteral("Deep search 4/16 matched");
    Candidate candidate;
    candidate.info = info;
    candidate.sightings = 2;
    candidate.score = 1.6;
    candidate.firstHeardAt = 3.25;
    attempt.candidates = QList<Candidate> { candidate };
    attempt.displayName = QStringLiteral("set.mp3");
    return attempt;
}

} // namespace

TEST(DetectionPayload, FnvOneAOfKnownInputs)
{
    // With no bytes to mix in, FNV-1a returns its 64-bit starting value unchanged.
    EXPECT_EQ(DetectionPayload::contentHash(QByteArray()), qint64(0xcbf29ce484222325ULL));
    EXPECT_EQ(DetectionPayload::contentHash("a"), qint64(0xaf63dc4c8601ec8cULL));
    EXPECT_EQ(DetectionPayload::contentHash("foobar"), qint64(0x85944171f73967e8ULL));
    // The top bit of 0xaf63dc4c8601ec8c is set, so the same bits read as a signed number are
    // negative. Code that handles hashes must not treat a negative one as invalid.
    EXPECT_LT(DetectionPayload::contentHash("a"), 0) << "stored as a signed integer";
}

TEST(DetectionPayload, SortedCompactWithoutLocalFileNames)
{
    const auto payload = DetectionPayload::encode(richAttempt());
    ASSERT_TRUE(payload.has_value());
    EXPECT_FALSE(payload->contains("recordingName"));
    EXPECT_FALSE(payload->contains("originalName"));
    EXPECT_FALSE(payload->contains('\n'));
    // The prefix also fixes the order on the nested levels: firstHeardAt before info, and artist
    // first within info.
    EXPECT_TRUE(
        payload->startsWith("{\"candidates\":[{\"firstHeardAt\":3.25,\"info\":{\"artist\":"))
        << payload->constData();
    // The comma right after 0.8 matters, as it rules out further digits.
    EXPECT_TRUE(payload->contains("\"confidence\":0.8,")) << "a 32-bit float in its shortest form";
    EXPECT_TRUE(payload->contains("\"startedAt\":\"2026-03-01T20:15:07Z\""));
    EXPECT_TRUE(payload->contains("\"id\":\"1B4E28BA-2FA1-11D2-883F-0016D3CCA427\""));

    // Keys at the top level come in sorted order.
    const QJsonObject object = QJsonDocument::fromJson(*payload).object();
    QList<qsizetype> positions;
    // keys() returns the names sorted, so positions that rise along with it show that the text has
    // the same order.
    for (const QString &key : object.keys())
        positions.append(payload->indexOf("\"" + key.toUtf8() + "\":"));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST(DetectionPayload, SameContentSameBytesAndReencodingADecodedPayloadKeepsTheHash)
{
    const Attempt attempt = richAttempt();
    const QByteArray first = *DetectionPayload::encode(attempt);
    EXPECT_EQ(*DetectionPayload::encode(attempt), first);

    QString error;
    const auto decoded = attemptFromJson(QJsonDocument::fromJson(first).object(), &error);
    ASSERT_TRUE(decoded.has_value()) << error.toStdString();
    // The decoded attempt has lost its local file names, yet the bytes match because encode leaves
    // them out in any case.
    const QByteArray again = *DetectionPayload::encode(*decoded);
    EXPECT_EQ(again, first);
    EXPECT_EQ(DetectionPayload::contentHash(again), DetectionPayload::contentHash(first));

    // A start time with fractions of a second gives the same payload as the whole second.
    Attempt fractional = attempt;
    // 730 ms is past the half second, so this tells cutting off from rounding: 20:15:07.730 must
    // stay at :07 and not become :08.
    fractional.startedAt = attempt.startedAt.addMSecs(730);
    EXPECT_EQ(*DetectionPayload::encode(fractional), first);
}

TEST(DetectionPayload, OnlyFieldsThatTravelChangeTheHash)
{
    const Attempt base = richAttempt();
    const qint64 baseHash = DetectionPayload::contentHash(*DetectionPayload::encode(base));
    struct Case {
        const char *name;
        std::function<void(Attempt &)> change;
        // False only for the two local file names. A new field that is part of the payload belongs
        // here with true.
        bool changesHash;
    };
    const Case cases[] = {
        { "recording name", [](Attempt &a) { a.recordingName = QStringLiteral("other.caf"); },
            false },
        { "original name removed", [](Attempt &a) { a.originalName.reset(); }, false },
        { "result", [](Attempt &a) { a.result = Attempt::Result::noMatch(); }, true },
        { "failure message",
            [](Attempt &a) { a.result = Attempt::Result::failed(QStringLiteral("x")); }, true },
        { "candidates", [](Attempt &a) { a.candidates.reset(); }, true },
        { "deep-search status",
            [](Attempt &a) { a.deepSearchStatus = QStringLiteral("Deep search done"); }, true },
        { "display name", [](Attempt &a) { a.displayName = QStringLiteral("b.mp3"); }, true },
        { "seconds listened", [](Attempt &a) { a.secondsListened = 12.346; }, true },
        { "no-match count", [](Attempt &a) { a.noMatchCount = 4; }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the base, so changes do not add up and a differing
        // hash points to one field.
        Attempt changed = base;
        c.change(changed);
        const auto payload = DetectionPayload::encode(changed);
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(DetectionPayload::contentHash(*payload) != baseHash, c.changesHash);
    }
}

TEST(DetectionPayload, UnencodableAttemptGivesNothing)
{
    Attempt attempt = richAttempt();
    // JSON has no way to write infinity, so encode has to give up on the whole attempt instead of
    // writing a substitute.
    attempt.secondsListened = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(DetectionPayload::encode(attempt).has_value());
}

TEST(DetectionPayload, StartedAtWithMilliseconds)
{
    // The input has an offset and a two-digit fraction: 21:15:07.25 at +01:00 becomes 20:15:07.250
    // in UTC, padded to three digits. This is a different format from startedAt inside the
    // payload, which stops at whole seconds.
    const QDateTime time
        = QDateTime::fromString(QStringLiteral("2026-03-01T21:15:07.25+01:00"), Qt::ISODateWithMs);
    EXPECT_EQ(DetectionPayload::startedAtText(time), QStringLiteral("2026-03-01T20:15:07.250Z"));
}
