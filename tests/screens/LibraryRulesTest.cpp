// Tables of the library screen's text rules: filter bar, statistics and dates, rows, sheet and
// buy links, and the link schemes the screens may open.
#include "BuyLinkRowRules.h"
#include "LibraryListRules.h"
#include "LibraryTrackSheetRules.h"
#include "LinkOpener.h"
#include "TrackRowRules.h"

#include <QTimeZone>
#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The fourth member, handed over as nullopt, stays absent in all playlists built here, so the
// title and choice checks rest on id, name and count alone. The braces fill the record by
// position: a member added or moved in it changes what these values mean.
SiteRecords::LibraryPlaylist playlist(const char *id, const char *name, int count)
{
    return { QString::fromUtf8(id), QString::fromUtf8(name), count, std::nullopt };
}

// Keeps absent apart from empty: a null pointer becomes nullopt, while "" becomes an optional that
// holds an empty string. The tables below use nullptr for a field the record does not have.
std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

} // namespace

// The title is found by looking the chosen id up in the loaded playlists. No id, an id that is not
// in the list, and a list not loaded yet all end in "All playlists", so a stale choice still gives
// a usable title.
TEST(LibraryListRules, PlaylistMenuTitleAndChoices)
{
    const QList<SiteRecords::LibraryPlaylist> lists { playlist("p1", "Warm up", 12),
        playlist("p2", "Peak", 0) };
    struct Case {
        const char *name;
        QList<SiteRecords::LibraryPlaylist> playlists;
        std::optional<QString> id;
        const char *title;
    };
    const Case cases[] = {
        { "none chosen", lists, std::nullopt, "All playlists" },
        { "chosen", lists, QStringLiteral("p2"), "Peak" },
        { "no playlists loaded", {}, QStringLiteral("p1"), "All playlists" },
        { "unknown id", lists, QStringLiteral("p9"), "All playlists" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibraryListRules::playlistTitle(c.playlists, c.id), QString::fromUtf8(c.title));
    }
    // The count follows the name in parentheses, and a count of 0 is written out as "(0)", not
    // dropped.
    EXPECT_EQ(LibraryListRules::playlistChoice(QStringLiteral("Warm up"), 12),
        QStringLiteral("Warm up (12)"));
    EXPECT_EQ(LibraryListRules::playlistChoice(QStringLiteral("Peak"), 0), QStringLiteral("Peak (0)"));
}

TEST(LibraryListRules, StatisticsLineAndLastSynced)
{
    // The line joins three fields: 3 from statusCounts.owned, 10 from totalTracks and 30 from
    // completionPercentage. Absent statistics give an empty string and not a line of zeros.
    SiteRecords::Stats stats;
    stats.totalTracks = 10;
    stats.statusCounts.owned = 3;
    stats.completionPercentage = 30;
    EXPECT_EQ(LibraryListRules::statsText(stats), QStringLiteral("3 of 10 owned · 30%"));
    EXPECT_EQ(LibraryListRules::statsText(std::nullopt), QString());

    // A fixed "now" in UTC makes the relative texts repeatable on a machine in any time zone. A
    // new row must be worked out against noon of 31 December 2026.
    const QDateTime now(QDate(2026, 12, 31), QTime(12, 0), QTimeZone::utc());
    struct Case {
        const char *lastSyncAt;
        const char *shown;
    };
    // Parts of a unit are cut off, not rounded: 09:30 is two and a half hours before noon and
    // reads "2 hours ago", and 11:00:00.123456 is just short of an hour and reads "59 minutes
    // ago". An offset is applied first, so 14:00+02:00 is 12:00 UTC, which is "now". A time ahead
    // of the clock is worded as future, so 25 hours ahead reads "tomorrow". Absent, empty and
    // unreadable stamps all give an empty text.
    const Case cases[] = {
        { nullptr, "" },
        { "2026-12-31T12:00:00.000Z", "Last synced now" },
        { "2026-12-31T11:59:30.000Z", "Last synced 30 seconds ago" },
        { "2026-12-31T11:59:00.000Z", "Last synced 1 minute ago" },
        { "2026-12-31T09:30:00.000Z", "Last synced 2 hours ago" },
        { "2026-12-30T10:00:00.000Z", "Last synced yesterday" },
        { "2026-12-27T12:00:00.000Z", "Last synced 4 days ago" },
        { "2026-12-22T12:00:00.000Z", "Last synced last week" },
        { "2026-12-10T12:00:00.000Z", "Last synced 3 weeks ago" },
        { "2026-10-01T12:00:00.000Z", "Last synced 3 months ago" },
        { "2025-12-01T12:00:00.000Z", "Last synced last year" },
        { "2027-01-01T13:00:00.000Z", "Last synced tomorrow" },
        { "2026-12-31T14:00:00.000+02:00", "Last synced now" },
        { "2026-12-31T10:59:59.999999Z", "Last synced 1 hour ago" },
        { "2026-12-31T11:00:00.123456Z", "Last synced 59 minutes ago" },
        // Only the internet form with fractional seconds is read.
        { "2026-12-31T11:00:00Z", "" },
        { "2026-12-31 11:00:00.000Z", "" },
        { "yesterday", "" },
        { "", "" },
    };
    for (const Case &c : cases) {
        // The absent stamp is a null pointer, so the trace gets a word in its place.
        SCOPED_TRACE(c.lastSyncAt ? c.lastSyncAt : "absent");
        EXPECT_EQ(LibraryListRules::lastSyncedText(text(c.lastSyncAt), now), QString::fromUtf8(c.shown));
    }
}

