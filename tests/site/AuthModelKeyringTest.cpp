/*
 * Drives AuthModel through sign-in, sign-out, Spotify connection and account deletion against a
 * local test site and a real keyring. Most tests replace the browser with a fake that answers at
 * once, then compare the model's state with the stored token and the site's request log. Two tests
 * use SystemBrowserSession instead, to show that a waiting flow takes the callback carrying its
 * own state and refuses others. Site and keyring are shared by the whole process, so the fixture
 * reseeds the one and clears the other around a test, and resetting the site in the middle of a
 * test empties its request log.
 */
#include "AuthModel.h"
#include "BrowserSession.h"
#include "InstanceChannel.h"
#include "SessionStore.h"
#include "SiteTestSupport.h"
#include "SystemBrowserSession.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using SiteTestSupport::cannedReply;
using SiteTestSupport::run;
using SiteTestSupport::runVoid;

// A browser flow that ends at once with a scripted link (or none, or a browser that did not
// open), recording what it was asked.
class FakeBrowserSession : public BrowserSession
{
public:
    // Answers every later call until a test changes it; nullopt plays a browser closed without a
    // link.
    std::optional<QUrl> next;
    // Takes precedence over next: when set, the scripted link is not looked at.
    bool notOpened = false;
    QList<QUrl> starts;
    QStringList hosts;

    // Nothing is awaited here, so the flow is over without a turn of the event loop. The request
    // is recorded before the outcome is chosen, so a browser that did not open still leaves its
    // entry in starts and hosts.
    QCoro::Task<Outcome> authenticate(QUrl start, QString callbackScheme, QString callbackHost) override
    {
        starts << start;
        hosts << callbackScheme + QStringLiteral("://") + callbackHost;
        if (notOpened)
            co_return Outcome::browserNotOpened();
        co_return next;
    }
};

// Spins the event loop for up to 20 seconds until the keyring answers. It uses EXPECT because
// ASSERT needs a function returning void, and it asks for the result only once the read is
// finished, since result() on a running future would block.
std::optional<QString> storedToken()
{
    QFuture<std::optional<QString>> read = SessionStore::readToken();
    EXPECT_TRUE(QTest::qWaitFor([&] { return read.isFinished(); }, 20000));
    return read.isFinished() ? read.result() : std::nullopt;
}

// Passing nullopt removes the token, after which storedToken() gives nullopt. A failed ASSERT
// leaves this helper and marks the test as failed, but the caller carries on with its next line.
void storeToken(const std::optional<QString> &token)
{
    QFuture<bool> written = SessionStore::writeToken(token);
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.isFinished(); }, 20000));
    ASSERT_TRUE(written.result()) << "the test keyring does not answer";
}

class AuthModelKeyring : public testing::Test
{
protected:
    void SetUp() override
    {
        // The site gets its users and one-time codes back before the model exists, so what an
        // earlier test deleted or exchanged does not carry over.
        ASSERT_TRUE(AccountSite::reseed(AccountSite::seedWithHandoff()));
        // The child process started by the test without a keyring has no store to clear, and
        // storeToken() would fail there; the variable is set for that child.
        if (!qEnvironmentVariableIsSet("MURVANE_TEST_CHILD"))
            storeToken(std::nullopt);
        m_model = std::make_unique<AuthModel>(AuthService(AccountSite::network()), &m_browser);
    }

    void TearDown() override
    {
        // The model goes before the token is cleared, so it is no longer there to react to or use
        // the store.
        m_model.reset();
        if (!qEnvironmentVariableIsSet("MURVANE_TEST_CHILD"))
            storeToken(std::nullopt);
    }

    // Scripts the link the fake returns and waits until the whole sign-in has ended. It checks
    // that the flow finished, not that it succeeded, so failing links can be passed as well.
    void signIn(const char *url)
    {
        m_browser.next = QUrl(QString::fromUtf8(url));
        ASSERT_TRUE(runVoid(m_model->signInWithGoogle()));
    }

