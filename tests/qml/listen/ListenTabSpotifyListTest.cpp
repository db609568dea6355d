// The listen tab's row of the attempt that just ended, over the window's real account and Spotify
// list models and the stand-in web site: a click on a card's "Add to list" asks the site for the
// user's playlists and adds the song to the one chosen, as it does on the history tab.
#include "AuthModel.h"
#include "AuthService.h"
#include "ContentView.h"
#include "DevSiteProcess.h"
#include "ListenTabModel.h"
#include "SessionCookie.h"
#include "SiteAPI.h"
#include "SpotifyListModel.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

QGuiApplication &application()
{
    static int argc = 1;
    static char name[] = "murvane_listen_view_tests";
    static char *argv[] = { name, nullptr };
    static QGuiApplication *app = [] {
        auto *created = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        return created ? created : new QGuiApplication(argc, argv);
    }();
    return *app;
}

// A user with Spotify connected and one playlist on Spotify.
QJsonObject seed()
{
    return QJsonObject {
        { "users",
            QJsonArray { QJsonObject { { "id", "ada" }, { "name", "Ada Lovelace" }, { "spotifyConnected", true },
                { "spotifyPlaylistId", "sp-warmup" } } } },
        { "sessions", QJsonArray { QJsonObject { { "token", "tok-listen" }, { "user", "ada" } } } },
        { "playlists",
            QJsonArray { QJsonObject { { "id", "warmup" }, { "name", "Warm up" }, { "spotifyId", "sp-warmup" } } } },
        { "tracks", QJsonArray {} },
    };
}

// The attempt that just ended: matched, with its one candidate song.
QString endedAttempt()
{
    const QJsonObject song { { "title", "Harbour Lights" }, { "artist", "Mira Kent" }, { "matchOffset", 12.0 },
        { "secondsToMatch", 3.0 }, { "shazamID", "cat-harbour" }, { "confidence", 0.8 } };
    const QJsonObject attempt { { "id", "0D9F1E2A-3B4C-4D5E-8F60-718293A4B5C6" },
        { "startedAt", "2026-12-31T13:05:07Z" }, { "source", "Microphone" }, { "secondsListened", 20.0 },
        { "noMatchCount", 0 }, { "result", QJsonObject { { "matched", QJsonObject { { "_0", song } } } } },
        { "candidates",
            QJsonArray { QJsonObject { { "info", song }, { "sightings", 3 }, { "score", 2.0 }, { "firstHeardAt", 4.0 },
                { "lastHeardAt", 18.0 } } } } };
    return QString::fromUtf8(QJsonDocument(attempt).toJson(QJsonDocument::Compact));
}

// The tab as the window shows it: its `view` is the window's ContentView; its state comes from a
// model fed by hand.
const char *const kScene = R"(
import QtQuick
import Murvane
import Murvane.Screens

Window {
    id: window
    required property QtObject view
    width: 1000
    height: 700
    visible: true
    readonly property alias model: listenModel
    ListenTabModel { id: listenModel }
    ListenTab {
        objectName: "listenTab"
        anchors.fill: parent
        view: window.view
        model: listenModel
    }
}
)";

void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *child : from->childItems())
        collect(child, name, out);
}

QQuickItem *item(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> out;
    if (from)
        collect(from, name, out);
    return out.isEmpty() ? nullptr : out.first();
}

// The item of `from`'s visual tree whose text is `text`.
QQuickItem *itemWithText(QQuickItem *from, const QString &text)
{
    if (from->property("text").toString() == text)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = itemWithText(child, text))
            return found;
    return nullptr;
}

class ListenTabSpotifyList : public ::testing::Test {
protected:
    // The site client reads its address once per process: one stand-in for the whole program.
    static DevSiteProcess &site()
    {
        application();
        static DevSiteProcess *process = [] {
            auto *started = new DevSiteProcess();
            if (started->start())
                qputenv("MURVANE_SITE_URL", started->baseUrl().toString().toUtf8());
            return started;
        }();
        return *process;
    }

