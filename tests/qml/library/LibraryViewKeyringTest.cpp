// The library views over the real models, the stand-in site and the real players: what a person
// does in the library tab.
#include "LibraryHarness.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// A statically linked QML module is registered only if something refers to its plugin; without
// these imports the scene's own modules would not be found.
Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

// QGuiApplication keeps references to argc and argv, so they are static and live as long as it
// does. The object is made on the first call, shared by the tests in the process and never
// deleted.
QGuiApplication &application()
{
    static int argc = 1;
    static char name[] = "murvane_library_view_tests";
    static char *argv[] = { name, nullptr };
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    return *app;
}

QJsonArray requests(DevSiteProcess &site, const QString &path)
{
    return LibraryHarness::requests(site, path);
}

void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    LibraryHarness::collect(from, name, out);
}

QList<QQuickItem *> items(LibraryHarness &harness, const QString &name)
{
    QList<QQuickItem *> out;
    collect(harness.window()->contentItem(), name, out);
    return out;
}

// The visual tree is searched first and the QObject tree second, which can find things such as the
// entries of a popup that is not open yet. Hidden items are returned too, so callers check
// isVisible() themselves. Null means that neither search found an item of that name.
QQuickItem *item(LibraryHarness &harness, const QString &name)
{
    const QList<QQuickItem *> found = items(harness, name);
    return found.isEmpty() ? qobject_cast<QQuickItem *>(harness.find(name)) : found.first();
}

// Keeps visible rows whose bottom edge lies inside the window, so the result is not the model's
// count. In a window 800 high, a row 60 high at y 760 ends at 820 and is left out.
QList<QQuickItem *> rows(LibraryHarness &harness)
{
    QList<QQuickItem *> out;
    for (QQuickItem *row : items(harness, QStringLiteral("trackRow")))
        if (row->isVisible() && row->parentItem() && row->parentItem()->isVisible()
            && row->mapToScene(QPointF(0, row->height())).y() <= harness.window()->height())
            out.append(row);
    return out;
}

// Accepts a null parent, so a failed rowOf() passes through and is reported by the ASSERT in
// click().
QQuickItem *child(QQuickItem *parent, const QString &name)
{
    QList<QQuickItem *> out;
    if (parent)
        collect(parent, name, out);
    return out.isEmpty() ? nullptr : out.first();
}

// Sees only what rows() returns: a track whose row is below the window's edge gives null though
// the library has it. Tests look a row up again after a change, as the list may have replaced its
// delegate.
QQuickItem *rowOf(LibraryHarness &harness, const QString &trackId)
{
    for (QQuickItem *row : rows(harness))
        if (row->property("trackId").toString() == trackId)
            return row;
    return nullptr;
}

// A failed ASSERT leaves only this function; the test records the failure and goes on with its
// next line.
void click(LibraryHarness &harness, QQuickItem *target, Qt::MouseButton button = Qt::LeftButton)
{
    ASSERT_NE(target, nullptr);
    // Aims where the next frame shows the target, as a person would.
    ASSERT_TRUE(LibraryHarness::waitFor([] { return true; }, 3000)) << "the screen does not settle";
    // Mapped only after the wait, since a pending layout could still move the target. An item 40
    // by 20 at (100, 50) in the scene is clicked at (120, 60).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(harness.window(), button, {}, centre.toPoint());
}

class LibraryViewKeyring : public ::testing::Test {
protected:
    // Stops short of show(), so a test can still reseed the site or prepare files before the scene
    // first loads. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        application();
        ASSERT_TRUE(harness.start([](const QUrl &base) { return LibraryHarness::exampleSeed(base); }))
            << harness.errorString().toStdString();
    }

    void showLoaded()
    {
        ASSERT_TRUE(harness.show()) << harness.errorString().toStdString();
        // Rows are asked for as well, because a model that has not begun to load is not loading
        // either.
        ASSERT_TRUE(LibraryHarness::waitFor(
            [&] { return !harness.library()->isLoading() && !rows(harness).isEmpty(); }, 20000));
        // The list lays its rows out again once the skeleton rows above them are gone.
        ASSERT_TRUE(LibraryHarness::waitFor([&] {
            QQuickItem *first = rowOf(harness, QStringLiteral("trk-1"));
            return first && first->mapToScene(QPointF(0, 0)).y() < 250;
        }, 5000));
        // Request counts in the tests start here. The first load has already asked for the tracks,
        // and the search test expects exactly one such request of its own.
        harness.site().reset();
    }

    LibraryHarness harness;
};

} // namespace