    // Asks the site afresh at each call, so the result covers the exchanges since the last reset
    // or reseed.
    QJsonArray exchanges() { return AccountSite::requests(QStringLiteral("/api/auth/exchange")); }

    // Declared before the model, which holds a pointer to it: members are destroyed in reverse
    // order, so the browser outlives the model.
    FakeBrowserSession m_browser;
    std::unique_ptr<AuthModel> m_model;
};

TEST_F(AuthModelKeyring, SignInOpensTheSitesGooglePageAndExchangesTheHandoff)
{
    QList<bool> busy;
    // Records the value at the moment of the signal, so the list shows the order of the changes,
    // first true and then false, and not just their number.
    QObject::connect(m_model.get(), &AuthModel::isBusyChanged, [&] { busy << m_model->isBusy(); });
    signIn("murvane://auth?handoff=good-code");

    ASSERT_EQ(m_browser.starts.size(), 1);
    const QUrl start = m_browser.starts.at(0);
    EXPECT_EQ(start.host(), SiteAPI::baseURL().host());
    EXPECT_EQ(start.path(), QStringLiteral("/api/auth/google"));
    EXPECT_EQ(QUrlQuery(start).queryItemValue(QStringLiteral("app")), QStringLiteral("1"));
    EXPECT_EQ(m_browser.hosts, QStringList{QStringLiteral("murvane://auth")});

    EXPECT_TRUE(m_model->isSignedIn());
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(m_model->error(), std::nullopt);
    ASSERT_TRUE(m_model->profile().has_value());
    EXPECT_EQ(m_model->profileName(), QStringLiteral("Ann"));

    // The token the site handed out is in the keyring, and is what the default client sends.
    const std::optional<QString> token = storedToken();
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->isEmpty());
    // Empties the request log. Without this the first entry checked below would come from the
    // sign-in and not from the profile request.
    ASSERT_TRUE(AccountSite::site().reset());
    // Built without a token, this client takes the one from the keyring, unlike
    // AccountSite::api(token), which is given a fixed one. The cookie checked below therefore
    // proves what the sign-in stored.
    const SiteAPI api(AccountSite::network());
    const auto profile = run(api.profile());
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->name, QStringLiteral("Ann"));
    EXPECT_EQ(AccountSite::requests().at(0).toObject().value(QStringLiteral("headers")).toObject().value(QStringLiteral("cookie")).toString(),
              QStringLiteral("mrv_session=") + *token);
}

