// The library tab of the real program, signed in, on an X server of the test's own with the
// stand-in site, driven with the mouse and keyboard as a user drives it: the list, a search, a
// filter, a track's sheet, a file of the music folder played, and deleting the account with a
// session the site no longer knows. Each state is photographed into build/screenshots/.
#include "ProgramWindowTest.h"
#include "SessionStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace ShellTest;

// The window is made 1280 x 800; these are the places a user clicks in it (the header of the
// library starts under the toolbar, the first row is the seed's first track).
const QPoint kLibraryTab(691, 765);
const QPoint kSearchField(970, 112);
const QPoint kOwnedSegment(573, 112);
const QPoint kAllSegment(403, 112);
const QPoint kClearSearch(1073, 112);
const QPoint kFirstRowText(600, 228);
const QPoint kSheetPlay(498, 190);
const QPoint kAccountMenu(1210, 61);
const QPoint kDeleteEntry(1145, 181);
const QPoint kConfirmDelete(540, 451);
const QPoint kAlertOK(767, 444);

// Mean brightness (0 to 255) of a band of a picture: a modal dialog dims what lies around it.
double brightness(const QImage &image, const QRect &band)
{
    double sum = 0;
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); y += 4)
        for (int x = band.left(); x <= band.right(); x += 4, ++count)
            sum += qGray(image.pixel(x, y));
    return count ? sum / count : 0;
}

class LibraryWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_site.reseed(DevSiteProcess::exampleSeed(m_site.baseUrl())));
        signIn(QStringLiteral("dev-token-ada"));
    }

    // Requests the site answered for `path`; with `query` given, only those whose query holds
    // each of its items ("" for none at all).
    int requests(const QString &method, const QString &path, const QString &query = QString())
    {
        int count = 0;
        for (const QJsonValue &value : m_site.requestLog()) {
            const QJsonObject entry = value.toObject();
            if (entry.value(QStringLiteral("method")).toString() != method
                || entry.value(QStringLiteral("path")).toString() != path)
                continue;
            const QString sent = entry.value(QStringLiteral("query")).toString();
            bool matches = query.isNull() || (query.isEmpty() && sent.isEmpty());
            if (!query.isEmpty()) {
                const QStringList items = sent.split(QLatin1Char('&'));
                matches = true;
                for (const QString &item : query.split(QLatin1Char('&')))
                    matches = matches && items.contains(item);
            }
            count += matches ? 1 : 0;
        }
        return count;
    }

};

} // namespace

TEST_F(LibraryWindow, BrowseSearchFilterOpenPlayAFileAndDeleteWithAnExpiredSession)
{
    // A file of the seed's first track in the music folder the companion serves.
    const QString folder = m_home.documents() + QStringLiteral("/Murvane/New Order");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(run(QStringLiteral("ffmpeg"), { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=60"),
                  folder + QStringLiteral("/Blue Monday.mp3") },
                  m_env, 60000),
        0);

    ASSERT_NE(startProgram({}, QSize(1280, 800)), 0u);
    ASSERT_EQ(m_frame.size(), QSize(1280, 800));

    click(kLibraryTab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks") >= 1 && requests("GET", "/api/stats") >= 1; }, 10000))
        << "the signed-in library tab loads the library";
    const QImage list = shoot(QStringLiteral("window-library-list"));

    click(kSearchField);
    run(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("daft") },
        m_env, 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks", "search=daft") == 1; }, 5000))
        << "typing searches once the keys settle";
    click(kOwnedSegment);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks", "status=OWNED&search=daft") == 1; }, 5000));
    shoot(QStringLiteral("window-library-search-owned"));
    click(kClearSearch);
    click(kAllSegment);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks", "") >= 2; }, 5000));
    QTest::qWait(800);

    // The first track's sheet, and its file played from the music folder.
    click(kFirstRowText);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks/trk-1/buy-links") >= 1; }, 5000)) << "the sheet loads the buy links";
    shoot(QStringLiteral("window-library-sheet"));
    click(kSheetPlay);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playsSound(); }, 15000)) << "the file of the music folder plays";
    EXPECT_EQ(requests("GET", "/search"), 0) << "a file of the folder, not a preview";
    shoot(QStringLiteral("window-library-sheet-playing"));
    pressKey(m_env, QStringLiteral("Return"));
    QTest::qWait(500);

    // The site no longer knows the session when the account is deleted.
    ASSERT_TRUE(m_site.cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("DELETE") },
        { QStringLiteral("path"), QStringLiteral("/api/me") }, { QStringLiteral("status"), 401 },
        { QStringLiteral("body"), QJsonObject { { QStringLiteral("error"), QStringLiteral("Not signed in.") } } } }));
    click(kAccountMenu);
    QTest::qWait(500);
    click(kDeleteEntry);
    QTest::qWait(500);
    shoot(QStringLiteral("window-library-delete-confirm"));
    click(kConfirmDelete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("DELETE", "/api/me") == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !SessionStore::token().has_value(); }, 5000)) << "the expired session signs out";
    const QImage alert = shoot(QStringLiteral("window-library-delete-failed"));
    // The alert is modal: the window around it is dimmed, although the sign-out replaced the
    // library (and its account menu) by the sign-in card.
    const QRect margin(20, 300, 200, 300);
    EXPECT_LT(brightness(alert, margin), brightness(list, margin) - 40) << "no alert over the window";
    click(kAlertOK);
    const QImage after = shoot(QStringLiteral("window-library-signed-out"));
    EXPECT_GT(brightness(after, margin), brightness(list, margin) - 20) << "OK closes the alert";

    const QString output = QString::fromUtf8(m_app.readAll());
    for (const char *fault : { "Binding loop", "TypeError", "ReferenceError", "Unable to assign" })
        EXPECT_FALSE(output.contains(QLatin1String(fault))) << "the views reported a fault:\n" << output.toStdString();
}

