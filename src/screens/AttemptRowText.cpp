/*
 * Derives what an attempt's row shows from the Attempt alone, with functions that keep no state
 * between calls. The chip and the content kind are both chosen from the kind of the result, and
 * contentText goes by contentKind, so the text fits the layout the row uses. For the recording
 * bar, mediaName picks a stored name and mediaPath checks that name and looks for the file on
 * disk. isFilePlaceholder separates a file being read from live listening, both for the content
 * kind and for the deep-search line.
 */
#include "AttemptRowText.h"

#include "DeepSearchDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace AttemptRowText {

namespace {

// QString::asprintf formats numbers in the C locale, so the decimal mark is a point in every
// language: 12.5 gives "12.5 s".
QString seconds(double value)
{
    return QString::asprintf("%.1f s", value);
}

// The locale's short time without its seconds: the row shows hours and minutes only, and the "C"
// locale's short time ("HH:mm:ss") is the one that carries seconds. Quoted literals stay as they
// are; a seconds field goes together with the separator before it.
QString hourAndMinute(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString kept;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            // The quote itself is still appended below, because toString needs it to recognise the
            // literal text.
            quoted = !quoted;
        } else if (!quoted && c == u's') {
            // With "HH:mm:ss", `kept` is "HH:mm:" when the first s is met; dropping the colon
            // leaves "HH:mm".
            if (!kept.isEmpty() && (kept.back() == u':' || kept.back() == u'.'))
                kept.chop(1);
            // Passes over the rest of the run, so "ss" counts as one field and its second s does
            // not take another separator away.
            while (i + 1 < format.size() && format.at(i + 1) == u's')
                ++i;
            continue;
        }
        kept.append(c);
    }
    return kept.trimmed();
}

} // namespace

QString title(const Attempt &attempt)
{
    if (attempt.displayName && !attempt.displayName->isEmpty())
        return *attempt.displayName;
    if (attempt.source == AudioSourceKind::file)
        return QStringLiteral("File");
    return QStringLiteral("Listened ") + seconds(attempt.secondsListened);
}

QString sourceSymbol(AudioSourceKind source)
{
    switch (source) {
    case AudioSourceKind::systemAudio:
        return QStringLiteral("desktopcomputer");
    case AudioSourceKind::file:
        return QStringLiteral("doc.badge.ellipsis");
    case AudioSourceKind::microphone:
    case AudioSourceKind::broadcast:
        break;
    }
    return QStringLiteral("mic");
}

QString subtitle(const Attempt &attempt)
{
    const QLocale locale;
    // The locale's short time keeps its own 12- or 24-hour habit and AM/PM marker.
    const QDateTime local = attempt.startedAt.toLocalTime();
    // Date and time are formatted separately because the date's pattern is fixed while the time's
    // pattern comes from the locale.
    const QString when = attempt.startedAt.isValid()
        ? locale.toString(local, QStringLiteral("MMM d, ")) + locale.toString(local.time(), hourAndMinute(locale))
        : QString();
    return when + QStringLiteral(" \u00B7 ") + label(attempt.source);
}

Chip chip(const Attempt &attempt)
{
    switch (attempt.result.kind()) {
    case Attempt::Result::Kind::matched: {
        // A match without stored candidates still has one card, built by matchedCandidates, so
        // counts of 0 and 1 both read "1 match"; a count of 3 reads "3 possible".
        const qsizetype count = attempt.candidates ? attempt.candidates->size() : 0;
        if (count < 2)
            return { QStringLiteral("1 match"), ChipColor::green };
        // %lld needs a 64-bit argument, while the width of qsizetype follows the platform.
        return { QString::asprintf("%lld possible", qint64(count)), ChipColor::green };
    }
    case Attempt::Result::Kind::failed:
        return { QStringLiteral("Failed"), ChipColor::red };
    case Attempt::Result::Kind::listening:
        return { QStringLiteral("Listening\u2026"), ChipColor::secondary };
    case Attempt::Result::Kind::noMatch:
        break;
    }
    return { QStringLiteral("No match"), ChipColor::secondary };
}

bool isFilePlaceholder(const Attempt &attempt)
{
    return attempt.result.isListening() && attempt.source == AudioSourceKind::file;
}

ContentKind contentKind(const Attempt &attempt)
{
    switch (attempt.result.kind()) {
    case Attempt::Result::Kind::matched:
        return ContentKind::cards;
    case Attempt::Result::Kind::failed:
        return ContentKind::failure;
    case Attempt::Result::Kind::listening:
        // The result kind alone is not enough here: a file shows its placeholder, while the other
        // sources show the seconds listened.
        return isFilePlaceholder(attempt) ? ContentKind::placeholder : ContentKind::listening;
    case Attempt::Result::Kind::noMatch:
        break;
    }
    return ContentKind::noMatch;
}

QString contentText(const Attempt &attempt)
{
    switch (contentKind(attempt)) {
    case ContentKind::failure:
        return attempt.result.message();
    case ContentKind::listening:
        return QStringLiteral("Listening\u2026 ") + seconds(attempt.secondsListened);
    case ContentKind::noMatch:
        return QStringLiteral("Nothing matched after ") + seconds(attempt.secondsListened)
            + QStringLiteral(".");
    case ContentKind::cards:
    case ContentKind::placeholder:
        break;
    }
    return {};
}

QString placeholderName(const Attempt &attempt)
{
    return attempt.displayName.value_or(QStringLiteral("Video"));
}

QList<Candidate> matchedCandidates(const Attempt &attempt)
{
    // A stored list that is empty is treated like a missing one, so a match never ends up without
    // a card.
    if (attempt.candidates && !attempt.candidates->isEmpty())
        return *attempt.candidates;
    const MatchInfo *info = attempt.result.match();
    // Without stored candidates and without a match there is nothing to build a card from, and the
    // list is empty.
    if (!info)
        return {};
    Candidate only;
    only.info = *info;
    only.sightings = 1;
    only.score = 1.0;
    return { only };
}

std::optional<QString> mediaName(const Attempt &attempt)
{
    if (attempt.result.isListening())
        return std::nullopt;
    if (attempt.originalName)
        return attempt.originalName;
    return attempt.recordingName;
}

std::optional<QString> mediaPath(const Attempt &attempt, const QString &folder)
{
    const std::optional<QString> name = mediaName(attempt);
    // A stored name is a file name in the folder; one that would reach outside it is not offered.
    if (!name || name->isEmpty() || name->contains(QLatin1Char('/')) || *name == QLatin1String("..")
        || *name == QLatin1String("."))
        return std::nullopt;
    const QString path = QDir(folder).filePath(*name);
    // Looked up on each call, so a file deleted since is no longer offered. A folder of that name
    // does not count; a symbolic link to a file does.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QString recordingTitle(const Attempt &attempt)
{
    return attempt.displayName.value_or(QStringLiteral("Recording"));
}

bool showsDeepSearchLine(const Attempt &attempt)
{
    // The first test guards the dereference; the second leaves out a status for which
    // DeepSearchDisplay has nothing to show.
    return attempt.deepSearchStatus && DeepSearchDisplay::shown(*attempt.deepSearchStatus)
        && !isFilePlaceholder(attempt);
}

} // namespace AttemptRowText