TEST_F(AuthModelKeyring, SignInFailuresAndTheirMessages)
{
    // A closed browser and access_denied are the user's own choice and leave no message; other
    // codes are named in the text. In the exchange a 201 fails even with a token in its body, a
    // 400 shows the site's text, and a 200 without a token falls back to the general line.
    const struct {
        const char *name;
        std::optional<QString> callback;
        QJsonObject exchangeReply; // empty: the stand-in answers itself
        std::optional<QString> error;
        bool exchanged;
    } cases[] = {
        {"browser closed", std::nullopt, {}, std::nullopt, false},
        {"declined", QStringLiteral("murvane://auth?error=access_denied"), {}, std::nullopt, false},
        {"other error code", QStringLiteral("murvane://auth?error=server_error"), {},
         QStringLiteral("Google sign-in failed (server_error)."), false},
        {"no query items", QStringLiteral("murvane://auth"), {}, QStringLiteral("Google sign-in returned something unexpected."), false},
        {"other host", QStringLiteral("murvane://spotify?handoff=x"), {},
         QStringLiteral("Google sign-in returned something unexpected."), false},
        {"error without value", QStringLiteral("murvane://auth?error"), {},
         QStringLiteral("Google sign-in returned something unexpected."), false},
        {"unknown code: the site's own text", QStringLiteral("murvane://auth?handoff=unknown"), {}, std::nullopt, true},
        {"201 with a token", QStringLiteral("murvane://auth?handoff=good-code"),
         {{QStringLiteral("status"), 201}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("sessionToken"), QStringLiteral("t")}}}},
         QStringLiteral("Sign-in failed. Try again."), true},
        {"400 with a text", QStringLiteral("murvane://auth?handoff=good-code"),
         {{QStringLiteral("status"), 400}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("error"), QStringLiteral("Expired code.")}}}},
         QStringLiteral("Expired code."), true},
        {"200 without token or text", QStringLiteral("murvane://auth?handoff=good-code"),
         {{QStringLiteral("status"), 200}, {QStringLiteral("body"), QJsonObject{}}}, QStringLiteral("Sign-in failed. Try again."), true},
        {"no answer", QStringLiteral("murvane://auth?handoff=good-code"), {{QStringLiteral("raw"), QStringLiteral("garbage")}},
         QStringLiteral("Could not reach Murvane. Check your connection."), true},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::site().reset());
        if (!entry.exchangeReply.isEmpty()) {
            // The table entry is const and holds just the answer, so a copy receives the method
            // and path that tie it to the exchange request.
            QJsonObject spec = entry.exchangeReply;
            spec.insert(QStringLiteral("method"), QStringLiteral("POST"));
            spec.insert(QStringLiteral("path"), QStringLiteral("/api/auth/exchange"));
            ASSERT_TRUE(AccountSite::site().cannedReply(spec));
        }
        // The cases share one model, so it is put back to signed out here. The spy is created
        // after that and counts the changes of this sign-in alone.
        m_model->setSignedIn(false);
        QSignalSpy busy(m_model.get(), &AuthModel::isBusyChanged);
        m_browser.next = entry.callback ? std::optional<QUrl>(QUrl(*entry.callback)) : std::nullopt;
        ASSERT_TRUE(runVoid(m_model->signInWithGoogle()));

        // The wording of this refusal belongs to the site, so the table's nullopt is not an
        // expectation here; any non-empty text will do.
        if (QString(entry.name).startsWith(QLatin1String("unknown code")))
            EXPECT_TRUE(m_model->error().has_value() && !m_model->error()->isEmpty()) << "the stand-in's refusal text";
        else
            EXPECT_EQ(m_model->error(), entry.error);
        EXPECT_FALSE(m_model->isSignedIn());
        EXPECT_FALSE(m_model->isBusy());
        // An exchange turns busy on and off again, which makes two signals. Flows that end at the
        // browser, such as a declined sign-in, make none.
        EXPECT_EQ(busy.count(), entry.exchanged ? 2 : 0) << "busy only while the exchange runs";
        // (The network layer may resend a request whose connection closed without an answer.)
        EXPECT_EQ(exchanges().isEmpty(), !entry.exchanged);
        EXPECT_EQ(storedToken(), std::nullopt);
    }
}

TEST_F(AuthModelKeyring, AnEmptyHandoffIsStillExchanged)
{
    signIn("murvane://auth?handoff=");
    ASSERT_EQ(exchanges().size(), 1);
    // The log keeps the body as text. Parsing it compares the content, so key spacing does not
    // matter, and shows that the empty code was sent as an empty string and not left out.
    EXPECT_EQ(QJsonDocument::fromJson(exchanges().at(0).toObject().value(QStringLiteral("body")).toString().toUtf8()).object(),
              (QJsonObject{{QStringLiteral("handoff"), QString()}}));
    EXPECT_FALSE(m_model->isSignedIn());
    EXPECT_TRUE(m_model->error().has_value());
}

TEST_F(AuthModelKeyring, AFailedProfileAfterTheExchangeStillSignsIn)
{
    // Fails the profile request alone. The exchange still succeeds, so the token is kept and no
    // message appears, just a model without a profile.
    cannedReply(QStringLiteral("GET"), QStringLiteral("/api/me"), 500);
    signIn("murvane://auth?handoff=good-code");
    EXPECT_TRUE(m_model->isSignedIn());
    EXPECT_FALSE(m_model->profile().has_value());
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_EQ(m_model->error(), std::nullopt);
    EXPECT_TRUE(storedToken().has_value());
}

