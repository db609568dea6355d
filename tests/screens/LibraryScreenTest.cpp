// The library screen's controllers against the stand-in site: the reload after the filters
// settle, the notices that name the failed operation, the sheet's buy links, and account deletion
// with an expired session.
#include "AccountSite.h"
#include "LibraryListController.h"
#include "LibraryListRules.h"
#include "LibraryModelFakes.h"
#include "LibraryTrackSheetController.h"
#include "ProfileMenuModel.h"
#include "SessionStore.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QJsonObject track(const char *id, const char *title, const char *status, QJsonObject extra = {})
{
    QJsonObject t { { QStringLiteral("id"), QString::fromUtf8(id) },
        { QStringLiteral("user"), QStringLiteral("u1") },
        { QStringLiteral("title"), QString::fromUtf8(title) },
        { QStringLiteral("artist"), QStringLiteral("Ann") },
        { QStringLiteral("status"), QString::fromUtf8(status) } };
    // The extras go in after the defaults, and insert replaces an existing key, so a caller can
    // override a default such as the artist as well as add buyLinks.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        t.insert(it.key(), it.value());
    return t;
}

// Without extras the link carries just its search URL. Callers add resolvedUrl for a link that is
// already resolved, or resolvesTo for the answer that the resolving request brings.
QJsonObject buyLink(const char *id, const char *store, QJsonObject extra = {})
{
    QJsonObject link { { QStringLiteral("id"), QString::fromUtf8(id) },
        { QStringLiteral("store"), QString::fromUtf8(store) },
        { QStringLiteral("url"), QStringLiteral("https://shop.example/search?q=%1").arg(QString::fromUtf8(id)) } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        link.insert(it.key(), it.value());
    return link;
}

// The order of the tracks matters, since row 1 of the list is later read as t2. The links of t1
// stand in another order than the sheet shows and mix resolved with unresolved ones; t2 has one
// resolved link and t3 has none.
QJsonObject seed()
{
    QJsonObject s = AccountSite::baseSeed();
    const QJsonObject resolves { { QStringLiteral("resolvesTo"),
        QJsonObject { { QStringLiteral("resolvedUrl"), QStringLiteral("https://shop.example/t/j") },
            { QStringLiteral("resolvedTitle"), QStringLiteral("Blue") }, { QStringLiteral("matchScore"), 0.5 } } } };
    const QJsonObject resolved { { QStringLiteral("resolvedUrl"), QStringLiteral("https://shop.example/t/b") } };
    s.insert(QStringLiteral("tracks"),
        QJsonArray {
            track("t1", "Blue", "OWNED",
                { { QStringLiteral("buyLinks"),
                    QJsonArray { buyLink("j", "JUNO", resolves), buyLink("b", "BEATPORT", resolved),
                        buyLink("x", "OTHERSHOP"), buyLink("c", "BANDCAMP", resolved) } } }),
            track("t2", "Green", "WISHLIST",
                { { QStringLiteral("buyLinks"), QJsonArray { buyLink("b2", "BEATPORT", resolved) } } }),
            track("t3", "Red", "WISHLIST"),
        });
    return s;
}

// Picks the logged requests whose path matches exactly, in the order they were logged. The query
// is a field of its own, so "/api/tracks" finds a search reload but not "/api/tracks/t2/status".
QJsonArray requests(const char *path)
{
    QJsonArray out;
    for (const QJsonValue &entry : AccountSite::requests()) {
        if (entry.toObject().value(QStringLiteral("path")).toString() == QLatin1String(path))
            out.append(entry);
    }
    return out;
}

// Members are destroyed in reverse order, so the controller goes before the fakes and the library
// it was given as plain pointers. Keep it declared last.
struct LibraryScreen : ::testing::Test {
    std::unique_ptr<LibraryModel> library;
    FakePreviewPlaying preview;
    FakeSourcePlaying source;
    // Made after the application object, which the stand-in's first use creates.
    std::unique_ptr<LibraryListController> controller;

    // A failed ASSERT in here makes gtest skip the test body, so the tests can rely on three
    // loaded rows and a non-null controller.
    void SetUp() override
    {
        // The site needs its data before start() loads the list, otherwise the row count below
        // would not be 3.
        ASSERT_TRUE(AccountSite::reseed(seed()));
        library = std::make_unique<LibraryModel>(AccountSite::api());
        controller = std::make_unique<LibraryListController>();
        LibraryListController &list = *controller;
        list.setLibrary(library.get());
        list.setPreview(&preview);
        list.setSource(&source);
        list.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoading(); }, 10000));
        ASSERT_EQ(list.tracks()->rowCount(), 3);
        // Drops the requests of the first load. Without this the check for "no reload before the
        // wait" would find one at once.
        AccountSite::site().reset();
    }
};

} // namespace