namespace {

// The accent blue of the sheet's "Done" (and of the other links of the window).
bool accentBlue(QRgb p)
{
    return qBlue(p) > 150 && qBlue(p) > qRed(p) + 80 && qGreen(p) > 60;
}

// The red of the sign-in card's error line (and of the account menu's entries).
bool errorRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 110 && qBlue(p) < 110;
}

int count(const QImage &image, const QRect &area, bool (*wanted)(QRgb))
{
    int found = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            found += wanted(image.pixel(x, y)) ? 1 : 0;
    return found;
}

// The window at the sizes a desktop user gives it: the default and the smallest. The places a
// user clicks follow the layout: the toolbar's trailing side is anchored to the right edge, the
// tab bar and the sheet are centred.
class LibraryDesktopWindow : public LibraryWindow, public ::testing::WithParamInterface<QSize> {
protected:
    int width() const { return GetParam().width(); }
    QPoint libraryTab() const { return QPoint(width() / 2 + 51, GetParam().height() - 35); }
    QPoint refreshButton() const { return QPoint(width() - 26, 62); }
    QPoint accountMenu() const { return QPoint(width() - 147, 62); }
    QPoint signOutEntry() const { return QPoint(width() - 200, 142); }
    QPoint deleteEntry() const { return QPoint(width() - 173, 182); }
    QPoint firstRow() const { return QPoint(width() / 2, 228); }
    // "Play full track in Spotify", 210 points under the top of a sheet that starts 20 points
    // under the top of the window (no notice shows).
    QPoint playFullTrack() const { return QPoint(width() / 2 - 136, 230); }
    // The column of the sheet's "Done".
    QRect doneColumn() const { return QRect(width() / 2 + 200, 0, 36, GetParam().height()); }
    QString shot(const char *name) const
    {
        return QStringLiteral("window-library-%1-%2x%3").arg(QLatin1String(name)).arg(width()).arg(GetParam().height());
    }

    void failNextLoads(int times)
    {
        ASSERT_TRUE(m_site.cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
            { QStringLiteral("path"), QStringLiteral("/api/tracks") }, { QStringLiteral("status"), 500 },
            { QStringLiteral("times"), times } }));
    }

    // Links the program hands to the desktop are not opened: the desktop's opener fails.
    void failingOpener()
    {
        const QString bin = m_home.root.filePath(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nexit 1\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
    }

    void openLibrary()
    {
        click(libraryTab());
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks") >= 1; }, 10000)) << "the library tab loads";
    }
};

} // namespace