TEST_F(AuthModelKeyring, SigningOutForgetsTheSessionButKeepsTheMessage)
{
    // Puts a token in the keyring and marks the model as signed in, so that the sign-out below has
    // something to remove after the failed sign-in has left its message.
    storeToken(QStringLiteral("tok-1"));
    m_model->setSignedIn(true);
    signIn("murvane://auth?error=boom");
    ASSERT_EQ(m_model->error(), QStringLiteral("Google sign-in failed (boom)."));

    // Clears the log so that the zero count below speaks for the sign-out alone.
    ASSERT_TRUE(AccountSite::site().reset());
    ASSERT_TRUE(runVoid(m_model->signOut()));
    EXPECT_FALSE(m_model->isSignedIn());
    EXPECT_FALSE(m_model->profile().has_value());
    EXPECT_EQ(m_model->error(), QStringLiteral("Google sign-in failed (boom)."));
    EXPECT_EQ(m_model->signInErrorText(), QStringLiteral("Google sign-in failed (boom)."));
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(AccountSite::site().requestLog().size(), 0) << "signing out sends nothing";

    // With the token gone the default client sends nothing at all.
    std::exception_ptr error;
    // The exception comes back through the pointer, so the test can tell the missing session from
    // a network failure; the request log then confirms that the call stopped before sending.
    run(SiteAPI(AccountSite::network()).profile(), &error);
    EXPECT_EQ(SiteTestSupport::failureOf(error), SiteAPIFailure::notSignedIn());
    EXPECT_EQ(AccountSite::site().requestLog().size(), 0);
}

TEST_F(AuthModelKeyring, RefreshFromTheStoreFollowsTheKeyring)
{
    storeToken(QStringLiteral("tok-2"));
    // The model is not told about the new token; it has to find it in the keyring and load the
    // profile from the site. A one-word name gives a single initial, so Bo becomes B.
    ASSERT_TRUE(runVoid(m_model->refreshFromStore()));
    EXPECT_TRUE(m_model->isSignedIn());
    EXPECT_EQ(m_model->profileName(), QStringLiteral("Bo"));
    EXPECT_EQ(m_model->profileInitials(), QStringLiteral("B"));

    storeToken(std::nullopt);
    // With the token gone, the same call must also drop the profile it loaded before, not just the
    // signed-in flag.
    ASSERT_TRUE(runVoid(m_model->refreshFromStore()));
    EXPECT_FALSE(m_model->isSignedIn());
    EXPECT_FALSE(m_model->hasProfile());
}

TEST_F(AuthModelKeyring, ConnectSpotifyFlows)
{
    const struct {
        const char *name;
        std::optional<QString> callback;
        bool result;
        std::optional<QString> error;
    } cases[] = {
        {"connected", QStringLiteral("murvane://spotify?connected=1"), true, std::nullopt},
        {"connected without a value, with an error", QStringLiteral("murvane://spotify?error=x&connected"), true, std::nullopt},
        {"browser closed", std::nullopt, false, std::nullopt},
        {"declined", QStringLiteral("murvane://spotify?error=access_denied"), false, std::nullopt},
        {"other error", QStringLiteral("murvane://spotify?error=invalid_state"), false,
         QStringLiteral("Spotify did not connect (invalid_state).")},
        {"unexpected", QStringLiteral("murvane://spotify?what=1"), false, QStringLiteral("Spotify returned something unexpected.")},
    };
    const SiteAPI api = AccountSite::api(QStringLiteral("tok-1"));
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The fake keeps adding to its lists. Without clearing them the second case would see two
        // starts and fail the size check below.
        m_browser.starts.clear();
        m_browser.hosts.clear();
        m_browser.next = entry.callback ? std::optional<QUrl>(QUrl(*entry.callback)) : std::nullopt;
        const auto connected = run(m_model->connectSpotify(api));
        // run() wraps the flow's bool in an optional, and an empty one must not be dereferenced.
        ASSERT_TRUE(connected.has_value());
        EXPECT_EQ(*connected, entry.result);
        EXPECT_EQ(m_model->error(), entry.error);
        ASSERT_EQ(m_browser.starts.size(), 1);
        EXPECT_EQ(m_browser.starts.at(0).path(), QStringLiteral("/api/auth/spotify/connect"));
        EXPECT_EQ(m_browser.hosts, QStringList{QStringLiteral("murvane://spotify")});
    }

    // The link request fails: no browser at all.
    m_browser.starts.clear();
    cannedReply(QStringLiteral("POST"), QStringLiteral("/api/auth/spotify/app-link"), 500, QJsonValue(QJsonValue::Undefined), 1);
    // Comparing the optional with false also fails when run() brought nothing back, since an empty
    // optional is not equal to false.
    EXPECT_EQ(run(m_model->connectSpotify(api)), false);
    EXPECT_EQ(m_model->error(), QStringLiteral("Could not start the Spotify connection. Check your connection."));
    // The message belongs to the Spotify connection, so error() has it while the text for the
    // sign-in card stays empty.
    EXPECT_EQ(m_model->signInErrorText(), QString());
    EXPECT_TRUE(m_browser.starts.isEmpty());
}

