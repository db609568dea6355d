// The track card's texts, the Spotify list button's rows, the link checks, the drop texts and the
// card list's keyed updates.
#include "AppTab.h"
#include "CandidateListModel.h"
#include "DropPurpose.h"
#include "LinkOpener.h"
#include "ListenTestSongs.h"
#include "SpotifyListRow.h"
#include "SpotifyMarkGeometry.h"
#include "StoreLinks.h"
#include "TrackCardText.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The default artist lets a test name a song by title alone, and two songs with the same title
// then also share the artist.
MatchInfo song(const QString &title, const QString &artist = QStringLiteral("Artist"))
{
    return testSong(title, artist);
}

// The percentage and the bar treat a chance outside 0 to 1 differently: the number is shown as it
// comes, the bar is held within its ends.
TEST(TrackCardText, ChancePercentAndBar)
{
    // Each tuple is the chance, its percentage and the bar's value. 0.125 is exact in binary, so
    // 12.5 is a true tie and must round up to 13. 1.2 gives 120 percent but a full bar of 1, and
    // -0.1 gives -10 percent but an empty bar of 0.
    const std::tuple<double, qint64, double> cases[] = { { 0.125, 13, 0.125 }, { 0.873, 87, 0.873 },
        { 1.2, 120, 1 }, { -0.1, -10, 0 }, { 0, 0, 0 }, { 0.95, 95, 0.95 } };
    for (const auto &[chance, percent, bar] : cases) {
        SCOPED_TRACE(chance);
        EXPECT_EQ(TrackCardText::percent(chance), percent);
        EXPECT_DOUBLE_EQ(TrackCardText::barValue(chance), bar);
    }
    EXPECT_EQ(TrackCardText::chanceText(QStringLiteral("Confidence"), 0.873), QStringLiteral("Confidence 87%"));
    // Infinity has no integer value, so the percentage falls back to 0.
    EXPECT_EQ(TrackCardText::percent(std::numeric_limits<double>::infinity()), 0);
}

TEST(TrackCardText, CurrentSongAndPlayGlyph)
{
    const MatchInfo a = song(QStringLiteral("Song"));
    // Title and artist differ from the first song in case only, and the two must still count as
    // the same song.
    MatchInfo sameSong = song(QStringLiteral("SONG"), QStringLiteral("ARTIST"));
    EXPECT_TRUE(TrackCardText::isCurrent(Candidate::key(sameSong), a));
    // An empty key stands for no current song and must not match a card.
    EXPECT_FALSE(TrackCardText::isCurrent(QString(), a));
    EXPECT_FALSE(TrackCardText::isCurrent(Candidate::key(song(QStringLiteral("Other"))), a));
    using Glyph = TrackCardText::PlayGlyph;
    // The first argument says whether this card's song is the current one. When it is false, the
    // loading and playing flags belong to another song and are ignored, even with both set.
    EXPECT_EQ(TrackCardText::playGlyph(false, true, true), Glyph::play); // another song plays
    EXPECT_EQ(TrackCardText::playGlyph(true, true, false), Glyph::loading);
    EXPECT_EQ(TrackCardText::playGlyph(true, false, true), Glyph::pause);
    EXPECT_EQ(TrackCardText::playGlyph(true, false, false), Glyph::play);
    EXPECT_EQ(TrackCardText::scrimOpacity(true), 0.45);
    EXPECT_EQ(TrackCardText::scrimOpacity(false), 0.28);
}