// The three searches are set without returning to the event loop, so they fall within one delay
// and must end in a single request carrying the last text.
TEST_F(LibraryScreen, TypingReloadsOnceAfterTheLastKeyAndShowsTheNewestAnswer)
{
    LibraryListController &list = *controller;
    // Started before the first key, so the measured time includes the whole wait after the last
    // one and the lower bound below holds on a slow machine too.
    QElapsedTimer clock;
    clock.start();
    for (const char *typed : { "B", "Bl", "Blu" })
        library->setSearch(QString::fromUtf8(typed));
    EXPECT_TRUE(list.hasReloadPending());
    EXPECT_TRUE(requests("/api/tracks").isEmpty()) << "no reload before the wait";

    // Waiting runs the event loop, which lets the reload timer fire and the request go out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests("/api/tracks").isEmpty(); }, 5000));
    // A coarse Qt timer may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), LibraryListRules::kReloadDelayMs * 95 / 100 - 10);
    // A logged request does not mean its answer is in the model yet; the row checks need the load
    // to have ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoading(); }, 5000));
    // Nothing else comes of the superseded keys.
    QTest::qWait(LibraryListRules::kReloadDelayMs + 100);
    const QJsonArray sent = requests("/api/tracks");
    // Fatal on purpose of the next line, which indexes the first entry.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("query")).toString(), QStringLiteral("search=Blu"));
    // Of Blue, Green and Red only "Blue" contains "Blu".
    ASSERT_EQ(list.tracks()->rowCount(), 1);
    EXPECT_EQ(list.tracks()->data(list.tracks()->index(0), LibraryTrackListModel::TitleRole).toString(),
        QStringLiteral("Blue"));

    // The filter and playlist wait the same way.
    AccountSite::site().reset();
    // Both changes are made back to back and must share one reload, so one request is expected and
    // not two.
    list.setFilterIndex(2);
    list.setPlaylist(QStringLiteral("nope"));
    // Both conditions are needed: isLoading() is still false while the reload is pending, so on
    // its own it would end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests("/api/tracks").isEmpty() && !library->isLoading(); }, 5000));
    // One more full delay gives a second, unwanted reload the time to show up before the count.
    QTest::qWait(LibraryListRules::kReloadDelayMs + 100);
    EXPECT_EQ(requests("/api/tracks").size(), 1);
}

