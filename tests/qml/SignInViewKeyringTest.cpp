// The sign-in card bound to the real account model, signing in against the stand-in web site:
// this pins the names the card and the model share, and shows the model's states in the card.
#include "AuthModel.h"
#include "AuthService.h"
#include "BrowserSession.h"
#include "DevSiteProcess.h"
#include "SessionStore.h"

#include <QFuture>
#include <QGuiApplication>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(MurvanePlugin)

namespace {

// Stands in for the user's browser: visits the start address on the stand-in site and follows
// its answer to the murvane:// link, as the system browser would hand it over.
class StandInBrowser : public BrowserSession {
public:
    explicit StandInBrowser(DevSiteProcess &site)
        : m_site(site)
    { }

    QCoro::Task<Outcome> authenticate(QUrl start, QString, QString) override
    {
        const auto answer = m_site.request("GET",
            start.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded)
                .toUtf8());
        const QByteArray location = answer.header("location");
        if (location.isEmpty())
            co_return Outcome();
        co_return Outcome(QUrl(QString::fromUtf8(location)));
    }

private:
    DevSiteProcess &m_site;
};

QGuiApplication &application()
{
    static int argc = 1;
    static char name[] = "murvane_qml_screenshot_tests";
    static char *argv[] = { name, nullptr };
    static QGuiApplication *app = [] {
        auto *created = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        return created ? created : new QGuiApplication(argc, argv);
    }();
    return *app;
}

class SignInViewKeyring : public ::testing::Test {
protected:
    // The site client reads its address once per process, so one stand-in serves every case;
    // the application object must exist before any fixture member.
    static void SetUpTestSuite()
    {
        application();
        s_site = new DevSiteProcess();
        if (s_site->start())
            qputenv("MURVANE_SITE_URL", s_site->baseUrl().toString().toUtf8());
    }

    static void TearDownTestSuite()
    {
        delete s_site;
        s_site = nullptr;
    }

    void start(const QJsonObject &seed)
    {
        ASSERT_TRUE(s_site->isRunning()) << s_site->errorString().toStdString();
        ASSERT_TRUE(s_site->reseed(seed));
        ASSERT_TRUE(s_site->reset());
        forgetToken();
        m_browser = std::make_unique<StandInBrowser>(*s_site);
        m_model = std::make_unique<AuthModel>(AuthService(&m_network), m_browser.get());

        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Murvane/SignInView.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *created = component.createWithInitialProperties(
            { { QStringLiteral("auth"), QVariant::fromValue<QObject *>(m_model.get()) },
                { QStringLiteral("message"), QStringLiteral("Sign in to sync.") },
                { QStringLiteral("width"), 460 } });
        m_view.reset(qobject_cast<QQuickItem *>(created));
        ASSERT_TRUE(m_view) << component.errorString().toStdString();
    }

    void TearDown() override
    {
        m_view.reset();
        forgetToken();
    }

    // The test keyring is shared with the other keyring tests of the run (they hold one lock).
    static void forgetToken()
    {
        QFuture<bool> removed = SessionStore::writeToken(std::nullopt);
        if (!QTest::qWaitFor([&] { return removed.isFinished(); }, 20000))
            ADD_FAILURE() << "the keyring did not answer";
    }

    QQuickItem *part(const char *name) const
    {
        return m_view->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

    void pressSignIn() const { QMetaObject::invokeMethod(part("signInButton"), "clicked"); }

    static inline DevSiteProcess *s_site = nullptr;
    QNetworkAccessManager m_network;
    QQmlEngine m_engine;
    std::unique_ptr<StandInBrowser> m_browser;
    std::unique_ptr<AuthModel> m_model;
    std::unique_ptr<QQuickItem> m_view;
};

QJsonObject seedWithUser()
{
    return QJsonObject { { "users",
        QJsonArray { QJsonObject { { "id", "ada" }, { "name", "Ada Lovelace" } } } } };
}

} // namespace

TEST_F(SignInViewKeyring, ACallbackErrorShowsInTheCard)
{
    QJsonObject seed = seedWithUser();
    seed.insert(QStringLiteral("signIn"),
        QJsonObject { { "redirect", "murvane://auth?error=server_error" } });
    ASSERT_NO_FATAL_FAILURE(start(seed));
    ASSERT_FALSE(part("errorText")->isVisible());

    pressSignIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("errorText")->isVisible(); }, 10000));
    EXPECT_EQ(part("errorText")->property("text").toString(),
        QStringLiteral("Google sign-in failed (server_error)."));
    EXPECT_FALSE(part("busyIndicator")->isVisible());
}

TEST_F(SignInViewKeyring, TheCardIsBusyWhileTheHandoffIsExchanged)
{
    ASSERT_NO_FATAL_FAILURE(start(seedWithUser()));
    // Hold the exchange's answer, so the busy state lasts long enough to be seen.
    ASSERT_TRUE(s_site->cannedReply(
        QJsonObject { { "path", "/api/auth/exchange" }, { "delayMs", 700 }, { "times", 1 } }));

    pressSignIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return part("busyIndicator")->isVisible(); }, 10000));
    EXPECT_FALSE(part("errorText")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !part("busyIndicator")->isVisible(); }, 10000));

    // With the test keyring the session is kept; without one the card says so in one line.
    const QString error = part("errorText")->property("text").toString();
    if (m_model->isSignedIn()) {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    } else {
        EXPECT_EQ(error, AuthModel::kNoKeyringMessage);
    }
    int exchanges = 0;
    for (const QJsonValue &entry : s_site->requestLog())
        exchanges += entry.toObject().value(QLatin1String("path")).toString()
            == QLatin1String("/api/auth/exchange");
    EXPECT_EQ(exchanges, 1);
}