// Maps a song's list state to the button's row: its kind, visible label, spoken label and what a
// press does.
TEST(SpotifyListRow, RowsByState)
{
    using namespace SpotifyListRow;
    struct Case {
        const char *name;
        QString state;
        QStringList names;
        Operation failed;
        Kind kind;
        QString label;
        QString accessibility;
        Action action;
    };
    // An unknown state, "notInList" and a missing entry all give the same add row. "working" has
    // no texts and no action, so a press cannot start a second operation. "inList" joins the
    // playlist names with commas and has a general text when there are none. For "failed", the
    // operation that failed picks both the text and the retry, so a failed removal is not retried
    // as an add.
    const Case cases[] = {
        { "unknown", QStringLiteral("unknown"), {}, Operation::add, Kind::add, QStringLiteral("Add to list"),
            QStringLiteral("Add to list"), Action::startAdd },
        { "not in list", QStringLiteral("notInList"), {}, Operation::add, Kind::add,
            QStringLiteral("Add to list"), QStringLiteral("Add to list"), Action::startAdd },
        { "no entry", QString(), {}, Operation::add, Kind::add, QStringLiteral("Add to list"),
            QStringLiteral("Add to list"), Action::startAdd },
        { "working", QStringLiteral("working"), {}, Operation::add, Kind::working, {}, {}, Action::none },
        { "two playlists", QStringLiteral("inList"), { QStringLiteral("Gym"), QStringLiteral("Sets") },
            Operation::add, Kind::inList, QStringLiteral("In Gym, Sets"), QStringLiteral("In Gym, Sets"),
            Action::confirmRemoval },
        { "no names", QStringLiteral("inList"), {}, Operation::add, Kind::inList,
            QStringLiteral("In your list"), QStringLiteral("In your list"), Action::confirmRemoval },
        { "failed add", QStringLiteral("failed"), {}, Operation::add, Kind::failed,
            QStringLiteral("Could not add, try again"), QStringLiteral("Could not add: Offline. Try again."),
            Action::retryAdd },
        { "failed removal", QStringLiteral("failed"), {}, Operation::remove, Kind::failed,
            QStringLiteral("Could not remove, try again"),
            QStringLiteral("Could not remove: Offline. Try again."), Action::retryRemove },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reason "Offline" is passed for each case, which also shows that rows other than the
        // failed ones leave it out. Where it is used, it appears in the spoken label and not in
        // the visible one.
        const Row r = row(c.state, c.names, QStringLiteral("Offline"), c.failed);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.accessibilityLabel, c.accessibility);
        EXPECT_EQ(r.action, c.action);
    }
}

// Links come from catalogue data, so the scheme decides whether a link may be used as it is or is
// replaced by a search.
TEST(StoreLinks, OnlyTheSchemesEachButtonNeeds)
{
    MatchInfo info = song(QStringLiteral("Song"));
    // No page: the https search.
    ASSERT_TRUE(StoreLinks::appleMusicTarget(info));
    EXPECT_EQ(StoreLinks::appleMusicTarget(info)->scheme(), QStringLiteral("https"));
    info.appleMusicURL = QUrl(QStringLiteral("https://music.apple.com/album/1"));
    EXPECT_EQ(StoreLinks::appleMusicTarget(info), QUrl(QStringLiteral("https://music.apple.com/album/1")));
    // Catalogue data with another scheme falls back to the search.
    for (const char *link : { "file:///etc/passwd", "http://music.apple.com/album/1", "javascript:alert(1)" }) {
        // The same info is changed on each pass, so these links replace the good one set above and
        // nothing of it may remain in the result. The http link has the right host and is still
        // refused for its scheme.
        info.appleMusicURL = QUrl(QString::fromLatin1(link));
        SCOPED_TRACE(link);
        ASSERT_TRUE(StoreLinks::appleMusicTarget(info));
        EXPECT_EQ(StoreLinks::appleMusicTarget(info)->host(), QString::fromLatin1(kAppleMusicWebHost));
    }
    ASSERT_TRUE(StoreLinks::hasSpotify(info));
    // The flag chooses between the application's own scheme and the web page for the same song.
    EXPECT_EQ(StoreLinks::spotifyTarget(info, true)->scheme(), QStringLiteral("spotify"));
    EXPECT_EQ(StoreLinks::spotifyTarget(info, false)->scheme(), QStringLiteral("https"));
    EXPECT_TRUE(StoreLinks::isWebLink(QUrl(QStringLiteral("https://open.spotify.com/search/x"))));
    EXPECT_FALSE(StoreLinks::isWebLink(QUrl(QStringLiteral("http://open.spotify.com/search/x"))));
    // The check goes by scheme: a web address on the service's own host is not an application
    // link.
    EXPECT_FALSE(StoreLinks::isSpotifyAppLink(QUrl(QStringLiteral("https://open.spotify.com"))));
}

