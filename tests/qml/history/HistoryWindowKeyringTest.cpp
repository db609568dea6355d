// The main window as the program makes it (Main.qml over a real ContentView and its models),
// signed in to the stand-in site with a history of matched attempts: what the history tab asks the
// site when it opens, and pictures of the cards signed in and out, the row's menu, the removal
// dialog, the Spotify mark and the notice of a link nothing opened. The pictures stay in
// build/screenshots/ to be looked at.
#include "AppNotifier.h"
#include "AppTab.h"
#include "Attempt.h"
#include "AttemptStore.h"
#include "AuthModel.h"
#include "ContentView.h"
#include "DevSiteProcess.h"
#include "LibraryHarness.h"
#include "SessionStore.h"
#include "SpotifyListModel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

const QString kToken = QStringLiteral("dev-token-ada");

QGuiApplication &application()
{
    static int argc = 1;
    static char name[] = "murvane_history_window_tests";
    static char *argv[] = { name, nullptr };
    static QGuiApplication *app = [] {
        // On the test X server when there is one, so the pictures are what a person sees.
        const QByteArray display = qgetenv("MURVANE_TEST_DISPLAY");
        if (!display.isEmpty()) {
            qputenv("DISPLAY", display);
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return LibraryHarness::waitFor(done, timeoutMs);
}

// Runs the event loop for `ms`: the time in which no further request may come.
void observe(int ms)
{
    LibraryHarness::settle(ms);
}

// The one stand-in of this test program: the site's address is fixed at its first use.
DevSiteProcess &site()
{
    static DevSiteProcess *process = [] {
        auto *started = new DevSiteProcess;
        if (started->start()) {
            qputenv("MURVANE_SITE_URL", started->baseUrl().toString().toUtf8());
            qputenv("MURVANE_LOOKUP_URL", started->baseUrl().toString().toUtf8());
        }
        return started;
    }();
    return *process;
}

// The example seed, its addresses at the running stand-in, with Ada's Spotify connected.
QJsonObject seed()
{
    QFile file(QStringLiteral(MURVANE_SOURCE_DIR "/tools/devsite/example-seed.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("http://127.0.0.1:8765"), site().baseUrl().toString(QUrl::StripTrailingSlash));
    QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    QJsonArray users = object.value(QStringLiteral("users")).toArray();
    QJsonObject ada = users.at(0).toObject();
    ada.insert(QStringLiteral("spotifyConnected"), true);
    users[0] = ada;
    object.insert(QStringLiteral("users"), users);
    return object;
}

MatchInfo song(const char *title, const char *artist, const char *art)
{
    MatchInfo info;
    info.title = QString::fromUtf8(title);
    info.artist = QString::fromUtf8(artist);
    info.artworkURL = site().baseUrl().resolved(QUrl(QStringLiteral("/artwork/%1.svg").arg(QString::fromUtf8(art))));
    info.shazamID = QStringLiteral("id-") + QString::fromUtf8(art);
    return info;
}

// Matched attempts, newest first: songs of Ada's library (in playlists, in none) and songs not in
// it; two of them with more than one candidate.
QList<Attempt> history()
{
    const QList<QList<MatchInfo>> found = {
        { song("Blue Monday", "New Order", "blue-monday"), song("Atmosphere", "Joy Division", "atmosphere") },
        { song("Teardrop", "Massive Attack", "teardrop") },
        { song("Not In The Library", "Nobody", "nobody") },
        { song("Windowlicker", "Aphex Twin", "windowlicker"), song("Xtal", "Aphex Twin", "xtal"),
            song("Da Funk", "Daft Punk", "da-funk") },
        { song("Opus", "Eric Prydz", "opus") },
        { song("Strings of Life", "Rhythim Is Rhythim", "strings-of-life") },
        { song("Midnight City", "M83", "midnight-city") },
        { song("Another Stranger", "Someone", "someone") },
    };
    QList<Attempt> attempts;
    QDateTime when(QDate(2024, 12, 31), QTime(18, 35, 25));
    for (const QList<MatchInfo> &songs : found) {
        Attempt attempt;
        attempt.id = QUuid::createUuid();
        attempt.startedAt = when;
        attempt.source = AudioSourceKind::microphone;
        attempt.secondsListened = 21.5;
        attempt.result = Attempt::Result::matched(songs.first());
        if (songs.size() > 1) {
            QList<Candidate> candidates;
            for (const MatchInfo &info : songs) {
                Candidate candidate;
                candidate.info = info;
                candidate.sightings = 3 - int(candidates.size());
                candidate.score = candidate.sightings;
                candidates.append(candidate);
            }
            attempt.candidates = candidates;
        }
        attempts.append(attempt);
        when = when.addSecs(-3600 * 5);
    }
    return attempts;
}

void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    LibraryHarness::collect(from, name, out);
}

class HistoryWindowKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(site().isRunning()) << site().errorString().toStdString();
        ASSERT_TRUE(m_root.isValid());
        // A home of the test's own: the history file and the log in its Documents folder.
        qputenv("HOME", home().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home() + QStringLiteral("/.cache")).toUtf8());
        QDir().mkpath(home() + QStringLiteral("/Documents"));
        ASSERT_EQ(ContentView::historyPath(), home() + QStringLiteral("/Documents/history.json"));
        ASSERT_TRUE(AttemptStore::save(history(), ContentView::historyPath()));
        ASSERT_TRUE(site().reseed(seed()));
        QFuture<bool> stored = SessionStore::writeToken(kToken);
        ASSERT_TRUE(waitFor([&] { return stored.isFinished(); }, 20000));
        ASSERT_TRUE(stored.result()) << "the keyring does not keep the session";
    }

    void TearDown() override
    {
        m_engine.reset();
        m_view.reset();
        QFuture<bool> removed = SessionStore::writeToken(std::nullopt);
        waitFor([&] { return removed.isFinished(); }, 20000);
    }

    QString home() const { return m_root.filePath(QStringLiteral("home")); }

    // The window, shown on `tab` and signed in (its first showing reads the keyring).
    void show(QSize size = QSize(1000, 700), AppTab tab = AppTab::listen)
    {
        m_view = std::make_unique<ContentView>(&m_notifier);
        m_view->setTab(tab);
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->setInitialProperties({ { QStringLiteral("view"), QVariant::fromValue(m_view.get()) } });
        m_engine->load(QUrl(QStringLiteral("qrc:/Murvane/Main.qml")));
        ASSERT_FALSE(m_engine->rootObjects().isEmpty());
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        ASSERT_NE(m_window, nullptr);
        m_window->resize(size);
        // The window manager maps the window first; a machine running a second build beside the
        // tests can take many seconds for that.
        ASSERT_TRUE(waitFor([&] { return m_window->isExposed(); }, 30000));
        ASSERT_TRUE(waitFor([&] { return m_view->auth()->isSignedIn() && m_view->auth()->hasProfile(); }, 20000));
    }

    QList<QQuickItem *> items(const QString &name) const
    {
        QList<QQuickItem *> out;
        collect(m_window->contentItem(), name, out);
        if (QQuickItem *overlay = m_window->property("overlay").value<QQuickItem *>())
            collect(overlay, name, out);
        return out;
    }
    QList<QQuickItem *> visible(const QString &name) const
    {
        QList<QQuickItem *> out;
        for (QQuickItem *item : items(name)) {
            bool shown = item->isVisible();
            for (QQuickItem *up = item->parentItem(); shown && up; up = up->parentItem())
                shown = up->isVisible();
            const QPointF top = item->mapToScene(QPointF(0, 0));
            if (shown && top.y() >= 0 && top.y() + item->height() <= m_window->height())
                out.append(item);
        }
        return out;
    }
    // Whether `item` stays at one place in the window for a few frames (within a bound).
    bool settles(QQuickItem *item)
    {
        QRectF last;
        int still = 0;
        return waitFor([&] {
            const QRectF now = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            still = now == last ? still + 1 : 0;
            last = now;
            observe(50);
            return still >= 5;
        }, 10000);
    }
    void click(QQuickItem *target, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, button, {}, centre.toPoint());
    }
    QJsonArray requests(const QString &path) { return LibraryHarness::requests(site(), path); }
    // Until the guard goes: a desktop where nothing opens links (xdg-open in its generic way, with
    // no display, no handlers and a browser that is not there).
    auto withoutABrowser()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        qputenv("XDG_DATA_DIRS", m_root.filePath(QStringLiteral("none")).toUtf8());
        qputenv("BROWSER", m_root.filePath(QStringLiteral("no-browser")).toUtf8());
        return qScopeGuard([display] {
            qputenv("DISPLAY", display);
            qunsetenv("BROWSER");
            qunsetenv("XDG_DATA_DIRS");
        });
    }
    QImage save(const QString &name)
    {
        const QString folder = QStringLiteral(MURVANE_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        const QImage image = m_window->grabWindow().convertToFormat(QImage::Format_RGB32);
        image.save(folder + QStringLiteral("/history-%1.png").arg(name));
        return image;
    }
    // The history tab with its cards' list states known.
    void openHistory()
    {
        m_view->setTab(AppTab::history);
        ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("attemptRow")).isEmpty(); }, 10000));
        ASSERT_TRUE(waitFor([&] {
            return m_view->spotifyList()->isConnected() && !visible(QStringLiteral("removeButton")).isEmpty()
                && !requests(QStringLiteral("/api/detections")).isEmpty();
        }, 20000));
    }

    QTemporaryDir m_root;
    AppNotifier m_notifier;
    std::unique_ptr<ContentView> m_view;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

} // namespace

