#pragma once

#include <QSet>
#include <QString>
#include <optional>

// The text rules by which an identified song is compared with a library track: both sides are
// reduced to sets of folded words, so that case, accents, apostrophes, mix names in brackets and
// featured-artist words do not keep a song from being found.
namespace LibraryMatchText {

// Apostrophes deleted (the letters join), case and diacritics folded ("É" -> "e"), every scalar
// that is not a letter, mark or digit turned into a space, then split into a set of words.
QSet<QString> words(const QString &text);

// Bracketed parts removed, only the part before the first " - " kept, then the word set.
QSet<QString> titleKey(const QString &text);

// Featuring, "with", "vs", "x", "&" and "and" removed as whole words, then the word set.
QSet<QString> artistKey(const QString &text);

} // namespace LibraryMatchText

namespace LibraryMatch {

// How sure a hit is; ordered by raw value.
enum class Strength : int { possible = 0, strong = 1, exact = 2 };

// The keys of one side: title and artist word sets and the upper-cased ISRC (empty when absent).
struct SideKeys {
    QSet<QString> title;
    QSet<QString> artist;
    QString isrc;

    static SideKeys of(
        const QString &title, const QString &artist, const std::optional<QString> &isrc);
};

std::optional<Strength> judge(const SideKeys &song, const SideKeys &track);

// The judgement of one song against one track on the three fields that count: the same ISRC is
// exact; otherwise agreeing artists with equal title words are strong, and close titles possible.
std::optional<Strength> judge(const QString &songTitle, const QString &songArtist,
    const std::optional<QString> &songIsrc, const QString &trackTitle, const QString &trackArtist,
    const std::optional<QString> &trackIsrc);

} // namespace LibraryMatch