TEST_F(LibraryScreen, FailedStatusChangeAndLibraryChangesShowInTheNoticeRow)
{
    LibraryListController &list = *controller;
    // The 500 is given once, so the first toggle fails and the second one reaches the site's
    // normal answer.
    ASSERT_TRUE(AccountSite::site().cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("PATCH") },
        { QStringLiteral("path"), QStringLiteral("/api/tracks/t2/status") }, { QStringLiteral("status"), 500 },
        { QStringLiteral("times"), 1 } }));
    list.toggleStatus(QStringLiteral("t2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->syncNotice().has_value(); }, 5000));
    EXPECT_TRUE(library->syncNotice()->isError);
    EXPECT_TRUE(library->syncNotice()->text.startsWith(QStringLiteral("Could not change the track's status.")));
    EXPECT_EQ(list.tracks()->rowCount(), 3) << "the tracks stay listed";

    // A status change that works updates its row in place.
    QSignalSpy reset(list.tracks(), &QAbstractItemModel::modelReset);
    // The spies are made after the failed toggle, so the counts below belong to the successful one
    // alone.
    QSignalSpy changed(list.tracks(), &QAbstractItemModel::dataChanged);
    QSignalSpy statsRefreshed(library.get(), &LibraryModel::statsChanged);
    list.toggleStatus(QStringLiteral("t2"));
    // The statistics refresh is awaited as well, so that its signal is not still to come when the
    // test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.size() == 1 && statsRefreshed.size() == 1; }, 5000));
    // A reset would make an attached view rebuild all its rows; the single dataChanged touches the
    // row in place.
    EXPECT_EQ(reset.size(), 0);
    // Row 1 is t2, seeded as WISHLIST. "Owned" after two toggles also shows that the failed one
    // left the stored status alone; had it stuck, the second would have turned it back.
    EXPECT_EQ(list.tracks()->data(list.tracks()->index(1), LibraryTrackListModel::ChipTextRole).toString(),
        QStringLiteral("Owned"));

    AppNotifier notifier;
    list.setNotifier(&notifier);
    // Clears the earlier notice, so the one found below can only come from the signal.
    list.clearNotice();
    AccountSite::site().reset();
    emit notifier.libraryChanged(QStringLiteral("Added 2 files to your music folder."), false);
    ASSERT_TRUE(library->syncNotice().has_value());
    EXPECT_EQ(library->syncNotice()->text, QStringLiteral("Added 2 files to your music folder."));
    EXPECT_FALSE(library->syncNotice()->isError);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests("/api/tracks").isEmpty() && !library->isLoading(); }, 5000))
        << "and reloads";
    // The second argument marks the notice as an error. The text is checked straight after the
    // emit, without a wait, because the notice is set during the signal call.
    emit notifier.libraryChanged(QStringLiteral("Could not add the files."), true);
    EXPECT_EQ(library->syncNotice()->text, QStringLiteral("Could not add the files.")) << "replaces the first";
    EXPECT_TRUE(library->syncNotice()->isError);
    // No request may be left in flight when the test's objects go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->isLoading(); }, 5000));
}

TEST_F(LibraryScreen, SheetLoadsBuyLinksInStoreOrderAndResolvesSearches)
{
    LibraryListController &list = *controller;
    LibraryTrackSheetController sheet;
    sheet.setList(&list);
    // The title and the button text are read from the track already in the list, before load()
    // asks the site for the links.
    sheet.setTrackId(QStringLiteral("t1"));
    EXPECT_EQ(sheet.title(), QStringLiteral("Blue"));
    EXPECT_EQ(sheet.statusButtonTitle(), QStringLiteral("Move back to wishlist"));
    EXPECT_TRUE(sheet.loading());
    // Must exist before load(). Two signals are expected, one when resolving begins and one when
    // it ends.
    QSignalSpy resolving(&sheet, &LibraryTrackSheetController::resolvingChanged);
    sheet.load();
    // The signal count is part of the condition because resolving() is also false between the
    // plain links' arrival and the second request; the count of 2 proves that the phase has come
    // and gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.loading() && !sheet.resolving() && resolving.size() == 2; }, 5000));
    const auto stores = [&] {
        QStringList out;
        for (int i = 0; i < sheet.links()->rowCount(); ++i)
            out << sheet.links()->data(sheet.links()->index(i), BuyLinkListModel::StoreNameRole).toString();
        return out;
    };
    // The seed lists JUNO, BEATPORT, OTHERSHOP, BANDCAMP, so this checks the sorting and the
    // display names together.
    EXPECT_EQ(stores(), (QStringList { "Beatport", "Bandcamp", "Juno Download", "Othershop" }));
    EXPECT_EQ(sheet.links()->data(sheet.links()->index(2), BuyLinkListModel::DetailTextRole).toString(),
        QStringLiteral("Blue")) << "the resolved answer replaced the search";
    const QJsonArray asked = requests("/api/tracks/t1/buy-links");
    ASSERT_EQ(asked.size(), 2) << "the plain links once, then the resolving request";
    // The first request has no query, and a null QString compares equal to an empty one.
    EXPECT_EQ(asked.at(0).toObject().value(QStringLiteral("query")).toString(), QString());
    EXPECT_EQ(asked.at(1).toObject().value(QStringLiteral("query")).toString(), QStringLiteral("resolve=true"));

    // Every link resolved: one request and no "Finding the exact tracks…".
    AccountSite::site().reset();
    LibraryTrackSheetController other;
    other.setList(&list);
    other.setTrackId(QStringLiteral("t2"));
    QSignalSpy otherResolving(&other, &LibraryTrackSheetController::resolvingChanged);
    other.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other.loading(); }, 5000));
    // Gives a wrongly sent resolving request time to appear, since the absence of a signal cannot
    // be waited for.
    QTest::qWait(100);
    EXPECT_EQ(otherResolving.size(), 0);
    EXPECT_EQ(requests("/api/tracks/t2/buy-links").size(), 1);

    // A failed load leaves the section empty and says what failed in the notice row.
    ASSERT_TRUE(AccountSite::site().cannedReply(QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
        { QStringLiteral("path"), QStringLiteral("/api/tracks/t3/buy-links") }, { QStringLiteral("status"), 502 } }));
    LibraryTrackSheetController failing;
    failing.setList(&list);
    failing.setTrackId(QStringLiteral("t3"));
    failing.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failing.loading(); }, 5000));
    EXPECT_EQ(failing.links()->rowCount(), 0);
    // The sheet reports through the library's shared notice, which the list shows too, while
    // error() stays free for a failed library load.
    ASSERT_TRUE(library->syncNotice().has_value());
    EXPECT_TRUE(library->syncNotice()->text.startsWith(QStringLiteral("Could not load the buy links.")));
    EXPECT_FALSE(library->error().has_value()) << "not the library's load error";
}