// The desktop could not show the browser: each flow ends at once with a line that says so, and
// nothing is exchanged or connected.
TEST_F(AuthModelKeyring, ABrowserThatDoesNotOpenEndsEitherFlowWithAMessage)
{
    m_browser.notOpened = true;
    ASSERT_TRUE(runVoid(m_model->signInWithGoogle()));
    EXPECT_EQ(m_model->error(), AuthModel::kSignInBrowserMessage);
    EXPECT_FALSE(m_model->isSignedIn());
    EXPECT_FALSE(m_model->isBusy());
    EXPECT_TRUE(exchanges().isEmpty());

    EXPECT_EQ(run(m_model->connectSpotify(AccountSite::api(QStringLiteral("tok-1")))), false);
    EXPECT_EQ(m_model->error(), AuthModel::kSpotifyBrowserMessage);
    // Asks the site itself, so the check does not rest on the model's own answer.
    EXPECT_EQ(run(AccountSite::api(QStringLiteral("tok-1")).spotifyConnected()), false);
}

// The Spotify connection through the desktop's browser flow: the stand-in's connection page
// carries the flow's value back; a "connected" link from anywhere else is refused while the flow
// waits, and the flow ends only with its own callback.
TEST_F(AuthModelKeyring, ConnectSpotifyThroughTheSystemBrowserTakesOnlyTheCallbackOfItsOwnFlow)
{
    QString siteCallback;
    // Plays the desktop's browser. The lambda refers to the session it is being passed to, which
    // works because it runs later, when the flow starts and the session is fully built.
    SystemBrowserSession session([&](const QUrl &url, std::function<void(bool)> done) {
        // Removing scheme and authority leaves the path and query, the form in which the site
        // helper takes a request.
        const DevSiteProcess::Answer answer =
            AccountSite::site().request("GET", url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toUtf8());
        // The redirect is not followed: its Location header is the callback link that a real
        // browser would hand to the desktop.
        siteCallback = QString::fromUtf8(answer.header("Location"));
        done(answer.status == 302);
        // Delivered later, as the scheme handler would: first a forged link, then the site's.
        QTimer::singleShot(0, &session, [&] {
            // This link has the right host and a connected item but no state, so it must be
            // refused. The session must then still be waiting, or the real callback after it would
            // find no flow.
            EXPECT_EQ(session.deliver(QUrl(QStringLiteral("murvane://spotify?connected=1"))),
                      SystemBrowserSession::Delivery::refused);
            EXPECT_TRUE(session.isWaiting());
            EXPECT_EQ(session.deliver(QUrl(siteCallback)), SystemBrowserSession::Delivery::taken);
        });
    });
    AuthModel model(AuthService(AccountSite::network()), &session);
    const SiteAPI api = AccountSite::api(QStringLiteral("tok-1"));
    EXPECT_EQ(run(model.connectSpotify(api)), true);
    EXPECT_EQ(model.error(), std::nullopt);
    // The state in the site's link is what sets it apart from the forged one. If it were empty,
    // the test would not show that the two are told apart by it.
    EXPECT_FALSE(QUrlQuery(QUrl(siteCallback)).queryItemValue(QStringLiteral("state")).isEmpty());
    EXPECT_EQ(run(api.spotifyConnected()), true);
}

