/*
 * Checks how a song is matched to library tracks, from the bottom up: text reduced to a set of
 * words, title and artist keys, the judgement of one song against one track, and the search
 * through a list. The upper tables rely on the same folding and bracket rules as the lower ones,
 * so a change to those rules can show up at several levels. Most cases sit in tables whose loops
 * put the row's name in a scoped trace, which tells the broken row. The tests work on literals in
 * memory and share no state.
 */
#include "LibraryMatchText.h"

#include <gtest/gtest.h>
#include <optional>

using LibraryMatch::Strength;

namespace {

// Order and repeats in the list do not matter, and set({}) is the empty set. The bytes are read as
// UTF-8, which the accented and Cyrillic literals need.
QSet<QString> set(std::initializer_list<const char *> items)
{
    QSet<QString> out;
    for (const char *item : items)
        out.insert(QString::fromUtf8(item));
    return out;
}

} // namespace

TEST(LibraryMatchText, WordsFoldCaseDiacriticsApostrophesAndSeparators)
{
    struct Case {
        const char *name;
        const char *text;
        QSet<QString> expected;
    };
    // An apostrophe vanishes and joins its neighbours, while slash, comma and dash part words:
    // "Rock'n`roll" is one word, "Blue/Green,red" is three. In "la la LA" the last word differs
    // only by case, so folding leaves a single entry.
    const Case cases[] = {
        { "accented capital", "École Été", set({ "ecole", "ete" }) },
        { "curly apostrophe joins", "Don\u2019t Stop", set({ "dont", "stop" }) },
        { "straight and grave apostrophes", "Rock'n`roll", set({ "rocknroll" }) },
        { "punctuation splits", "Blue/Green,red", set({ "blue", "green", "red" }) },
        { "duplicates collapse", "la la LA", set({ "la" }) },
        { "ligature decomposes", "\uFB01re", set({ "fire" }) },
        { "digits kept", "Track 2", set({ "track", "2" }) },
        { "other scripts kept", "Привет мир", set({ "привет", "мир" }) },
        { "only separators", " - / ", set({}) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibraryMatchText::words(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(LibraryMatchText, TitleAndArtistKeys)
{
    EXPECT_EQ(LibraryMatchText::titleKey(QStringLiteral("Song (Extended Mix)")), set({ "song" }));
    EXPECT_EQ(LibraryMatchText::titleKey(QStringLiteral("Song [feat. Someone]")), set({ "song" }));
    // A round bracket may be closed by a square one.
    EXPECT_EQ(LibraryMatchText::titleKey(QStringLiteral("Song (VIP] Dub")), set({ "song", "dub" }));
    // Both parts behind a spaced dash go, not just the last one: cutting off only "- 2" would
    // leave song, radio and edit.
    EXPECT_EQ(LibraryMatchText::titleKey(QStringLiteral("Song - Radio Edit - 2")), set({ "song" }));
    // The dash rule needs blanks on both sides.
    EXPECT_EQ(LibraryMatchText::titleKey(QStringLiteral("Hi-Fi")), set({ "hi", "fi" }));
    // Nothing is left once the bracket is dropped. An empty key matches nothing, not even its
    // equal, as the bracket-only row of the judge test shows.
    EXPECT_EQ(LibraryMatchText::titleKey(QStringLiteral("(Intro)")), set({}));

    EXPECT_EQ(LibraryMatchText::artistKey(QStringLiteral("Artist feat. Other")),
        set({ "artist", "other" }));
    // Six joiners between seven names; FT shows that capitals do not matter and "vs." that a dot
    // may follow.
    EXPECT_EQ(LibraryMatchText::artistKey(QStringLiteral("A FT B vs. C x D with E and F & G")),
        set({ "a", "b", "c", "d", "e", "f", "g" }));
    // Joining words count only as whole words.
    EXPECT_EQ(
        LibraryMatchText::artistKey(QStringLiteral("Xander Band")), set({ "xander", "band" }));
    // The accented letter has to count as part of the word. If it were taken for a boundary, the x
    // after it would be dropped as a joining word.
    EXPECT_EQ(LibraryMatchText::artistKey(QStringLiteral("Éx")), set({ "ex" }));
}

TEST(LibraryMatch, JudgeOfOneSongAgainstOneTrack)
{
    struct Case {
        const char *name;
        const char *songTitle;
        const char *songArtist;
        std::optional<QString> songIsrc;
        const char *trackTitle;
        const char *trackArtist;
        std::optional<QString> trackIsrc;
        std::optional<Strength> expected;
    };
    const auto none = std::optional<QString>();
    // Gives a present value even for an empty literal, so that rows can tell an empty ISRC from an
    // absent one.
    const auto isrc
        = [](const char *code) { return std::optional<QString>(QString::fromUtf8(code)); };
    // Equal ISRCs win whatever the words say, but empty ones prove nothing. Otherwise equal title
    // keys give strong when one artist's words contain the other's. Differing titles by the same
    // artist give possible when one contains the other or when they share half of their distinct
    // words: "a b c" and "a b d" share 2 of 4, while "a b c" and "a d e" share only 1 of 5 and do
    // not match.
    const Case cases[] = {
        { "same ISRC in other case decides alone", "One", "Alpha", isrc("usrc17607839"), "Two",
            "Beta", isrc("USRC17607839"), Strength::exact },
        { "empty song ISRC: words decide", "Song", "Artist", isrc(""), "Song", "Artist", isrc(""),
            Strength::strong },
        { "no track ISRC: words decide", "Song", "Artist", isrc("X1"), "Other", "Artist", none,
            std::nullopt },
        { "different ISRCs, same words", "Song", "Artist", isrc("AAA"), "Song", "Artist",
            isrc("BBB"), Strength::strong },
        { "extended mix", "Song (Extended Mix)", "Artist", none, "Song", "Artist", none,
            Strength::strong },
        { "radio edit", "Song - Radio Edit", "Artist", none, "Song", "Artist", none,
            Strength::strong },
        { "square brackets", "Song [VIP]", "Artist", none, "Song", "Artist", none,
            Strength::strong },
        { "accents and case", "ÉTÉ", "Zoé", none, "ete", "ZOE", none, Strength::strong },
        { "featured artist", "Song", "Artist feat. Other", none, "Song", "Artist", none,
            Strength::strong },
        { "alpha & beta against beta", "Song", "Alpha & Beta", none, "Song", "Beta", none,
            Strength::strong },
        { "artists with no word in common", "Song", "Alpha", none, "Song", "Gamma", none,
            std::nullopt },
        { "artists overlapping but neither a subset", "Song", "Alpha Beta", none, "Song",
            "Beta Gamma", none, std::nullopt },
        { "bracket-only title", "(Intro)", "Artist", none, "(Intro)", "Artist", none,
            std::nullopt },
        { "empty artist", "Song", "", none, "Song", "", none, std::nullopt },
        { "title subset", "Song Part Two", "Artist", none, "Song", "Artist", none,
            Strength::possible },
        { "ratio exactly one half", "a b c", "Artist", none, "a b d", "Artist", none,
            Strength::possible },
        { "ratio one fifth", "a b c", "Artist", none, "a d e", "Artist", none, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibraryMatch::judge(QString::fromUtf8(c.songTitle),
                      QString::fromUtf8(c.songArtist), c.songIsrc, QString::fromUtf8(c.trackTitle),
                      QString::fromUtf8(c.trackArtist), c.trackIsrc),
            c.expected);
    }
}

#include "LibraryMatch.h"

namespace {

SiteRecords::LibraryTrack track(const char *id, const char *title, const char *artist,
    std::optional<QString> isrc = std::nullopt)
{
    SiteRecords::LibraryTrack t;
    t.id = QString::fromUtf8(id);
    t.title = QString::fromUtf8(title);
    t.artist = QString::fromUtf8(artist);
    t.isrc = std::move(isrc);
    t.status = QStringLiteral("OWNED");
    return t;
}

MatchInfo song(const char *title, const char *artist, std::optional<QString> isrc = std::nullopt)
{
    MatchInfo info;
    info.title = QString::fromUtf8(title);
    info.artist = QString::fromUtf8(artist);
    info.isrc = std::move(isrc);
    return info;
}

} // namespace

TEST(LibraryMatch, FindKeepsTheStrongestAndAmongEqualsTheFirst)
{
    const MatchInfo info = song("Song (Extended Mix)", "Artist", QStringLiteral("isrc1"));
    struct Case {
        const char *name;
        QList<SiteRecords::LibraryTrack> tracks;
        std::optional<QString> expectedID;
        std::optional<Strength> expectedStrength;
    };
    // "Remix" stays in the key when it is neither in a bracket nor behind a dash, so "Song Remix"
    // merely contains the song's title and is no more than possible.
    const Case cases[] = {
        { "empty library", {}, std::nullopt, std::nullopt },
        { "no hit at all", { track("a", "Other", "Someone") }, std::nullopt, std::nullopt },
        { "two strong: the first",
            { track("a", "Song", "Artist"), track("b", "Song - Radio Edit", "Artist") },
            QStringLiteral("a"), Strength::strong },
        { "possible first, strong later",
            { track("a", "Song Remix", "Artist"), track("b", "Song", "Artist") },
            QStringLiteral("b"), Strength::strong },
        { "exact beats an earlier strong",
            { track("a", "Song", "Artist"), track("b", "Else", "Other", QStringLiteral("ISRC1")) },
            QStringLiteral("b"), Strength::exact },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = LibraryMatch::find(info, c.tracks);
        // Leaves the test on a mismatch, so that a hit below comes with an expected identifier to
        // dereference.
        ASSERT_EQ(hit.has_value(), c.expectedID.has_value());
        if (hit) {
            EXPECT_EQ(hit->track.id, *c.expectedID);
            EXPECT_EQ(hit->strength, *c.expectedStrength);
        }
    }
}