// A failed load is reloaded as a desktop user reloads: the toolbar's refresh button, F5 and Ctrl+R
// each ask the site again, and the list comes once the site answers.
TEST_P(LibraryDesktopWindow, AFailedLoadIsReloadedWithTheRefreshButtonF5AndCtrlR)
{
    failNextLoads(2);
    ASSERT_NE(startProgram({}, GetParam()), 0u);
    openLibrary();
    const QImage failed = shoot(shot("load-failed"));

    pressKey(m_env, QStringLiteral("F5"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks") >= 2; }, 5000)) << "F5 does not reload";
    QTest::qWait(500);
    click(refreshButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks") >= 3; }, 5000)) << "the refresh button does not reload";
    const QImage loaded = shoot(shot("reloaded"));
    // The rows of the list: the seed's first track has its green "Owned" chip.
    const auto greenChip = [](QRgb p) { return qGreen(p) > 150 && qGreen(p) > qRed(p) + 30 && qGreen(p) > qBlue(p) + 20; };
    const QRect rows(0, 190, width(), 120);
    EXPECT_EQ(count(failed, rows, greenChip), 0);
    EXPECT_GT(count(loaded, rows, greenChip), 20) << "the reload brought the list";

    pressKey(m_env, QStringLiteral("ctrl+r"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks") >= 4; }, 5000)) << "Ctrl+R does not reload";
}

// A notice of the window (here: the desktop opened no Spotify link) lies above the track sheet;
// the sheet keeps its header below it, so "Done" is seen and takes the click while the notice
// shows. Opening the sheet asks the site for the plain buy links once.
TEST_P(LibraryDesktopWindow, TheSheetsDoneStaysInSightUnderAWindowNotice)
{
    failingOpener();
    ASSERT_NE(startProgram({}, GetParam()), 0u);
    openLibrary();
    QTest::qWait(800);
    const QImage list = shoot(shot("list"));
    click(firstRow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET", "/api/tracks/trk-1/buy-links", "resolve=true") == 1; }, 5000))
        << "the sheet resolves the buy links";
    QTest::qWait(500);
    EXPECT_EQ(requests("GET", "/api/tracks/trk-1/buy-links", ""), 1) << "the plain buy links are asked for once";

    click(playFullTrack());
    QTest::qWait(1500);
    const QImage covered = shoot(shot("sheet-under-notice"));
    // "Done" under the notice: the topmost accent pixels of its column, below the notice's card.
    const QRect column = doneColumn();
    int doneTop = -1;
    for (int y = 0; y < covered.height() && doneTop < 0; ++y)
        for (int x = column.left(); x <= column.right(); ++x)
            if (accentBlue(covered.pixel(x, y))) {
                doneTop = y;
                break;
            }
    ASSERT_GT(doneTop, 56) << "no \"Done\" in sight below the notice";
    ASSERT_LT(doneTop, 160);
    click(QPoint(column.center().x(), doneTop + 6));
    const QImage closed = shoot(shot("sheet-done-under-notice"));
    const QRect margin(4, 150, 60, 200);
    EXPECT_GT(brightness(closed, margin), brightness(covered, margin) + 20) << "\"Done\" did not close the sheet";
    EXPECT_NEAR(brightness(closed, margin), brightness(list, margin), 25);
}

// A deletion that failed leaves its message with its alert: after a later sign-out, the sign-in
// card shows no message of it (nor anything red at all), and its Google symbol shows its letter.
TEST_P(LibraryDesktopWindow, TheSignInCardShowsNoMessageOfAFailedDeletion)
{
    ASSERT_TRUE(m_site.cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("DELETE") },
        { QStringLiteral("path"), QStringLiteral("/api/me") }, { QStringLiteral("status"), 500 },
        { QStringLiteral("body"), QJsonObject { { QStringLiteral("error"), QStringLiteral("down") } } } }));
    ASSERT_NE(startProgram({}, GetParam()), 0u);
    openLibrary();
    click(accountMenu());
    QTest::qWait(500);
    click(deleteEntry());
    QTest::qWait(500);
    click(QPoint(width() / 2 - 100, GetParam().height() / 2 + 51)); // the confirmation's "Delete"
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("DELETE", "/api/me") == 1; }, 5000)) << "the deletion was not sent";
    shoot(shot("delete-failed"));
    click(QPoint(width() / 2 + 127, GetParam().height() / 2 + 44)); // the alert's "OK"
    QTest::qWait(500);
    ASSERT_TRUE(SessionStore::token().has_value()) << "a failed deletion keeps the session";

    click(accountMenu());
    QTest::qWait(500);
    click(signOutEntry());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SessionStore::token().has_value(); }, 5000)) << "the sign-out did not happen";
    const QImage card = shoot(shot("signed-out-after-failed-delete"));
    EXPECT_EQ(count(card, QRect(0, 90, width(), GetParam().height() - 180), errorRed), 0)
        << "the sign-in card shows the deletion's message";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LibraryDesktopWindow, ::testing::Values(QSize(1000, 700), QSize(720, 520)),
    [](const ::testing::TestParamInfo<QSize> &info) {
        return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
    });