TEST_F(AuthModelKeyring, ConnectSpotifyWithARejectedSessionSignsOutQuietly)
{
    storeToken(QStringLiteral("tok-1"));
    m_model->setSignedIn(true);
    m_browser.starts.clear();

    // A 401 means the site no longer accepts the session, unlike the 500 in the connection test
    // above: the model signs out and removes the token, shows no message and does not open the
    // browser.
    cannedReply(QStringLiteral("POST"), QStringLiteral("/api/auth/spotify/app-link"), 401);
    EXPECT_EQ(run(m_model->connectSpotify(SiteAPI(AccountSite::network()))), false);
    EXPECT_FALSE(m_model->isSignedIn());
    EXPECT_EQ(m_model->error(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_TRUE(m_browser.starts.isEmpty());
}

TEST_F(AuthModelKeyring, DeleteAccountFlows)
{
    // Refused otherwise: the session stays.
    signIn("murvane://auth?handoff=good-code");
    // This 500 is given once. The second deletion in this test gets the site's own answer and
    // succeeds.
    cannedReply(QStringLiteral("DELETE"), QStringLiteral("/api/me"), 500, QJsonValue(QJsonValue::Undefined), 1);
    EXPECT_EQ(run(m_model->deleteAccount(SiteAPI(AccountSite::network()))), false);
    EXPECT_EQ(m_model->error(), QStringLiteral("Could not delete your account. Check your connection and try again."));
    EXPECT_TRUE(m_model->isSignedIn());
    EXPECT_TRUE(storedToken().has_value());
    EXPECT_FALSE(m_model->accountDeleted());
    // The message is the deletion's: a sign-out later leaves it out of the sign-in card.
    ASSERT_TRUE(runVoid(m_model->signOut()));
    EXPECT_EQ(m_model->error(), QStringLiteral("Could not delete your account. Check your connection and try again."));
    EXPECT_EQ(m_model->signInErrorText(), QString());
    // A sign-in's own failure is the card's again.
    signIn("murvane://auth?error=boom");
    EXPECT_EQ(m_model->signInErrorText(), QStringLiteral("Google sign-in failed (boom)."));
    // The sign-out above removed the token, and the failed sign-in did not bring one. The deletion
    // below reads the keyring, so it needs one put back.
    storeToken(QStringLiteral("tok-1"));
    m_model->setSignedIn(true);

    // Deleted at the site: signed out, flagged.
    QSignalSpy deleted(m_model.get(), &AuthModel::accountDeletedChanged);
    // Started after the spy, so the single signal counted below belongs to this deletion; the
    // refused one earlier left the flag alone.
    EXPECT_EQ(run(m_model->deleteAccount(SiteAPI(AccountSite::network()))), true);
    EXPECT_TRUE(m_model->accountDeleted());
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(m_model->isSignedIn());
    EXPECT_EQ(m_model->error(), std::nullopt);
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(run(AccountSite::api(QStringLiteral("tok-1")).profile()), std::nullopt) << "the user is gone at the site";
}

TEST_F(AuthModelKeyring, DeletingWithAnExpiredSessionSignsOutAndSaysSo)
{
    // The site rejects this token. Where the 500 above kept the session, here the model signs out
    // and clears the keyring, yet it does not report the account as deleted.
    storeToken(QStringLiteral("expired-token"));
    m_model->setSignedIn(true);
    EXPECT_EQ(run(m_model->deleteAccount(SiteAPI(AccountSite::network()))), false);
    EXPECT_EQ(m_model->error(), QStringLiteral("Your session has expired. Sign in again to delete your account."));
    EXPECT_EQ(m_model->signInErrorText(), QString()) << "the alert of the deletion says it, not the sign-in card";
    EXPECT_FALSE(m_model->isSignedIn());
    EXPECT_FALSE(m_model->accountDeleted());
    EXPECT_EQ(storedToken(), std::nullopt);
}

// Without a keyring the site's token cannot be kept anywhere: the user stays signed out and the
// card says why in one line.
TEST_F(AuthModelKeyring, WithoutAKeyringSignInSaysSoAndStaysSignedOut)
{
    // The test runs in two processes. The parent starts its own program again with the variable
    // set, and the child takes this branch, does the real checks and returns before it could start
    // another child.
    if (qEnvironmentVariableIsSet("MURVANE_TEST_CHILD")) {
        signIn("murvane://auth?handoff=good-code");
        EXPECT_EQ(m_model->error(), AuthModel::kNoKeyringMessage);
        EXPECT_FALSE(m_model->isSignedIn());
        EXPECT_FALSE(m_model->isBusy());
        // The exchange does reach the site; the sign-in fails afterwards, when the token it
        // brought cannot be stored.
        EXPECT_EQ(exchanges().size(), 1);
        return;
    }
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MURVANE_TEST_CHILD"), QStringLiteral("1"));
    // Points the child at a socket in a new, empty folder, so it finds no session bus and with it
    // no keyring, while the parent's own environment stays as it is.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath(QStringLiteral("none")));
    child.setProcessEnvironment(environment);
    // Joins both output streams so that the message below shows everything the child printed when
    // it fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter must match this test's name exactly. After a rename it would select nothing, and
    // a run without tests normally exits with 0, so the parent would pass without checking
    // anything.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AuthModelKeyring.WithoutAKeyringSignInSaysSoAndStaysSignedOut")});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

// The whole road on this desktop: the browser visits the stand-in's sign-in page, which sends it
// to a murvane:// link; the desktop starts a second `murvane <link>`, which hands the link to this
// process through the instance channel; the waiting flow takes it and the exchange signs in.
// Links that reach the program the same way but not from this flow (someone else's one-time code,
// from any process of the user or a web page) are refused while the flow waits, and never
// exchanged.
TEST_F(AuthModelKeyring, SignInThroughTheSystemBrowserTakesOnlyTheCallbackOfItsOwnFlow)
{
    // "planted" is a one-time code of another account.
    QJsonObject seed = AccountSite::seedWithHandoff();
    // toArray() returns a copy, so the longer array has to be put back into the seed before the
    // site is reseeded.
    QJsonArray handoffs = seed.value(QStringLiteral("handoffs")).toArray();
    handoffs.append(QJsonObject{{QStringLiteral("code"), QStringLiteral("planted")}, {QStringLiteral("user"), QStringLiteral("u2")}});
    seed.insert(QStringLiteral("handoffs"), handoffs);
    ASSERT_TRUE(AccountSite::reseed(seed));

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // A folder of its own keeps the channel apart from a copy of the program the user may have
    // running. The started processes get the same folder as XDG_RUNTIME_DIR and so find this
    // channel.
    InstanceChannel channel(QStringLiteral("murvane"), runtime.path());
    // Claimed before a handler starts, because a second process can hand over its link only when a
    // first one owns the channel.
    ASSERT_TRUE(channel.claim());

    // Keeps the processes until the end of the test. A QProcess cannot be copied or moved, hence
    // the pointers, and destroying one early would kill a handler that is still passing on its
    // link.
    std::vector<std::unique_ptr<QProcess>> handlers;
    auto startHandler = [&](const QString &link) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(MURVANE_APP_BINARY), {link});
        handlers.push_back(std::move(process));
    };
    // One link has no state and the other a wrong one, so both ways of missing the flow's value
    // are tried.
    const QStringList forged = {QStringLiteral("murvane://auth?handoff=planted"),
                                QStringLiteral("murvane://auth?handoff=planted&state=guessed")};
    // The "browser": follows the sign-in page to its murvane:// link, which the desktop opens
    // once the forged links have been turned away.
    QUrl opened;
    QString siteCallback;
    auto browser = [&](const QUrl &url, std::function<void(bool)> done) {
        opened = url;
        const DevSiteProcess::Answer answer =
            AccountSite::site().request("GET", url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toUtf8());
        // Anything but a redirect means there is no callback to follow, so the flow is told that
        // the browser failed and does not wait for a link that cannot come.
        if (answer.status != 302) {
            done(false);
            return;
        }
        siteCallback = QString::fromUtf8(answer.header("Location"));
        for (const QString &link : forged)
            startHandler(link);
        // The handlers are separate processes whose links arrive through the event loop, so the
        // flow hears that the browser opened before the first of them is delivered.
        done(true);
    };
    SystemBrowserSession session(browser);
    QStringList ignored;
    QStringList refused;
    QObject::connect(&channel, &InstanceChannel::argumentsReceived, [&](const QStringList &arguments) {
        for (const QString &argument : arguments) {
            switch (session.deliver(QUrl(argument))) {
            case SystemBrowserSession::Delivery::taken:
                break;
            case SystemBrowserSession::Delivery::refused:
                // The site's real link starts after the second refusal. With two forged links the
                // first makes the count 1 and nothing happens; the second makes it 2 and starts
                // the handler. The real link thus comes last, which proves that a refusal does not
                // end the flow.
                refused << argument;
                if (refused.size() == forged.size())
                    startHandler(siteCallback);
                break;
            case SystemBrowserSession::Delivery::notExpected:
                ignored << argument;
                break;
            }
        }
    });

    // A link that arrives while no flow waits is ignored: it cannot sign anyone in.
    startHandler(QStringLiteral("murvane://auth?handoff=good-code"));
    // Waits until the link has made the whole trip through the second process, as the zero count
    // below would mean nothing if it had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ignored.size() == 1; }, 20000));
    EXPECT_EQ(exchanges().size(), 0);

    AuthModel model(AuthService(AccountSite::network()), &session);
    // Allows 60 seconds, since three more processes start one after another or side by side while
    // this flow waits.
    ASSERT_TRUE(runVoid(model.signInWithGoogle(), nullptr, 60000));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(model.isSignedIn());
    EXPECT_EQ(model.profileName(), QStringLiteral("Ann"));
    EXPECT_TRUE(storedToken().has_value());

    // The forged links were refused; the stand-in carried the flow's value to its own callback,
    // and only that callback's code was exchanged.
    EXPECT_EQ(refused.size(), forged.size());
    // The flow sends its value to the site as appState and gets it back as state. Both are fully
    // decoded, so that a difference in percent coding does not make equal values look different.
    const QString state = QUrlQuery(opened).queryItemValue(QStringLiteral("appState"), QUrl::FullyDecoded);
    ASSERT_FALSE(state.isEmpty());
    EXPECT_EQ(QUrlQuery(QUrl(siteCallback)).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), state);
    ASSERT_EQ(exchanges().size(), 1);
    const QJsonObject exchanged =
        QJsonDocument::fromJson(exchanges().at(0).toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    // Compares with the code in the site's own link, so the test holds whatever code the site
    // hands out.
    EXPECT_EQ(exchanged.value(QStringLiteral("handoff")).toString(),
              QUrlQuery(QUrl(siteCallback)).queryItemValue(QStringLiteral("handoff"), QUrl::FullyDecoded));
    EXPECT_NE(exchanged.value(QStringLiteral("handoff")).toString(), QStringLiteral("planted"));
    // Covers all four handlers: the early link, the two forged ones and the site's. Waiting in the
    // event loop lets their state update, and exit code 0 is expected even from those whose link
    // was turned away.
    for (auto &process : handlers) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(process->exitCode(), 0);
    }
}

} // namespace