TEST_F(LibraryViewKeyring, TypingSearchesOnceAfterTheWaitAndShowsTheNewestAnswer)
{
    showLoaded();
    QQuickItem *field = item(harness, QStringLiteral("searchInput"));
    ASSERT_NE(field, nullptr);
    click(harness, field);
    for (const char key : { 'd', 'a', 'f', 't' })
        QTest::keyClick(harness.window(), key);
    EXPECT_EQ(harness.library()->search(), QStringLiteral("daft")) << "every key writes the search at once";
    // The reload follows a pause in typing, so the log is checked as well: isLoading() alone could
    // be false simply because the delayed reload has not begun.
    ASSERT_TRUE(LibraryHarness::waitFor([&] {
        return !requests(harness.site(), QStringLiteral("/api/tracks")).isEmpty() && !harness.library()->isLoading();
    }, 5000));
    // Gives a late second reload time to reach the log; without it the count of 1 could be taken
    // too early.
    LibraryHarness::settle(400);
    const QJsonArray sent = requests(harness.site(), QStringLiteral("/api/tracks"));
    ASSERT_EQ(sent.size(), 1) << "one reload for four keys";
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("query")).toString(), QStringLiteral("search=daft"));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return rows(harness).size() == 3; }, 5000));
    for (QQuickItem *row : rows(harness))
        EXPECT_EQ(row->property("artist").toString(), QStringLiteral("Daft Punk"));
    EXPECT_TRUE(item(harness, QStringLiteral("clearSearch"))->isVisible());
    click(harness, item(harness, QStringLiteral("clearSearch")));
    EXPECT_EQ(harness.library()->search(), QString());
}

TEST_F(LibraryViewKeyring, ANoticeArrivingOverAListAtItsTopIsSeenAndAClickRemovesIt)
{
    showLoaded();
    QQuickItem *list = item(harness, QStringLiteral("trackList"));
    ASSERT_NE(list, nullptr);
    emit harness.notifier()->libraryChanged(QStringLiteral("Added 2 files to your music folder."), false);
    QQuickItem *notice = item(harness, QStringLiteral("noticeRow"));
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return notice->isVisible() && notice->height() > 0; }, 3000));
    // The row above the first track grows; the list must not keep it scrolled out above its top.
    ASSERT_TRUE(LibraryHarness::waitFor([&] {
        // Both tops are in scene coordinates, and half a pixel is allowed for fractional
        // positions. With the list at y 120, a notice at 119.6 passes and one scrolled up to 80
        // fails.
        return notice->mapToScene(QPointF(0, 0)).y() >= list->mapToScene(QPointF(0, 0)).y() - 0.5;
    }, 3000)) << "the notice is above the visible part of the list";
    EXPECT_EQ(item(harness, QStringLiteral("noticeText"))->property("text").toString(),
        QStringLiteral("Added 2 files to your music folder."));
    EXPECT_TRUE(LibraryHarness::waitFor([&] {
        QQuickItem *first = rowOf(harness, QStringLiteral("trk-1"));
        return first && first->mapToScene(QPointF(0, 0)).y() >= notice->mapToScene(QPointF(0, notice->height())).y() - 0.5;
    }, 3000)) << "the first track stays under the notice";

    click(harness, notice);
    // Read without waiting: the click has to clear the notice in the model at once, while the row
    // on screen may follow later.
    EXPECT_FALSE(harness.library()->syncNotice().has_value()) << "a click removes the notice";
    EXPECT_TRUE(LibraryHarness::waitFor([&] { return !notice->isVisible(); }, 3000));
}

TEST_F(LibraryViewKeyring, StatusFromTheRowMenuAndTheSheetOpensOnAClick)
{
    showLoaded();
    QQuickItem *row = rowOf(harness, QStringLiteral("trk-2"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("chipText").toString(), QStringLiteral("Wishlist"));
    click(harness, child(row, QStringLiteral("openButton")), Qt::RightButton);
    // Looked up once, right after the right click. If it is null, the guard in the wait lets the
    // timeout fail the test instead of a crash.
    QQuickItem *action = item(harness, QStringLiteral("statusSwipeAction"));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return action && action->isVisible(); }, 3000));
    EXPECT_EQ(action->property("text").toString(), QStringLiteral("Owned"));
    click(harness, action);
    ASSERT_TRUE(LibraryHarness::waitFor(
        [&] { QQuickItem *r = rowOf(harness, QStringLiteral("trk-2")); return r && r->property("chipText").toString() == QStringLiteral("Owned"); },
        5000));

    click(harness, child(rowOf(harness, QStringLiteral("trk-1")), QStringLiteral("openButton")));
    QObject *sheet = harness.find(QStringLiteral("trackSheet"));
    ASSERT_NE(sheet, nullptr);
    // `opened` turns true only after the popup's opening transition, while `visible` turns false
    // only after its closing one, so the first is used to await opening and the second to await
    // closing.
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return sheet->property("opened").toBool(); }, 3000));
    QQuickItem *title = item(harness, QStringLiteral("sheetTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Blue Monday"));
    // The plain links once, then the resolving request for the one still a search.
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return requests(harness.site(), QStringLiteral("/api/tracks/trk-1/buy-links")).size() == 2; }, 5000));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_TRUE(LibraryHarness::waitFor([&] { return !sheet->property("visible").toBool(); }, 3000)) << "Return is Done";
}

