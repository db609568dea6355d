/*
 * Reduces titles and artists to sets of folded words and grades how well two songs agree.
 * titleKey() and artistKey() cut away what should not count and hand the rest to words();
 * SideKeys::of() gathers one side's keys, and judge() compares two sides, stopping at the first
 * rule that decides. As the keys are sets, word order and repeated words make no difference.
 */
#include "LibraryMatchText.h"

#include <QRegularExpression>

namespace LibraryMatchText {

namespace {

bool isMark(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

bool isAlphanumeric(char32_t c)
{
    return QChar::isLetterOrNumber(c) || isMark(c);
}

// Case and diacritic folding: compatibility decomposition splits "É" into "E" and a combining
// accent (and "ﬁ" into "fi"); the marks are dropped and what is left is case-folded.
QString folded(const QString &text)
{
    // The split must come before the mark test: a precomposed "É" is a single letter and would
    // keep its accent.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const char32_t c : decomposed.toUcs4()) {
        if (isMark(c))
            continue;
        out.append(QChar::fromUcs4(c));
    }
    return out.toCaseFolded();
}

} // namespace

QSet<QString> words(const QString &text)
{
    // Deleted and not turned into a space: "Don't" gives "dont", where a space would give "don"
    // and "t".
    static const QRegularExpression apostrophes(QStringLiteral("['\u2019`]"));
    QString cleaned = text;
    cleaned.replace(apostrophes, QString());
    const QString lower = folded(cleaned).toLower();

    QString spaced;
    spaced.reserve(lower.size());
    for (const char32_t c : lower.toUcs4()) {
        if (isAlphanumeric(c))
            spaced.append(QChar::fromUcs4(c));
        else
            spaced.append(QLatin1Char(' '));
    }

    QSet<QString> set;
    for (const QString &piece : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        set.insert(piece);
    return set;
}

QSet<QString> titleKey(const QString &text)
{
    static const QRegularExpression brackets(QStringLiteral("[\\(\\[][^\\)\\]]*[\\)\\]]"));
    QString stripped = text;
    stripped.replace(brackets, QStringLiteral(" "));
    // Searched after the brackets are gone, so a dash inside them cuts nothing: "Song (A - B) Two"
    // still keeps "two".
    const qsizetype dash = stripped.indexOf(QStringLiteral(" - "));
    if (dash >= 0)
        stripped.truncate(dash);
    return words(stripped);
}

QSet<QString> artistKey(const QString &text)
{
    // Unicode word boundaries, so that an "x" next to an accented letter is not taken as a word.
    static const QRegularExpression joiners(
        QStringLiteral("\\b(feat\\.?|ft\\.?|featuring|with|vs\\.?|x|&|and)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString stripped = text;
    stripped.replace(joiners, QStringLiteral(" "));
    return words(stripped);
}

} // namespace LibraryMatchText

namespace LibraryMatch {

SideKeys SideKeys::of(
    const QString &title, const QString &artist, const std::optional<QString> &isrc)
{
    return SideKeys { LibraryMatchText::titleKey(title), LibraryMatchText::artistKey(artist),
        isrc ? isrc->toUpper() : QString() };
}

std::optional<Strength> judge(const SideKeys &song, const SideKeys &track)
{
    // The empty test keeps two sides without an ISRC from counting as equal. Differing ISRCs do
    // not rule out a hit; the words then decide.
    if (!song.isrc.isEmpty() && song.isrc == track.isrc)
        return Strength::exact;

    // An empty set is contained in every set, so it would pass the containment tests below.
    if (song.title.isEmpty() || track.title.isEmpty() || song.artist.isEmpty()
        || track.artist.isEmpty())
        return std::nullopt;

    const bool artistsAgree
        = song.artist.contains(track.artist) || track.artist.contains(song.artist);
    if (!artistsAgree)
        return std::nullopt;

    if (song.title == track.title)
        return Strength::strong;
    if (song.title.contains(track.title) || track.title.contains(song.title))
        return Strength::possible;

    // intersect() and unite() change the set they are called on, hence the copies. {one, more,
    // night} and {one, more, time} share 2 of 4 words, 0.5, just enough; {one, night} and {one,
    // day} share 1 of 3 and fail.
    const double shared = double(QSet<QString>(song.title).intersect(track.title).size());
    const double either = double(QSet<QString>(song.title).unite(track.title).size());
    if (shared / either >= 0.5)
        return Strength::possible;
    return std::nullopt;
}

std::optional<Strength> judge(const QString &songTitle, const QString &songArtist,
    const std::optional<QString> &songIsrc, const QString &trackTitle, const QString &trackArtist,
    const std::optional<QString> &trackIsrc)
{
    return judge(SideKeys::of(songTitle, songArtist, songIsrc),
        SideKeys::of(trackTitle, trackArtist, trackIsrc));
}

} // namespace LibraryMatch