// Every card of the history tab resolves its song when the tab opens; the rows are made one after
// the other, and the list of the server's copy makes them again, while the session read from the
// keyring signs the window in (the same account). The site is asked about Spotify once for all of
// them, connected or not; connected, the library, playlists and settings follow once, and
// scrolling to the last rows asks nothing more within the minute.
TEST_F(HistoryWindowKeyring, OpeningTheHistoryTabAsksTheSiteAboutSpotifyOnce)
{
    for (const bool connected : { false, true }) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        QJsonObject seeded = seed();
        QJsonArray users = seeded.value(QStringLiteral("users")).toArray();
        QJsonObject ada = users.at(0).toObject();
        ada.insert(QStringLiteral("spotifyConnected"), connected);
        users[0] = ada;
        seeded.insert(QStringLiteral("users"), users);
        ASSERT_TRUE(site().reseed(seeded));
        ASSERT_TRUE(site().reset());

        show(QSize(1000, 700), AppTab::history);
        // Three rows made, the first in view: at 1000 x 700 the first card (two candidates) and the
        // second fill the view, and only a row that is still growing leaves room for a third.
        ASSERT_TRUE(waitFor([&] {
            return items(QStringLiteral("attemptRow")).size() >= 3 && !visible(QStringLiteral("attemptRow")).isEmpty();
        }, 10000));
        ASSERT_TRUE(waitFor([&] {
            return !requests(QStringLiteral("/api/auth/spotify/status")).isEmpty()
                && !requests(QStringLiteral("/api/detections")).isEmpty()
                && (!connected || !visible(QStringLiteral("removeButton")).isEmpty());
        }, 20000));
        observe(2000);
        EXPECT_EQ(requests(QStringLiteral("/api/auth/spotify/status")).size(), 1);
        EXPECT_EQ(requests(QStringLiteral("/api/tracks")).size(), connected ? 1 : 0);
        EXPECT_EQ(requests(QStringLiteral("/api/playlists")).size(), connected ? 1 : 0);
        EXPECT_EQ(requests(QStringLiteral("/api/settings")).size(), connected ? 1 : 0);

        if (connected) {
            QQuickItem *list = items(QStringLiteral("historyList")).value(0);
            ASSERT_NE(list, nullptr);
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            ASSERT_TRUE(waitFor([&] {
                for (QQuickItem *title : visible(QStringLiteral("cardTitle")))
                    if (title->property("text").toString() == QStringLiteral("Another Stranger"))
                        return true;
                return false;
            }, 5000)) << "the last row is in view";
            observe(1000);
            EXPECT_EQ(requests(QStringLiteral("/api/auth/spotify/status")).size(), 1);
        }
        m_engine.reset();
        m_view.reset();
    }
}