// The sheet sits wholly inside the window at the main window's default size and at its smallest,
// and its "Done" answers a click there; what does not fit scrolls inside the sheet.
TEST_F(LibraryViewKeyring, TheSheetSitsInsideTheWindowAtEverySizeAndDoneIsReachable)
{
    showLoaded();
    QObject *sheet = harness.find(QStringLiteral("trackSheet"));
    ASSERT_NE(sheet, nullptr);
    for (const QSize size : { QSize(1000, 700), QSize(720, 520) }) {
        SCOPED_TRACE(size.width());
        harness.window()->resize(size);
        // The window system may apply a resize later, so the geometry below is read only once the
        // new size has arrived.
        ASSERT_TRUE(LibraryHarness::waitFor([&] { return harness.window()->size() == size; }, 5000));
        QQuickItem *row = rowOf(harness, QStringLiteral("trk-1"));
        ASSERT_NE(row, nullptr);
        click(harness, child(row, QStringLiteral("openButton")));
        ASSERT_TRUE(LibraryHarness::waitFor([&] { return sheet->property("opened").toBool(); }, 3000));

        const QRectF window(QPointF(0, 0), QSizeF(size));
        // A popup is not an item itself and cannot be mapped to the scene, so its background item
        // stands for its outline.
        auto *frame = sheet->property("background").value<QQuickItem *>();
        ASSERT_NE(frame, nullptr);
        const QRectF sheetRect = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        EXPECT_TRUE(window.contains(sheetRect)) << "sheet at " << sheetRect.x() << "," << sheetRect.y() << " "
                                                << sheetRect.width() << "x" << sheetRect.height();
        // Centred, with a margin on every side.
        EXPECT_NEAR(sheetRect.center().x(), window.center().x(), 1);
        EXPECT_NEAR(sheetRect.center().y(), window.center().y(), 1);
        // Right and bottom need no check of their own: with the centre at most 1 off, a left
        // margin of 12 leaves at least 10 on the right.
        EXPECT_GE(sheetRect.top(), 12);
        EXPECT_GE(sheetRect.left(), 12);

        QQuickItem *done = item(harness, QStringLiteral("doneButton"));
        ASSERT_NE(done, nullptr);
        const QRectF doneRect = done->mapRectToScene(QRectF(0, 0, done->width(), done->height()));
        EXPECT_TRUE(sheetRect.contains(doneRect));
        EXPECT_TRUE(window.contains(doneRect)) << "Done at " << doneRect.y();
        QQuickItem *scroller = item(harness, QStringLiteral("sheetScroller"));
        ASSERT_NE(scroller, nullptr);
        const QRectF scrollRect = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        EXPECT_TRUE(sheetRect.contains(scrollRect));
        EXPECT_GT(scrollRect.height(), 100) << "the sections have room to scroll in";
        click(harness, done);
        EXPECT_TRUE(LibraryHarness::waitFor([&] { return !sheet->property("visible").toBool(); }, 3000))
            << "a click on Done closes the sheet";
    }
}

TEST_F(LibraryViewKeyring, TheSpotifyMenuDisconnectsOnlyAfterTheConfirmation)
{
    // Qt's JSON types are values, so changing `ada` leaves the seed alone until the object is put
    // back into the array and the array into the seed. This happens before showLoaded(), so the
    // first load already finds the account connected.
    QJsonObject seed = LibraryHarness::exampleSeed(harness.site().baseUrl());
    QJsonArray users = seed.value(QStringLiteral("users")).toArray();
    QJsonObject ada = users.at(0).toObject();
    ada.insert(QStringLiteral("spotifyConnected"), true);
    users.replace(0, ada);
    seed.insert(QStringLiteral("users"), users);
    ASSERT_TRUE(harness.site().reseed(seed));
    showLoaded();
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return harness.library()->spotifyConnected() == true; }, 5000));

    // Returns a value, so it can use EXPECT but not ASSERT, which needs a void function. A null
    // entry therefore comes back to the caller, who checks it.
    const auto openMenu = [&] {
        click(harness, item(harness, QStringLiteral("spotifyMenu")));
        QQuickItem *entry = item(harness, QStringLiteral("connectionItem"));
        EXPECT_TRUE(LibraryHarness::waitFor([&] { return entry && entry->isVisible(); }, 3000));
        return entry;
    };
    QQuickItem *entry = openMenu();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Disconnect Spotify"));
    click(harness, entry);
    QObject *dialog = harness.find(QStringLiteral("disconnectDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return dialog->property("opened").toBool(); }, 3000));
    EXPECT_EQ(requests(harness.site(), QStringLiteral("/api/auth/spotify/logout")).size(), 0) << "the menu only asks";
    click(harness, item(harness, QStringLiteral("disconnectButton")));
    ASSERT_TRUE(LibraryHarness::waitFor(
        [&] { return requests(harness.site(), QStringLiteral("/api/auth/spotify/logout")).size() == 1; }, 5000));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return harness.library()->syncNotice().has_value(); }, 5000));
    EXPECT_EQ(harness.library()->syncNotice()->text, QStringLiteral("Spotify disconnected."));
    EXPECT_FALSE(harness.library()->syncNotice()->isError);
    EXPECT_TRUE(LibraryHarness::waitFor([&] { return !dialog->property("visible").toBool(); }, 3000));

    QTest::keyClick(harness.window(), Qt::Key_Escape);
    entry = openMenu();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->property("text").toString(), QStringLiteral("Connect Spotify"));
}