// The Spotify mark's arcs lie on a 30 × 30 grid: at 30 points one unit is one point, and every
// coordinate and stroke scales with the size.
TEST(SpotifyMarkGeometry, ThreeArcsThatScaleWithTheSize)
{
    using Arc = SpotifyMarkGeometry::Arc;
    const QList<Arc> at30 = SpotifyMarkGeometry::arcs(30);
    // The checks below index three arcs directly, so a wrong count must end the test here.
    ASSERT_EQ(at30.size(), 3);
    // An arc is written as start, end, control point and line width. At size 30 the scale is 1, so
    // the grid's numbers appear unchanged.
    EXPECT_EQ(at30.at(0), (Arc { { 6.5, 12.1 }, { 23.5, 12.1 }, { 15, 7.7 }, 2.4 }));
    EXPECT_EQ(at30.at(1), (Arc { { 8, 16.4 }, { 22, 16.4 }, { 15, 12.2 }, 2.15 }));
    EXPECT_EQ(at30.at(2), (Arc { { 9.5, 20.4 }, { 20.5, 20.4 }, { 15, 16.4 }, 1.9 }));
    for (qsizetype i = 0; i < at30.size(); ++i) {
        SCOPED_TRACE(i);
        const Arc &arc = at30.at(i);
        // Bowing upwards: the control point lies above both ends.
        EXPECT_LT(arc.control.y(), arc.start.y());
        // Both ends share one height, so the arc is level. In Qt's coordinates y grows downwards,
        // which is why a smaller y means higher up.
        EXPECT_EQ(arc.start.y(), arc.end.y());
        // Going down the mark, the arcs get narrower and thinner. Their widths are 17, 14 and 11,
        // with strokes of 2.4, 2.15 and 1.9.
        if (i > 0) {
            const Arc &above = at30.at(i - 1);
            EXPECT_LT(arc.end.x() - arc.start.x(), above.end.x() - above.start.x());
            EXPECT_LT(arc.lineWidth, above.lineWidth);
        }
    }
    const QList<Arc> at60 = SpotifyMarkGeometry::arcs(60);
    for (qsizetype i = 0; i < at30.size(); ++i) {
        const Arc &one = at30.at(i);
        // Size 60 is twice 30, so points and stroke must both double: the first arc starts at (13,
        // 24.2) with a stroke of 4.8. A stroke left at its old width would fail here.
        EXPECT_EQ(at60.at(i), (Arc { one.start * 2, one.end * 2, one.control * 2, one.lineWidth * 2 }));
    }
    // arcList gives the arcs as maps with named coordinates. The keys are looked up by text, and a
    // misspelt one would read as 0 without an error, so the values are checked through them.
    const QVariantMap top = SpotifyMarkGeometry::arcList(30).first().toMap();
    EXPECT_EQ(top.value(QStringLiteral("startX")).toDouble(), 6.5);
    EXPECT_EQ(top.value(QStringLiteral("endX")).toDouble(), 23.5);
    EXPECT_EQ(top.value(QStringLiteral("controlY")).toDouble(), 7.7);
    EXPECT_EQ(top.value(QStringLiteral("lineWidth")).toDouble(), 2.4);
}