// The cards signed in, the row's menu, the removal dialog, the Spotify mark; the cards after
// signing out; the notice of a Spotify link that nothing opens, over the library's track sheet.
TEST_F(HistoryWindowKeyring, CardsMenusTheMarkAndTheNoticeAsAPersonSeesThem)
{
    show();
    openHistory();
    observe(800);
    const QImage signedIn = save(QStringLiteral("signed-in"));
    EXPECT_FALSE(signedIn.isNull());
    QStringList labels;
    for (QQuickItem *label : visible(QStringLiteral("inListLabel")))
        labels << label->property("text").toString();
    EXPECT_TRUE(labels.contains(QStringLiteral("In Warm up"))) << labels.join(u'|').toStdString();
    for (QQuickItem *line : visible(QStringLiteral("attemptSubtitle")))
        EXPECT_FALSE(line->property("text").toString().contains(QStringLiteral(":25"))) << "no seconds in the date line";

    // The Spotify mark of the first card, four times as large.
    QQuickItem *arcs = visible(QStringLiteral("arcs")).value(0);
    ASSERT_NE(arcs, nullptr);
    const QRectF markArea = arcs->mapRectToScene(QRectF(0, 0, arcs->width(), arcs->height()));
    const QImage mark = signedIn.copy(markArea.toRect());
    mark.scaled(mark.size() * 4, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(QStringLiteral(MURVANE_BINARY_DIR "/screenshots/history-spotify-mark.png"));
    int dark = 0, green = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x) {
            const QRgb p = mark.pixel(x, y);
            dark += qRed(p) < 60 && qGreen(p) < 90 && qBlue(p) < 60 ? 1 : 0;
            green += qGreen(p) > 170 && qRed(p) < 90 && qBlue(p) < 140 ? 1 : 0;
        }
    EXPECT_GT(dark, 40) << "the arcs are drawn";
    EXPECT_GT(green, 200) << "on the green badge";

    // The row's menu: its Delete entry in red.
    QQuickItem *firstRow = visible(QStringLiteral("attemptRow")).value(0);
    ASSERT_NE(firstRow, nullptr);
    const QPointF header = firstRow->mapToScene(QPointF(firstRow->width() / 2, 24));
    QTest::mouseClick(m_window, Qt::RightButton, {}, header.toPoint());
    ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("deleteEntry")).isEmpty(); }, 3000));
    observe(400);
    const QImage menu = save(QStringLiteral("row-menu"));
    QQuickItem *entry = visible(QStringLiteral("deleteEntry")).value(0);
    const QRect entryArea = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height())).toRect();
    int red = 0;
    for (int y = entryArea.top(); y <= entryArea.bottom(); ++y)
        for (int x = entryArea.left(); x <= entryArea.right(); ++x) {
            const QRgb p = menu.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 120 && qBlue(p) < 120 ? 1 : 0;
        }
    EXPECT_GT(red, 20) << "the Delete entry is red";
    QTest::keyClick(m_window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return visible(QStringLiteral("deleteEntry")).isEmpty(); }, 3000));

    // The removal dialog of a song in the list: its destructive button in red.
    click(visible(QStringLiteral("removeButton")).value(0));
    ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("confirmRemoval")).isEmpty(); }, 3000));
    observe(400);
    save(QStringLiteral("remove-dialog"));
    QTest::keyClick(m_window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return visible(QStringLiteral("confirmRemoval")).isEmpty(); }, 3000));

    // Signed out: no card says what is in a Spotify list, every card offers "Add to list".
    m_view->auth()->signOut();
    ASSERT_TRUE(waitFor([&] { return !m_view->auth()->isSignedIn(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return visible(QStringLiteral("removeButton")).isEmpty(); }, 5000));
    observe(400);
    save(QStringLiteral("signed-out"));
    EXPECT_TRUE(visible(QStringLiteral("inListLabel")).isEmpty());
    EXPECT_FALSE(visible(QStringLiteral("listAction")).isEmpty());

    // "Add to list" asks to sign in; on a computer without a browser the sign-in ends at once
    // with its message in the card, and the window says so too.
    click(visible(QStringLiteral("listAction")).value(0));
    ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("signInButton")).isEmpty(); }, 5000));
    QQuickItem *signIn = visible(QStringLiteral("signInButton")).value(0);
    ASSERT_TRUE(settles(signIn));
    auto noBrowser = withoutABrowser();
    click(signIn);
    ASSERT_TRUE(waitFor([&] { return !m_view->notice().isEmpty(); }, 20000));
    EXPECT_EQ(m_view->auth()->error(), AuthModel::kSignInBrowserMessage);
    EXPECT_FALSE(m_view->auth()->isSignedIn());
    ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("noticeText")).isEmpty(); }, 3000));
    observe(400);
    save(QStringLiteral("sign-in-without-browser"));
}

