// The attempt row's title, chip, content and media rules for each kind of result.
#include "AttemptRowModel.h"
#include "AttemptRowText.h"
#include "DeepSearchDisplay.h"
#include "JsonWriter.h"
#include "ListenTestSongs.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

MatchInfo song(const QString &title)
{
    return testSong(title);
}

Candidate candidate(const QString &title)
{
    return testCandidate(title);
}

// The defaults matter to the expected texts: 14 seconds is where "Nothing matched after 14.0 s."
// comes from. The start time is fixed, while the id is new at each call.
Attempt attempt(Attempt::Result result, AudioSourceKind source = AudioSourceKind::microphone, double seconds = 14)
{
    Attempt a;
    a.id = QUuid::createUuid();
    a.startedAt = QDateTime(QDate(2026, 3, 1), QTime(20, 15));
    a.source = source;
    a.secondsListened = seconds;
    a.result = std::move(result);
    return a;
}

TEST(AttemptRowText, Titles)
{
    // Seconds are rounded to one decimal, so 7.26 gives 7.3. The same 7.26 comes back in the row
    // model's test.
    EXPECT_EQ(AttemptRowText::title(attempt(Attempt::Result::noMatch(), AudioSourceKind::microphone, 7.26)),
        QStringLiteral("Listened 7.3 s"));
    EXPECT_EQ(AttemptRowText::title(attempt(Attempt::Result::noMatch(), AudioSourceKind::microphone, 12.5)),
        QStringLiteral("Listened 12.5 s"));
    // The attempt still carries the default 14 seconds, but a file's title leaves them out.
    EXPECT_EQ(AttemptRowText::title(attempt(Attempt::Result::noMatch(), AudioSourceKind::file)),
        QStringLiteral("File"));
    Attempt named = attempt(Attempt::Result::noMatch(), AudioSourceKind::file);
    named.displayName = QStringLiteral("set.mp4");
    EXPECT_EQ(AttemptRowText::title(named), QStringLiteral("set.mp4"));
    // An empty name counts as no name, so the title goes back to the general word and not to a
    // blank line.
    named.displayName = QString();
    EXPECT_EQ(AttemptRowText::title(named), QStringLiteral("File"));
}