TEST(DropPurpose, PlaceholderTextsAndFileFilter)
{
    EXPECT_EQ(DropPurpose::title(DropPurpose::Identify), QStringLiteral("Drop to identify"));
    EXPECT_EQ(DropPurpose::subtitle(DropPurpose::Identify),
        QStringLiteral("Murvane listens to the file and finds the song."));
    EXPECT_EQ(DropPurpose::symbol(DropPurpose::Identify), QStringLiteral("waveform.badge.magnifyingglass"));
    EXPECT_EQ(DropPurpose::title(DropPurpose::Library), QStringLiteral("Drop to add to your library"));
    EXPECT_EQ(DropPurpose::subtitle(DropPurpose::Library),
        QStringLiteral("The files go into your music folder and are matched to your tracks."));
    EXPECT_EQ(DropPurpose::symbol(DropPurpose::Library), QStringLiteral("tray.and.arrow.down"));
    EXPECT_TRUE(DropPurpose::title(DropPurpose::None).isEmpty());
    // forTab takes a plain int, so the enum is cast. Tabs that accept no drop and numbers that are
    // no tab, such as 17, both give None.
    EXPECT_EQ(DropPurpose::forTab(int(AppTab::listen)), DropPurpose::Identify);
    EXPECT_EQ(DropPurpose::forTab(int(AppTab::library)), DropPurpose::Library);
    EXPECT_EQ(DropPurpose::forTab(int(AppTab::history)), DropPurpose::None);
    EXPECT_EQ(DropPurpose::forTab(int(AppTab::files)), DropPurpose::None);
    EXPECT_EQ(DropPurpose::forTab(17), DropPurpose::None);
    // The web address sits between the two local files, and b comes before a, so the check shows
    // that the filter drops the address and keeps the dropped order instead of sorting.
    const QList<QUrl> dropped { QUrl(QStringLiteral("file:///music/b.mp3")),
        QUrl(QStringLiteral("https://example.com/a.mp3")), QUrl(QStringLiteral("file:///music/a.flac")) };
    EXPECT_EQ(DropPurpose::fileUrls(dropped),
        (QList<QUrl> { QUrl(QStringLiteral("file:///music/b.mp3")), QUrl(QStringLiteral("file:///music/a.flac")) }));
}

// Builds one candidate per title, in the given order and with the same number of sightings.
// Changing the sightings alone gives new data for the same songs.
QList<Candidate> candidates(std::initializer_list<const char *> titles, qint64 sightings = 1)
{
    QList<Candidate> list;
    for (const char *title : titles)
        list.append(testCandidate(QString::fromLatin1(title), sightings));
    return list;
}

// Reads the titles through rowCount and data, so the tests compare the order a view would see.
QStringList titles(const CandidateListModel &model)
{
    QStringList result;
    for (int i = 0; i < model.rowCount(); ++i)
        result << model.data(model.index(i), CandidateListModel::TitleRole).toString();
    return result;
}