TEST(LibraryListRules, RowsNoticeAndEmptyState)
{
    struct Case {
        const char *status;
        bool owned;
        const char *chip;
        const char *swipe;
        const char *tint;
    };
    // The status is compared exactly and by letter case: "owned" and "" both count as wishlist.
    // The swipe offers the other status, so an owned row shows "Wishlist" in gray and a wishlist
    // row shows "Owned" in green.
    const Case cases[] = {
        { "OWNED", true, "Owned", "Wishlist", "gray" },
        { "WISHLIST", false, "Wishlist", "Owned", "green" },
        { "owned", false, "Wishlist", "Owned", "green" },
        { "", false, "Wishlist", "Owned", "green" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const QString status = QString::fromUtf8(c.status);
        EXPECT_EQ(TrackRowRules::isOwned(status), c.owned);
        EXPECT_EQ(TrackRowRules::chipText(status), QString::fromUtf8(c.chip));
        EXPECT_EQ(LibraryListRules::swipeTitle(status), QString::fromUtf8(c.swipe));
        EXPECT_EQ(LibraryListRules::swipeTint(status), QString::fromUtf8(c.tint));
    }
    // An empty argument gives the standard text; a message that is given comes back unchanged and
    // takes its place.
    EXPECT_EQ(LibraryListRules::emptyTitle({}), QStringLiteral("No tracks here yet"));
    EXPECT_EQ(LibraryListRules::emptyTitle(QStringLiteral("Could not load your library. Press F5 or the refresh button to try again.")),
        QStringLiteral("Could not load your library. Press F5 or the refresh button to try again."));
    // The empty state needs both no rows and no load in progress. Were the load ignored, the first
    // load would show "No tracks here yet" before its answer came.
    EXPECT_TRUE(LibraryListRules::showsEmptyState(0, false));
    EXPECT_FALSE(LibraryListRules::showsEmptyState(0, true)) << "not while a load runs";
    EXPECT_FALSE(LibraryListRules::showsEmptyState(3, false));
    EXPECT_EQ(LibraryListRules::noticeSymbol(true), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(LibraryListRules::noticeSymbol(false), QStringLiteral("checkmark.circle.fill"));
    // Pill 156 + 12 + picker 260 + 12 + search at its narrowest 160.
    EXPECT_TRUE(LibraryListRules::filtersFitInRow(600, 156));
    // One less than the sum above no longer fits, so the limit itself, 600, still counts as
    // fitting.
    EXPECT_FALSE(LibraryListRules::filtersFitInRow(599, 156));
}

TEST(TrackRowRules, CurrentAndPlayingFollowThePlayers)
{
    // The key is artist, bar, title in lower case, though the arguments come as title, then
    // artist. Swapping the arguments gives a key that matches no preview of the song.
    const QString key = TrackRowRules::songKey(QStringLiteral("Blue Monday"), QStringLiteral("New Order"));
    EXPECT_EQ(key, QStringLiteral("new order|blue monday"));
    EXPECT_EQ(TrackRowRules::songKey(QStringLiteral("BLUE MONDAY"), QStringLiteral("new order")), key)
        << "letter case does not tell songs apart";
    // The row under test is always track "t1" with the "Blue Monday" key. sourceID and
    // sourcePlaying describe the local player, previewKey and previewPlaying the preview player;
    // the last four fields are what the row then shows.
    struct Case {
        const char *name;
        const char *sourceID;
        const char *previewKey;
        bool sourcePlaying;
        bool previewPlaying;
        bool current;
        bool playing;
        double opacity;
        const char *symbol;
    };
    // The local player decides when it holds this track. In "local file paused, preview plays" the
    // preview key matches and the preview runs, yet the row is not playing, because sourcePlaying
    // is false. In "other local file" t2 is not t1 and there is no preview key, so its
    // sourcePlaying does not reach this row.
    const Case cases[] = {
        { "nothing loaded", "", "", false, false, false, false, 0.35, "play.fill" },
        { "local file playing", "t1", "someone|else", true, true, true, true, 0.55, "pause.fill" },
        { "local file paused, preview plays", "t1", "new order|blue monday", false, true, true,
            false, 0.55, "play.fill" },
        { "other local file", "t2", "", true, false, false, false, 0.35, "play.fill" },
        { "preview of the song playing", "", "new order|blue monday", false, true, true, true, 0.55,
            "pause.fill" },
        { "preview of the song paused", "", "new order|blue monday", false, false, true, false,
            0.55, "play.fill" },
        { "identified song with a catalogue id", "", "shz-123", false, true, false, false, 0.35,
            "play.fill" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The three calls build on each other: isLocal feeds isCurrent, and both feed isPlaying. A
        // row is current when it is local or when its key equals the preview's, so "shz-123"
        // leaves it neither current nor playing.
        const bool local = TrackRowRules::isLocal(QString::fromUtf8(c.sourceID), QStringLiteral("t1"));
        const bool current = TrackRowRules::isCurrent(local, key, QString::fromUtf8(c.previewKey));
        const bool playing = TrackRowRules::isPlaying(local, current, c.sourcePlaying, c.previewPlaying);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(playing, c.playing);
        // Opacity follows current and the symbol follows playing, so a paused current song shows
        // 0.55 with "play.fill".
        EXPECT_DOUBLE_EQ(TrackRowRules::discOpacity(current), c.opacity);
        EXPECT_EQ(TrackRowRules::discSymbol(playing), QString::fromUtf8(c.symbol));
    }
    EXPECT_EQ(TrackRowRules::playAccessibilityLabel(QStringLiteral("Atmosphere")),
        QStringLiteral("Play Atmosphere"));
}

TEST(LibraryTrackSheetRules, PlayLabelFullTrackAndStatus)
{
    // An invalid QVariant stands for "not known yet", a third state beside true and false. It must
    // not be read as true, so the label stays "Play preview".
    const QVariant unknown;
    struct Case {
        const char *name;
        const char *status;
        int files;
        bool folder;
        QVariant spotify;
        const char *uri;
        const char *label;
    };
    // The choices are tried in order. Owned with files and a folder wins even when Spotify could
    // play the track, as in the first row. Next comes Spotify, which needs both a true value and a
    // track address; the album address fails that. What is left is the preview, also for a
    // wishlist track that has files and a folder.
    const Case cases[] = {
        { "owned, files, folder", "OWNED", 2, true, QVariant(true), "spotify:track:1", "Play from your library" },
        { "owned, files, no folder, Spotify", "OWNED", 2, false, QVariant(true), "spotify:track:1", "Play" },
        { "owned, files, no folder", "OWNED", 2, false, QVariant(false), "spotify:track:1", "Play preview" },
        { "wishlist with folder and files", "WISHLIST", 1, true, QVariant(false), "", "Play preview" },
        { "owned without files", "OWNED", 0, true, QVariant(false), "", "Play preview" },
        { "Spotify not yet known", "WISHLIST", 0, false, unknown, "spotify:track:1", "Play preview" },
        { "album address", "WISHLIST", 0, false, QVariant(true), "spotify:album:9", "Play preview" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LibraryTrackSheetRules::playLabel(QString::fromUtf8(c.status), c.files, c.folder,
                      c.spotify, QString::fromUtf8(c.uri)),
            QString::fromUtf8(c.label));
    }

    struct Link {
        const char *uri;
        const char *opens;
    };
    // An empty result means that the link is not opened. An album address passes here although
    // playLabel() does not offer "Play" for it, so the two rules must not be merged. Plain http is
    // refused where https passes, and "spotify:" with nothing after it is refused too.
    const Link links[] = {
        { "spotify:track:4uLU6hMCjMI75M1A2tKUQC", "spotify:track:4uLU6hMCjMI75M1A2tKUQC" },
        { "spotify:album:9", "spotify:album:9" },
        { "https://open.spotify.com/track/1", "https://open.spotify.com/track/1" },
        { "http://open.spotify.com/track/1", "" },
        { "file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        { "spotify:", "" },
        { "", "" },
    };
    for (const Link &l : links) {
        SCOPED_TRACE(l.uri);
        EXPECT_EQ(LibraryTrackSheetRules::fullTrackLink(QString::fromUtf8(l.uri)), QString::fromUtf8(l.opens));
    }
    // The button names the change it makes, not the status the track has now.
    EXPECT_EQ(LibraryTrackSheetRules::statusButtonTitle(QStringLiteral("OWNED")),
        QStringLiteral("Move back to wishlist"));
    EXPECT_EQ(LibraryTrackSheetRules::statusButtonTitle(QStringLiteral("WISHLIST")),
        QStringLiteral("Mark as owned"));
}

TEST(LibraryTrackSheetRules, SheetSizeStaysInsideTheWindow)
{
    struct Case {
        double windowWidth, windowHeight, width, height;
    };
    // Each side is the smaller of its limit (520 wide, 760 high) and the window less a margin of
    // 20 on both sides, never below 0. For 540 x 300 that is 540 - 40 = 500 and 300 - 40 = 260;
    // for 30 x 30 it would be -10, so it becomes 0.
    const Case cases[] = {
        { 1280, 800, 520, 760 }, // room for all: the ideal width, the tallest
        { 1000, 700, 520, 660 }, // the main window's default size
        { 1000, 640, 520, 600 },
        { 720, 520, 520, 480 }, // the smallest main window: shorter than asked, inside the margins
        { 540, 300, 500, 260 }, // narrower than the ideal, still inside
        { 30, 30, 0, 0 }, // no room at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight);
        const QSizeF size = LibraryTrackSheetRules::sheetSize(c.windowWidth, c.windowHeight);
        EXPECT_DOUBLE_EQ(size.width(), c.width);
        EXPECT_DOUBLE_EQ(size.height(), c.height);
        // The max() is for windows smaller than the two margins: at 30 wide the sheet is 0 and 0 +
        // 40 exceeds 30, so the bound becomes 40.
        EXPECT_LE(size.width() + 2 * LibraryTrackSheetRules::kSheetMargin, std::max(c.windowWidth, 2 * LibraryTrackSheetRules::kSheetMargin));
        EXPECT_LE(size.height() + 2 * LibraryTrackSheetRules::kSheetMargin, std::max(c.windowHeight, 2 * LibraryTrackSheetRules::kSheetMargin));
    }
}

// GoogleTest finds this printer by argument-dependent lookup, which searches the namespace of
// QRectF. Inside the anonymous namespace above it would not be found, and a failed comparison
// would print raw bytes in place of the rectangle.
void PrintTo(const QRectF &rect, std::ostream *out)
{
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

// The window's notice lies above every sheet: while one shows, the sheet starts below it, so its
// "Done" stays uncovered, and still ends inside the window.
TEST(LibraryTrackSheetRules, SheetFrameKeepsClearOfTheNotice)
{
    struct Case {
        double windowWidth, windowHeight, noticeBottom;
        QRectF frame;
    };
    // The sheet is centred between the lower edge of the notice plus 20 and the window's bottom
    // less 20. For 1280 x 1000 with a notice to 56, that is 76 to 980, or 904 high; a sheet of 760
    // leaves 144, half of it above, so y is 76 + 72 = 148. With less room the height shrinks: in
    // 720 x 520 it is 500 - 76 = 424.
    const Case cases[] = {
        { 1000, 700, 0, { 240, 20, 520, 660 } }, // no notice: centred, as sheetSize() says
        { 1280, 800, 0, { 380, 20, 520, 760 } },
        { 1280, 1000, 0, { 380, 120, 520, 760 } }, // room to spare: centred
        { 1000, 700, 56, { 240, 76, 520, 604 } }, // a one-line notice: below it
        { 720, 520, 56, { 100, 76, 520, 424 } }, // the smallest window
        { 720, 520, 80, { 100, 100, 520, 400 } }, // a notice of two lines
        { 1280, 1000, 56, { 380, 148, 520, 760 } }, // room to spare below the notice: centred there
        { 30, 30, 56, { 15, 76, 0, 0 } }, // no room at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.windowWidth << "x" << c.windowHeight << " notice to " << c.noticeBottom);
        const QRectF frame = LibraryTrackSheetRules::sheetFrame(c.windowWidth, c.windowHeight, c.noticeBottom);
        EXPECT_EQ(frame, c.frame);
        if (c.noticeBottom > 0) {
            EXPECT_GE(frame.top(), c.noticeBottom + LibraryTrackSheetRules::kSheetMargin);
        }
        // An empty frame is left out because it may lie below the window: the 30 x 30 row puts it
        // at y 76. For QRectF, bottom() is exactly y plus height, without the one-off of QRect.
        if (!frame.isEmpty()) {
            EXPECT_LE(frame.bottom(), c.windowHeight - LibraryTrackSheetRules::kSheetMargin);
        }
    }
}

TEST(BuyLinkRowRules, RowContent)
{
    // Id and shop are the same in all rows, so differences come from the other fields. The address
    // is a plain string and always present; the four after it go through text(), where nullptr
    // means absent.
    const auto link = [](const char *url, const char *resolved, const char *title, const char *artist,
                          const char *image, std::optional<double> score) {
        return SiteRecords::BuyLink { QStringLiteral("b"), QStringLiteral("BEATPORT"),
            QString::fromUtf8(url), text(resolved), text(title), text(artist), text(image), score };
    };
    // The track's own cover, used when the link brings no image.
    const std::optional<QString> artwork = QStringLiteral("https://img.example/cover.jpg");
    struct Case {
        const char *name;
        SiteRecords::BuyLink link;
        const char *target;
        const char *image;
        bool direct;
        const char *percent;
        const char *detail;
        const char *search;
    };
    // The target is the resolved address if it can be opened, else the link's own, else empty.
    // Being direct depends on a resolved address being present, not on its use: the ftp row opens
    // the search link and is still direct. An absent image falls back to the cover, but one that
    // cannot be parsed gives an empty source. The search target is filled for resolved links
    // alone, and stays empty if the link itself cannot be opened.
    const Case cases[] = {
        { "unresolved search", link("https://shop.example/search?q=x", nullptr, nullptr, nullptr, nullptr, std::nullopt),
            "https://shop.example/search?q=x", "https://img.example/cover.jpg", false, "", "Search", "" },
        { "resolved with title and artist",
            link("https://shop.example/search?q=x", "https://shop.example/t/1", "Blue", "New Order",
                "https://shop.example/i.jpg", 0.875),
            "https://shop.example/t/1", "https://shop.example/i.jpg", true, "88%", "Blue - New Order",
            "https://shop.example/search?q=x" },
        { "resolved without title", link("https://shop.example/s", "https://shop.example/t/2", nullptr, nullptr, nullptr, 0.6995),
            "https://shop.example/t/2", "https://img.example/cover.jpg", true, "70%", "", "https://shop.example/s" },
        { "title without artist", link("https://shop.example/s", "https://shop.example/t/3", "Blue", nullptr, nullptr, 0.3996),
            "https://shop.example/t/3", "https://img.example/cover.jpg", true, "40%", "Blue", "https://shop.example/s" },
        { "unparsable resolved image shows the placeholder",
            link("https://shop.example/s", "https://shop.example/t/4", nullptr, nullptr, "not a url", 1.0),
            "https://shop.example/t/4", "", true, "100%", "", "https://shop.example/s" },
        { "resolved address of another scheme falls back to the link",
            link("https://shop.example/s", "ftp://shop.example/t", nullptr, nullptr, nullptr, 0.0),
            "https://shop.example/s", "https://img.example/cover.jpg", true, "0%", "", "https://shop.example/s" },
        { "nothing openable", link("javascript:alert(1)", "file:///tmp/x", nullptr, nullptr, nullptr, std::nullopt),
            "", "https://img.example/cover.jpg", true, "", "", "" },
        { "score not finite", link("https://shop.example/s", nullptr, nullptr, nullptr, nullptr,
                                  std::numeric_limits<double>::quiet_NaN()),
            "https://shop.example/s", "https://img.example/cover.jpg", false, "0%", "Search", "" },
        { "score out of range", link("https://shop.example/s", nullptr, nullptr, nullptr, nullptr, 1e300),
            "https://shop.example/s", "https://img.example/cover.jpg", false, "0%", "Search", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuyLinkRowRules::target(c.link), QString::fromUtf8(c.target));
        EXPECT_EQ(BuyLinkRowRules::imageSource(c.link, artwork), QString::fromUtf8(c.image));
        EXPECT_EQ(BuyLinkRowRules::showsDirect(c.link), c.direct);
        // The score is shown as a rounded percentage: 0.875 is 87.5 and reads "88%", 0.6995 is
        // 69.95 and reads "70%". An absent score gives no text, while NaN and 1e300 give "0%",
        // since converting such values to an integer is undefined in C++.
        EXPECT_EQ(BuyLinkRowRules::percentText(c.link.matchScore), QString::fromUtf8(c.percent));
        EXPECT_EQ(BuyLinkRowRules::detailText(c.link), QString::fromUtf8(c.detail));
        EXPECT_EQ(BuyLinkRowRules::searchTarget(c.link), QString::fromUtf8(c.search));
    }
    EXPECT_EQ(BuyLinkRowRules::imageSource(link("https://s", nullptr, nullptr, nullptr, nullptr, {}), std::nullopt),
        QString()) << "no artwork at all: the placeholder";
    // These scores read as 88%, 70% and 40% in the table above, and each falls in a different
    // tone.
    EXPECT_EQ(BuyLinkRowRules::percentTone(0.875), QStringLiteral("green"));
    EXPECT_EQ(BuyLinkRowRules::percentTone(0.6995), QStringLiteral("orange"));
    EXPECT_EQ(BuyLinkRowRules::percentTone(0.3996), QStringLiteral("secondary"));
    EXPECT_EQ(BuyLinkRowRules::percentText(-0.005), QStringLiteral("-1%")) << "halves away from zero";
}

TEST(LinkOpener, SchemesOfEachCallSite)
{
    struct Case {
        const char *text;
        bool web;
        bool spotify;
        bool image;
    };
    // openSpotify() takes https addresses of other hosts too, as the first row shows, but not
    // http. The scheme is matched without regard to letter case, an address without a host is
    // refused, and a data address is refused even as an image.
    const Case cases[] = {
        { "https://www.beatport.com/track/x/1", true, true, true },
        { "http://127.0.0.1:8765/artwork/a.svg", true, false, true },
        { "HTTPS://EXAMPLE.ORG/x", true, true, true },
        { "spotify:track:1", false, true, false },
        { "file:///etc/passwd", false, false, false },
        { "javascript:alert(1)", false, false, false },
        { "data:image/png;base64,AAAA", false, false, false },
        { "https://", false, false, false },
        { "/relative/path", false, false, false },
        { "not a url", false, false, false },
        { "", false, false, false },
    };
    QList<QUrl> opened;
    LinkOpener::setOpenerForTesting([&opened](const QUrl &url, auto done) {
        opened.append(url);
        done(true);
    });
    const LinkOpener opener;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // Cleared for each row, since the count below is per row: an https address is passed on by
        // both calls and gives 2, "spotify:track:1" gives 1, and a refused text gives 0.
        opened.clear();
        EXPECT_EQ(opener.openWeb(text), c.web);
        EXPECT_EQ(opener.openSpotify(text), c.spotify);
        EXPECT_EQ(opened.size(), int(c.web) + int(c.spotify)) << "refused links never reach the desktop";
        EXPECT_EQ(!LinkOpener::imageSource(text).isEmpty(), c.image);
    }
    // The opener is shared state that outlives this test and holds a reference to the local list
    // `opened`. Left in place, a later call would write to a list that no longer exists.
    LinkOpener::setOpenerForTesting(nullptr);
}