// "Play full track in Spotify" on a computer where nothing opens Spotify links: the window says so
// over the track sheet, at the window's default and smallest sizes.
TEST_F(HistoryWindowKeyring, ALinkNothingOpensIsToldInTheWindow)
{
    for (const QSize size : { QSize(1000, 700), QSize(720, 520) }) {
        SCOPED_TRACE(size.width());
        show(size);
        m_view->setTab(AppTab::library);
        ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("openButton")).isEmpty(); }, 20000));
        observe(500);
        QQuickItem *row = nullptr;
        for (QQuickItem *candidate : visible(QStringLiteral("trackRow")))
            if (candidate->property("trackId").toString() == QStringLiteral("trk-1"))
                row = candidate;
        ASSERT_NE(row, nullptr);
        QList<QQuickItem *> open;
        collect(row, QStringLiteral("openButton"), open);
        click(open.value(0));
        QObject *sheet = m_window->findChild<QObject *>(QStringLiteral("trackSheet"));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitFor([&] { return sheet->property("opened").toBool(); }, 5000));
        ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("fullTrackAction")).isEmpty(); }, 5000));

        // Nothing opens the "spotify:" link.
        auto noBrowser = withoutABrowser();
        // The sheet lays itself out as its buy links arrive: click once the button stays put.
        QQuickItem *fullTrack = visible(QStringLiteral("fullTrackAction")).value(0);
        ASSERT_TRUE(settles(fullTrack));
        click(fullTrack);
        ASSERT_TRUE(waitFor([&] { return !m_view->notice().isEmpty(); }, 20000));
        EXPECT_EQ(m_view->notice(), QStringLiteral("Could not open Spotify: no application on this computer opens Spotify links."));
        ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("noticeText")).isEmpty(); }, 3000));
        observe(400);
        save(QStringLiteral("notice-%1").arg(size.width()));
        // The notice lies above the sheet: its text is what is drawn there.
        QQuickItem *text = nullptr;
        for (QQuickItem *candidate : visible(QStringLiteral("noticeText")))
            if (candidate->property("text").toString() == m_view->notice())
                text = candidate;
        EXPECT_NE(text, nullptr);
        // Closing the notice leaves the sheet open.
        click(visible(QStringLiteral("noticeClose")).value(0));
        EXPECT_EQ(m_view->notice(), QString());
        EXPECT_TRUE(sheet->property("opened").toBool());

        m_engine.reset();
        m_view.reset();
    }
}