    // The application object must exist before any fixture member.
    static void SetUpTestSuite() { s_site = &site(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_site->isRunning()) << s_site->errorString().toStdString();
        ASSERT_TRUE(s_site->reseed(seed()));
        ASSERT_TRUE(s_site->reset());

        ContentView::Models models;
        models.auth = new AuthModel(AuthService(&m_network), nullptr);
        models.auth->setSignedIn(true);
        // The session as a cookie of its own: this test leaves the keyring alone.
        const auto cookies = []() -> QCoro::Task<QList<QNetworkCookie>> {
            const auto cookie = SessionCookie::make(QStringLiteral("tok-listen"));
            co_return cookie ? QList<QNetworkCookie> { *cookie } : QList<QNetworkCookie> {};
        };
        models.spotifyList = new SpotifyListModel(std::make_shared<SiteAPI>(&m_network, cookies), std::nullopt);
        m_view = std::make_unique<ContentView>(models);

        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/test/ListenTabScene.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        m_window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            { { QStringLiteral("view"), QVariant::fromValue<QObject *>(m_view.get()) } })));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void TearDown() override
    {
        m_window.reset();
        m_view.reset();
    }

    int requests(const QString &method, const QString &path) const
    {
        int count = 0;
        for (const QJsonValue &entry : s_site->requestLog()) {
            const QJsonObject request = entry.toObject();
            count += request.value(QLatin1String("method")).toString() == method
                && request.value(QLatin1String("path")).toString() == path;
        }
        return count;
    }

    QJsonObject lastBody(const QString &path) const
    {
        QJsonObject body;
        for (const QJsonValue &entry : s_site->requestLog()) {
            const QJsonObject request = entry.toObject();
            if (request.value(QLatin1String("path")).toString() == path)
                body = QJsonDocument::fromJson(request.value(QLatin1String("body")).toString().toUtf8()).object();
        }
        return body;
    }

    void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // A popup of the window by its name (the list row makes its dialogs over the window).
    QObject *popup(const QString &name) const { return m_window->findChild<QObject *>(name); }

    static inline DevSiteProcess *s_site = nullptr;
    QNetworkAccessManager m_network;
    std::unique_ptr<ContentView> m_view;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace

TEST_F(ListenTabSpotifyList, AddToListOnTheEndedAttemptsCardReachesTheSite)
{
    auto *model = m_window->property("model").value<ListenTabModel *>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->preview({ { QStringLiteral("attempt"), endedAttempt() } }));

    QQuickItem *row = item(m_window->contentItem(), QStringLiteral("lastAttempt"));
    ASSERT_NE(row, nullptr);
    QQuickItem *add = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        add = item(row, QStringLiteral("listAction"));
        return row->isVisible() && add && add->isVisible() && add->width() > 0;
    }, 5000)) << "the ended attempt's card shows no \"Add to list\"";
    // The card's song is first looked up in the account's lists (it is in none); the click then
    // loads them afresh.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return m_view->spotifyList()->stateFor(QStringLiteral("cat-harbour")).kind == ListState::Kind::notInList;
    }, 10000));
    ASSERT_TRUE(s_site->reset());

    ASSERT_NO_FATAL_FAILURE(click(add));
    // A fresh look at the account's playlists, then the choice of one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return requests(QStringLiteral("GET"), QStringLiteral("/api/playlists")) > 0; }, 10000))
        << "no request reached the site";
    QObject *signIn = popup(QStringLiteral("signInDialog"));
    EXPECT_TRUE(signIn == nullptr || !signIn->property("opened").toBool()) << "a signed-in user was asked to sign in";
    QObject *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = popup(QStringLiteral("playlistDialog"));
        return dialog && dialog->property("opened").toBool();
    }, 10000));
    auto *dialogItem = dialog->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(dialogItem, nullptr);
    QQuickItem *warmUp = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (warmUp = itemWithText(dialogItem, QStringLiteral("Warm up"))) != nullptr; }, 5000));

    ASSERT_NO_FATAL_FAILURE(click(warmUp));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requests(QStringLiteral("POST"), QStringLiteral("/api/spotify/add-to-playlist")) == 1; }, 10000));
    const QJsonObject body = lastBody(QStringLiteral("/api/spotify/add-to-playlist"));
    EXPECT_EQ(body.value(QLatin1String("title")).toString(), QStringLiteral("Harbour Lights"));
    EXPECT_EQ(body.value(QLatin1String("artist")).toString(), QStringLiteral("Mira Kent"));
    EXPECT_EQ(body.value(QLatin1String("playlistId")).toString(), QStringLiteral("sp-warmup"));
}