TEST_F(LibraryViewKeyring, PlaysAnOwnedTrackFromTheMusicFolderThroughTheSourcePlayer)
{
    QTemporaryDir folder;
    // ffmpeg does not create missing directories, so the artist's folder comes first. The path
    // pairs artist and title, and trk-6 is expected to be matched to it below.
    QDir(folder.path()).mkpath(QStringLiteral("Massive Attack"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=20"),
        folder.filePath(QStringLiteral("Massive Attack/Teardrop.mp3")) });
    // A missing ffmpeg fails the test here, because waitForFinished() returns false when the
    // process never started. The 20 second tone leaves time for the checks before it ends.
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
    showLoaded();
    // Has to come after showLoaded(), since the folder is a property of the window and is ignored
    // without one.
    harness.setFolder(folder.path());

    QQuickItem *row = nullptr;
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return (row = rowOf(harness, QStringLiteral("trk-6"))) != nullptr; }, 5000));
    click(harness, child(row, QStringLiteral("playButton")));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return harness.source()->isPlaying(); }, 15000));
    EXPECT_EQ(harness.source()->libraryTrackID(), std::optional<QString>(QStringLiteral("trk-6")));
    EXPECT_EQ(harness.source()->urlValue().toLocalFile(), folder.filePath(QStringLiteral("Massive Attack/Teardrop.mp3")));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return rowOf(harness, QStringLiteral("trk-6"))->property("isPlaying").toBool(); }, 3000));
    QQuickItem *bar = item(harness, QStringLiteral("sourceBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->property("title").toString(), QStringLiteral("Teardrop"));
    EXPECT_EQ(bar->property("subtitle").toString(), QStringLiteral("Massive Attack · from your library"));

    // The same row pauses it.
    click(harness, child(rowOf(harness, QStringLiteral("trk-6")), QStringLiteral("playButton")));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return !harness.source()->isPlaying(); }, 5000));
    // The player is closed while the file still exists: `folder` deletes its directory when the
    // test body ends, before the fixture destroys the harness.
    harness.source()->close();
}

TEST_F(LibraryViewKeyring, DeletingWithAnExpiredSessionShowsTheWindowsAlert)
{
    showLoaded();
    // start() only sets the profile load going, so it may still be under way here.
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return harness.auth()->profile().has_value(); }, 5000));
    // The session ends at the site: the next request is answered "not signed in".
    harness.site().cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("DELETE") },
        { QStringLiteral("path"), QStringLiteral("/api/me") }, { QStringLiteral("status"), 401 } });
    click(harness, item(harness, QStringLiteral("accountMenu")));
    QQuickItem *entry = item(harness, QStringLiteral("deleteEntry"));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return entry && entry->isVisible(); }, 3000));
    click(harness, entry);
    QQuickItem *confirm = item(harness, QStringLiteral("confirmDelete"));
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return confirm && confirm->isVisible(); }, 3000));
    click(harness, confirm);

    QObject *alert = harness.find(QStringLiteral("deleteFailedAlert"));
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(LibraryHarness::waitFor([&] { return alert->property("opened").toBool(); }, 5000));
    EXPECT_FALSE(harness.auth()->isSignedIn()) << "the expired session signed the user out";
    // Checks that the card exists, not that it is visible, as item() also returns hidden items.
    EXPECT_NE(item(harness, QStringLiteral("librarySignIn")), nullptr) << "the tab shows the sign-in card";
    EXPECT_EQ(item(harness, QStringLiteral("alertMessage"))->property("text").toString(),
        QStringLiteral("Your session has expired. Sign in again to delete your account."));
    click(harness, item(harness, QStringLiteral("alertOK")));
    EXPECT_TRUE(LibraryHarness::waitFor([&] { return !alert->property("visible").toBool(); }, 3000));
}