TEST(AttemptRowText, ChipAndContentByResult)
{
    using Kind = AttemptRowText::ContentKind;
    using Color = AttemptRowText::ChipColor;
    Attempt three = attempt(Attempt::Result::matched(song(QStringLiteral("A"))));
    // The result names one song and the list three. The chip has to count the list, hence "3
    // possible" and not "1 match".
    three.candidates = QList<Candidate> { candidate(QStringLiteral("A")), candidate(QStringLiteral("B")),
        candidate(QStringLiteral("C")) };
    Attempt one = attempt(Attempt::Result::matched(song(QStringLiteral("A"))));
    one.candidates = QList<Candidate> { candidate(QStringLiteral("A")) };
    struct Case {
        const char *name;
        Attempt attempt;
        QString chip;
        Color color;
        Kind kind;
        // Empty for the cards and the placeholder, which have no sentence of their own to show.
        QString text;
    };
    // The first case has to stay first, as cases[0] is used again after the loop. It has a matched
    // song but no candidate list, and still reads "1 match" and shows cards. The two listening
    // cases differ by source: the microphone shows its running seconds (3.26 becomes 3.3), a file
    // only a placeholder.
    const Case cases[] = {
        { "match without candidates", attempt(Attempt::Result::matched(song(QStringLiteral("A")))),
            QStringLiteral("1 match"), Color::green, Kind::cards, {} },
        { "match with one", one, QStringLiteral("1 match"), Color::green, Kind::cards, {} },
        { "match with three", three, QStringLiteral("3 possible"), Color::green, Kind::cards, {} },
        { "failed", attempt(Attempt::Result::failed(QStringLiteral("The file has no sound"))),
            QStringLiteral("Failed"), Color::red, Kind::failure, QStringLiteral("The file has no sound") },
        { "listening", attempt(Attempt::Result::listening(), AudioSourceKind::microphone, 3.26),
            QStringLiteral("Listening…"), Color::secondary, Kind::listening,
            QStringLiteral("Listening… 3.3 s") },
        { "file being read", attempt(Attempt::Result::listening(), AudioSourceKind::file),
            QStringLiteral("Listening…"), Color::secondary, Kind::placeholder, {} },
        { "no match", attempt(Attempt::Result::noMatch()), QStringLiteral("No match"), Color::secondary,
            Kind::noMatch, QStringLiteral("Nothing matched after 14.0 s.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttemptRowText::chip(c.attempt).text, c.chip);
        EXPECT_EQ(AttemptRowText::chip(c.attempt).color, c.color);
        EXPECT_EQ(AttemptRowText::contentKind(c.attempt), c.kind);
        EXPECT_EQ(AttemptRowText::contentText(c.attempt), c.text);
    }
    EXPECT_EQ(AttemptRowText::matchedCandidates(three).size(), 3);
    // Without a list, the one candidate is made from the matched song itself: a single sighting,
    // the full score, and no time at which it was first heard.
    const QList<Candidate> alone = AttemptRowText::matchedCandidates(cases[0].attempt);
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone.first().sightings, 1);
    EXPECT_EQ(alone.first().score, 1.0);
    EXPECT_FALSE(alone.first().firstHeardAt);
}

TEST(AttemptRowText, HeaderSymbolsAndSubtitle)
{
    EXPECT_EQ(AttemptRowText::sourceSymbol(AudioSourceKind::systemAudio), QStringLiteral("desktopcomputer"));
    EXPECT_EQ(AttemptRowText::sourceSymbol(AudioSourceKind::file), QStringLiteral("doc.badge.ellipsis"));
    EXPECT_EQ(AttemptRowText::sourceSymbol(AudioSourceKind::microphone), QStringLiteral("mic"));
    // A broadcast has no symbol of its own and shares the microphone's.
    EXPECT_EQ(AttemptRowText::sourceSymbol(AudioSourceKind::broadcast), QStringLiteral("mic"));
    const QString subtitle = AttemptRowText::subtitle(attempt(Attempt::Result::noMatch(), AudioSourceKind::systemAudio));
    // The date's wording follows the locale of the machine running the test, so only the ending is
    // compared in full. The next check just looks for a 1, which the day and the minute 15 both
    // hold.
    EXPECT_TRUE(subtitle.endsWith(QStringLiteral(" · Computer audio"))) << subtitle.toStdString();
    EXPECT_TRUE(subtitle.contains(QStringLiteral("1"))) << subtitle.toStdString();
}

// The date line gives the abbreviated month, the day, the hour and the minute, never seconds, in
// the locale's own 12- or 24-hour habit.
TEST(AttemptRowText, TheDateLineEndsAtTheMinute)
{
    Attempt a = attempt(Attempt::Result::noMatch(), AudioSourceKind::systemAudio);
    // Chosen to show mistakes: 18 differs from 6 on a 12-hour clock, and the 25 seconds would be
    // seen if they got into the line.
    a.startedAt = QDateTime(QDate(2024, 12, 31), QTime(18, 35, 25));
    // The month stands before the day in each locale, also where the local habit is the other way
    // round. What changes is the month's name, the separator of the time (18:35, 18.35, 18 h 35)
    // and the AM/PM marker.
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char *expected;
    } cases[] = {
        { QLocale::C, QLocale::AnyTerritory, "Dec 31, 18:35 \u00B7 Computer audio" },
        { QLocale::English, QLocale::UnitedStates, "Dec 31, 6:35 PM \u00B7 Computer audio" },
        { QLocale::English, QLocale::UnitedKingdom, "Dec 31, 18:35 \u00B7 Computer audio" },
        { QLocale::Finnish, QLocale::Finland, "jouluk. 31, 18.35 \u00B7 Computer audio" },
        { QLocale::French, QLocale::Canada, "d\u00E9c. 31, 18 h 35 \u00B7 Computer audio" },
    };
    // A default-constructed QLocale is the current default, kept here because the loop changes it
    // for the whole process.
    const QLocale before;
    for (const auto &c : cases) {
        QLocale::setDefault(QLocale(c.language, c.territory));
        SCOPED_TRACE(QLocale().name().toStdString());
        // Newer locale data puts a narrow no-break space before the AM/PM marker.
        const QString shown = AttemptRowText::subtitle(a).replace(QChar(0x202F), u' ');
        // Compared as UTF-8 strings so that a failure prints readable text.
        EXPECT_EQ(shown.toStdString(), c.expected);
    }
    // Reached even when a case fails, since EXPECT_EQ does not leave the test. Later tests would
    // otherwise run in Canadian French.
    QLocale::setDefault(before);
}