namespace {

// A user whose Spotify is connected, with one track of the library on Spotify.
class LibrarySpotifyWindow : public ProgramWindowTest {
protected:
    void SetUp() override
    {
        ProgramWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_site.reseed(QJsonObject {
            { QStringLiteral("users"),
                QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("u1") }, { QStringLiteral("name"), QStringLiteral("Ann") },
                    { QStringLiteral("spotifyConnected"), true } } } },
            { QStringLiteral("sessions"),
                QJsonArray { QJsonObject { { QStringLiteral("token"), QStringLiteral("tok-spotify") }, { QStringLiteral("user"), QStringLiteral("u1") } } } },
            { QStringLiteral("tracks"),
                QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("trk-1") }, { QStringLiteral("title"), QStringLiteral("Blue Monday") },
                    { QStringLiteral("artist"), QStringLiteral("New Order") }, { QStringLiteral("status"), QStringLiteral("WISHLIST") },
                    { QStringLiteral("durationMs"), 448000 }, { QStringLiteral("spotifyUri"), QStringLiteral("spotify:track:0000000000000000000001") } } } } }));
        signIn(QStringLiteral("tok-spotify"));
        // The window's own Spotify device cannot play on this web engine: the site's player plays.
        m_env.insert(QStringLiteral("MURVANE_SPOTIFY_SDK_URL"),
            m_site.baseUrl().resolved(QUrl(QStringLiteral("/devsite/spotify-player.js?drm=1"))).toString());
        if (geteuid() == 0)
            m_env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    }

    int played()
    {
        int count = 0;
        for (const QJsonValue &entry : m_site.requestLog())
            count += entry.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/api/tracks/trk-1/play") ? 1 : 0;
        return count;
    }
};

// How far a band of two pictures differs: the mean difference of their grey values.
double difference(const QImage &a, const QImage &b, const QRect &band)
{
    double sum = 0;
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); y += 2)
        for (int x = band.left(); x <= band.right(); x += 2, ++count)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return count ? sum / count : 0;
}

} // namespace

// A full track on Spotify is the account's: after a sign-out the mini player no longer holds it
// (its play button could no longer reach the account's player).
TEST_F(LibrarySpotifyWindow, ASignOutTakesTheAccountsSpotifyTrackOutOfTheMiniPlayer)
{
    const QSize size(1000, 700);
    const QPoint listenTab(size.width() / 2 - 150, size.height() - 35);
    const QPoint libraryTab(size.width() / 2 + 51, size.height() - 35);
    ASSERT_NE(startProgram({}, size), 0u);
    click(listenTab);
    const QImage idle = shoot(QStringLiteral("window-listen-before-a-full-track"));

    click(libraryTab);
    QTest::qWait(1500);
    click(QPoint(101, 228)); // the first row's play button, on its artwork
    ASSERT_TRUE(QTest::qWaitFor([&] { return played() == 1; }, 20000)) << "no full-track start reached the site";
    QTest::qWait(1000);
    click(listenTab);
    const QImage playing = shoot(QStringLiteral("window-listen-with-a-full-track"));
    // The mini player's bar over the tab bar's top.
    const QRect bar(0, size.height() - 160, size.width(), 80);
    ASSERT_GT(difference(idle, playing, bar), 4) << "the mini player does not show the track";

    click(QPoint(size.width() - 60, 62)); // the account menu, at the trailing end of the listen tab's toolbar
    QTest::qWait(500);
    shoot(QStringLiteral("window-listen-account-menu"));
    click(QPoint(size.width() - 160, 142)); // "Sign out"
    ASSERT_TRUE(QTest::qWaitFor([&] { return !SessionStore::token().has_value(); }, 5000)) << "the sign-out did not happen";
    const QImage signedOut = shoot(QStringLiteral("window-listen-signed-out-after-a-full-track"));
    EXPECT_LT(difference(idle, signedOut, bar), 2) << "the mini player still holds the signed-out account's track";
}