// Follows one model through successive updates. The spies' counts run on from step to step, so
// each expected number includes the signals of the steps before it.
TEST(CandidateListModel, KeepsRowsBySongAndResolvesOnlyOnNewKeys)
{
    CandidateListModel model;
    model.setLimit(20);
    // The spies are connected before the first update, as a spy does not record signals sent
    // earlier.
    QSignalSpy keys(&model, &CandidateListModel::keysChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Two new songs give two separate row insertions but a single key change for the whole update.
    model.setCandidates(candidates({ "A", "B" }));
    EXPECT_EQ(keys.count(), 1);
    EXPECT_EQ(inserted.count(), 2);
    // New counts only: the same keys, no resolve.
    model.setCandidates(candidates({ "A", "B" }, 3));
    // The count stays at 1: a change in sightings refreshes the row's text without announcing new
    // keys.
    EXPECT_EQ(keys.count(), 1);
    // "heard 3×" is eight characters long, so only the start of the detail text is compared.
    EXPECT_EQ(model.data(model.index(0), CandidateListModel::DetailRole).toString().left(8), QStringLiteral("heard 3×"));
    // A new order moves a row.
    model.setCandidates(candidates({ "B", "A" }));
    // Order is part of the keys, so swapping two known songs counts as a change. It must arrive as
    // one move, which lets a view keep both rows.
    EXPECT_EQ(keys.count(), 2);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(titles(model), (QStringList { QStringLiteral("B"), QStringLiteral("A") }));
    // One leaves, one enters.
    model.setCandidates(candidates({ "C", "A" }));
    // B is removed and C inserted while A keeps its row. The single removal shows that the list
    // was not rebuilt.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(titles(model), (QStringList { QStringLiteral("C"), QStringLiteral("A") }));
    EXPECT_EQ(model.data(model.index(0), CandidateListModel::ChanceTextRole).toString().left(11),
        QStringLiteral("Confidence "));

    model.setCandidates(numberedCandidates(25));
    // 25 candidates are cut to the limit of 20 set above. Numbering starts at 0, so the last one
    // kept is "Song 19". The keys are cut as well, so songs beyond the limit are not asked about.
    EXPECT_EQ(model.count(), 20);
    EXPECT_EQ(model.keys().size(), 20);
    EXPECT_EQ(titles(model).last(), QStringLiteral("Song 19"));
    model.setCandidates({});
    EXPECT_EQ(model.count(), 0);
}

TEST(CandidateListModel, ArtworkOnlyFromTheWeb)
{
    CandidateListModel model;
    QList<Candidate> list = candidates({ "A", "B" });
    // One https link and one local file differ in scheme. The first comes back unchanged and the
    // second as an empty URL, so a card does not load a picture from the user's disk.
    list[0].info.artworkURL = QUrl(QStringLiteral("https://img.example/a.jpg"));
    list[1].info.artworkURL = QUrl(QStringLiteral("file:///home/user/secret.png"));
    model.setCandidates(list);
    EXPECT_EQ(model.data(model.index(0), CandidateListModel::ArtworkRole).toUrl(),
        QUrl(QStringLiteral("https://img.example/a.jpg")));
    EXPECT_TRUE(model.data(model.index(1), CandidateListModel::ArtworkRole).toUrl().isEmpty());
}

// What the mark buttons hand to the desktop: a page link only when it is https (else the store's
// search), and for Spotify the web search where no application is registered for "spotify:" (the
// test session has none), opened back on the GUI thread after the question was asked off it.
TEST(CandidateListModel, MarkButtonsOpenOnlyAllowedLinks)
{
    QList<QUrl> opened;
    // Replaces the step that hands a link to the desktop: it records the URL and reports success
    // through done. The thread check runs on each call, so it also covers the Spotify path, which
    // comes back from another thread.
    LinkOpener::setOpenerForTesting([&opened](const QUrl &url, auto done) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        opened.append(url);
        done(true);
    });
    struct Case {
        const char *appleMusicURL;
        const char *expectedHost;
        const char *expectedPath;
    };
    // The first link is https and keeps its host and path. The other three must end at the store's
    // "/search", including the http link whose host and path match the first.
    const Case cases[] = {
        { "https://music.apple.com/album/1", "music.apple.com", "/album/1" },
        { "javascript:alert(1)", kAppleMusicWebHost, "/search" },
        { "http://music.apple.com/album/1", kAppleMusicWebHost, "/search" },
        { "file:///etc/passwd", kAppleMusicWebHost, "/search" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.appleMusicURL);
        QList<Candidate> list = candidates({ "Harbour Lights" });
        list[0].info.appleMusicURL = QUrl(QString::fromLatin1(c.appleMusicURL));
        CandidateListModel model;
        model.setCandidates(list);
        opened.clear();
        model.openAppleMusic(0);
        // The Apple Music link is expected as soon as the call returns, without a wait. The size
        // check also protects the indexing below.
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
        EXPECT_EQ(opened[0].host(), QString::fromLatin1(c.expectedHost));
        EXPECT_EQ(opened[0].path(), QString::fromLatin1(c.expectedPath));
    }

    CandidateListModel model;
    model.setCandidates(candidates({ "Harbour Lights" }));
    opened.clear();
    model.openSpotify(0);
    // The question about a registered application is answered off the GUI thread, so the link
    // arrives later. qWaitFor keeps the event loop running, which a plain sleep would not, and the
    // queued call back to this thread can be delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 15000));
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened[0].host(), QString::fromLatin1(kSpotifyWebHost));
    // Rows that do not exist open nothing.
    opened.clear();
    // The model holds one row, so 3 lies past its end and -1 before its start.
    model.openAppleMusic(3);
    model.openSpotify(-1);
    // A wrongly accepted Spotify row would open its link only after the loop has run, so an
    // immediate check could pass too early.
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
    // The opener outlives this test and captures the local list by reference, so it has to be
    // removed before that list goes out of scope.
    LinkOpener::setOpenerForTesting(nullptr);
}

} // namespace