// The sheet keeps no status of its own: the toggle goes to the model, and the button title changes
// when the model does.
TEST_F(LibraryScreen, SheetFollowsTheModelAndPlaysThroughIt)
{
    LibraryListController &list = *controller;
    LibraryTrackSheetController sheet;
    sheet.setList(&list);
    sheet.setTrackId(QStringLiteral("t2"));
    EXPECT_EQ(sheet.statusButtonTitle(), QStringLiteral("Mark as owned"));
    EXPECT_EQ(sheet.playLabel(), QStringLiteral("Play preview"));
    QSignalSpy statsRefreshed(library.get(), &LibraryModel::statsChanged);
    sheet.toggleStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.statusButtonTitle() == QStringLiteral("Move back to wishlist"); }, 5000))
        << "the title changes once the model stored the new status";
    // The refresh follows the status change; waiting for it keeps a late answer from arriving
    // while the objects are being destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statsRefreshed.size() == 1; }, 5000));
    sheet.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.calls.contains(QStringLiteral("play")); }, 5000));
    EXPECT_EQ(preview.lastInfo.title, QStringLiteral("Green"));
    // The whole call list is compared, so starting the preview must close the source player
    // exactly once and do nothing else to it.
    EXPECT_EQ(source.calls, QStringList { QStringLiteral("close") });
}

// The stored token is one the site does not accept, so the DELETE is refused. The menu must then
// both sign the user out and keep the alert up.
TEST(ProfileMenuKeyring, DeletingWithAnExpiredSessionSignsOutAndRaisesTheAlert)
{
    ASSERT_TRUE(AccountSite::reseed());
    QFuture<bool> stored = SessionStore::writeToken(QStringLiteral("expired-token"));
    // The keyring answers asynchronously and may be slow, hence the long limit. result() is read
    // after the wait because it would block on an unfinished future.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.isFinished(); }, 20000));
    ASSERT_TRUE(stored.result()) << "the test keyring does not answer";

    AuthModel auth(AuthService(AccountSite::network()), nullptr);
    // Set by hand, as no sign-in takes place here; without it the later signed-out check would
    // prove nothing.
    auth.setSignedIn(true);
    ProfileMenuModel menu;
    menu.setAuth(&auth);
    EXPECT_TRUE(menu.isSignedIn());
    QSignalSpy failed(&menu, &ProfileMenuModel::deleteFailedChanged);
    // Runs the task to its end, so the checks below need no further waiting.
    AccountSite::run(menu.deleteAccountTask());
    EXPECT_EQ(failed.size(), 1);
    EXPECT_TRUE(menu.deleteFailed());
    EXPECT_FALSE(menu.isSignedIn()) << "the expired session signed the user out";
    EXPECT_EQ(menu.alertMessage(),
        QStringLiteral("Your session has expired. Sign in again to delete your account."));
    const QJsonArray sent = AccountSite::requests(QStringLiteral("/api/me"));
    // One request means that the refused deletion is not sent again.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));
    menu.dismissAlert();
    EXPECT_FALSE(menu.deleteFailed());
}