// The site keeps a library track that left every playlist, with no playlist names: such a song is
// not in the Spotify list. Songs of the library in no playlist offer "Add to list" from the start,
// and a song removed with "Remove from my Spotify list" stays out once the library is loaded
// again and the cards resolve anew.
TEST_F(HistoryWindowKeyring, ASongInNoPlaylistIsNotInTheListAlsoAfterARemovalAndAReload)
{
    const auto labels = [&] {
        QStringList out;
        for (QQuickItem *label : visible(QStringLiteral("inListLabel")))
            out << label->property("text").toString();
        return out;
    };
    show();
    openHistory();
    observe(800);
    save(QStringLiteral("in-list-before-removal"));
    // Blue Monday is in "Warm up"; Teardrop, of the library, is in no playlist.
    EXPECT_TRUE(labels().contains(QStringLiteral("In Warm up"))) << labels().join(u'|').toStdString();
    EXPECT_FALSE(labels().contains(QStringLiteral("In your list"))) << labels().join(u'|').toStdString();
    const qsizetype inList = labels().size();
    const MatchInfo blueMonday = song("Blue Monday", "New Order", "blue-monday");
    const MatchInfo teardrop = song("Teardrop", "Massive Attack", "teardrop");
    EXPECT_EQ(m_view->spotifyList()->stateOf(teardrop).kind, ListState::Kind::notInList);

    // The first card's "Remove", confirmed.
    click(visible(QStringLiteral("removeButton")).value(0));
    ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("confirmRemoval")).isEmpty(); }, 3000));
    observe(300);
    click(visible(QStringLiteral("confirmRemoval")).value(0));
    ASSERT_TRUE(waitFor([&] { return requests(QStringLiteral("/api/tracks/trk-1/remove-from-playlists")).size() == 1; }, 5000));
    ASSERT_TRUE(waitFor([&] { return m_view->spotifyList()->stateOf(blueMonday).kind == ListState::Kind::notInList; }, 5000));

    // The library loaded again (as it is after its minute, or after an add), and the tab shown anew.
    const qsizetype loads = requests(QStringLiteral("/api/tracks")).size();
    auto reload = m_view->spotifyList()->load(true);
    ASSERT_TRUE(waitFor([&] { return reload.isReady(); }, 10000));
    EXPECT_GT(requests(QStringLiteral("/api/tracks")).size(), loads);
    m_view->setTab(AppTab::listen);
    observe(300);
    openHistory();
    observe(800);
    save(QStringLiteral("removed-after-reload"));
    EXPECT_EQ(m_view->spotifyList()->stateOf(blueMonday).kind, ListState::Kind::notInList);
    EXPECT_FALSE(labels().contains(QStringLiteral("In your list"))) << labels().join(u'|').toStdString();
    EXPECT_EQ(labels().size(), inList - 1) << labels().join(u'|').toStdString();
}