TEST(AttemptRowText, MediaIsTheExistingOriginalElseTheRecording)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char *name : { "clip.caf", "original.mp3" }) {
        QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        // Opening for writing creates the file. It stays empty, as the choice of media depends on
        // which files exist and not on what is in them.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Both files are there, so this shows which of the two is preferred.
    Attempt both = attempt(Attempt::Result::noMatch());
    both.recordingName = QStringLiteral("clip.caf");
    both.originalName = QStringLiteral("original.mp3");
    EXPECT_EQ(AttemptRowText::mediaPath(both, folder.path()), QDir(folder.path()).filePath(QStringLiteral("original.mp3")));

    Attempt recording = both;
    recording.originalName.reset();
    EXPECT_EQ(AttemptRowText::mediaPath(recording, folder.path()), QDir(folder.path()).filePath(QStringLiteral("clip.caf")));

    // The name and the file are the same as in the case before; the result alone takes the media
    // away.
    Attempt listening = recording;
    listening.result = Attempt::Result::listening();
    EXPECT_EQ(AttemptRowText::mediaPath(listening, folder.path()), std::nullopt);

    // A name is not enough: the file behind it has to be there as well.
    Attempt deleted = recording;
    deleted.recordingName = QStringLiteral("gone.caf");
    EXPECT_EQ(AttemptRowText::mediaPath(deleted, folder.path()), std::nullopt);

    Attempt none = attempt(Attempt::Result::noMatch());
    EXPECT_EQ(AttemptRowText::mediaPath(none, folder.path()), std::nullopt);

    // A name from a downloaded history may not reach outside the recordings folder.
    Attempt outside = recording;
    // For a folder /tmp/x this gives ../x/clip.caf, which leads back to the clip.caf made above.
    // The file does exist, so the empty answer can only come from the form of the name.
    outside.recordingName = QStringLiteral("../") + QDir(folder.path()).dirName() + QStringLiteral("/clip.caf");
    EXPECT_EQ(AttemptRowText::mediaPath(outside, folder.path()), std::nullopt);
    EXPECT_EQ(AttemptRowText::recordingTitle(none), QStringLiteral("Recording"));
}

TEST(AttemptRowText, DeepSearchLineIsLeftToThePlaceholderWhileAFileIsRead)
{
    // A file that is still listening makes the row a placeholder. The status is set, so a missing
    // line below is due to the placeholder and not to a lack of text.
    Attempt reading = attempt(Attempt::Result::listening(), AudioSourceKind::file);
    reading.deepSearchStatus = QStringLiteral("Deep search 3/16");
    EXPECT_TRUE(AttemptRowText::isFilePlaceholder(reading));
    EXPECT_FALSE(AttemptRowText::showsDeepSearchLine(reading));
    // With no display name the placeholder says "Video", where title() says "File".
    EXPECT_EQ(AttemptRowText::placeholderName(reading), QStringLiteral("Video"));
    Attempt done = reading;
    done.result = Attempt::Result::noMatch();
    // The expected value is asked of DeepSearchDisplay and not written out: once the file is read,
    // the line shows exactly when that function has something to show for the status.
    EXPECT_EQ(AttemptRowText::showsDeepSearchLine(done), DeepSearchDisplay::shown(*done.deepSearchStatus).has_value());
    Attempt none = done;
    none.deepSearchStatus.reset();
    EXPECT_FALSE(AttemptRowText::showsDeepSearchLine(none));
}

// The row takes an attempt in each form its callers hand over: the history list's attempt value,
// its JSON text (the listen tab's previews) and its JSON object; anything else shows no attempt.
TEST(AttemptRowModel, TakesAttemptsInEachFormItsCallersHandOver)
{
    Attempt matched = attempt(Attempt::Result::matched(song(QStringLiteral("Blue"))), AudioSourceKind::systemAudio, 7.26);
    matched.candidates = QList<Candidate> { candidate(QStringLiteral("Blue")), candidate(QStringLiteral("Red")) };
    JsonWriter writer;
    writeJson(writer, matched);
    const QString json = QString::fromUtf8(writer.bytes());
    // The text and the map both come from the same written attempt, so the three forms have to
    // give the same row. A field lost on the way through JSON would show up here as a difference.
    const QVariant forms[] = { QVariant::fromValue(matched), QVariant(json),
        QVariant(QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap()) };
    for (const QVariant &form : forms) {
        SCOPED_TRACE(form.typeName());
        // A new row for each form, so that nothing set by the form before can pass for a result.
        AttemptRowModel row;
        row.setAttemptValue(form);
        ASSERT_TRUE(row.hasAttempt());
        EXPECT_EQ(row.title(), QStringLiteral("Listened 7.3 s"));
        // Counted from the two candidates, which therefore have to survive the trip through JSON,
        // as does the count of cards below.
        EXPECT_EQ(row.chipText(), QStringLiteral("2 possible"));
        EXPECT_EQ(row.cards()->count(), 2);
        // A number is none of the three forms. It has to clear the row, not leave the attempt set
        // just before.
        row.setAttemptValue(QVariant(42));
        EXPECT_FALSE(row.hasAttempt());
    }
}

} // namespace
