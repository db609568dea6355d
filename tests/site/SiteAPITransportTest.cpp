/*
 * Checks the layer below the single calls: how the client builds paths, headers and cookies, how
 * it turns statuses and broken transfers into failures, and which text the user sees for them. The
 * fixture tests send real requests to the test site and read them back from its log, while the
 * static helpers for request paths, messages, base address and session cookie are called directly.
 * A request passes through these steps in order: the session is looked up, the path is built, the
 * request is sent, its status is judged and only then is a body decoded. Several tests pin that
 * order by the failure they expect.
 */
#include "SessionCookie.h"
#include "SiteAPI.h"
#include "SiteTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using SiteTestSupport::cannedReply;
using SiteTestSupport::failureOf;
using SiteTestSupport::messageOf;
using SiteTestSupport::run;
using SiteTestSupport::runVoid;

// Unlike the library fixture this one holds no client: each test makes its own where it needs one,
// because the session and the cookie provider differ between them.
class SiteAPITransport : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(AccountSite::reseed(seed())); }

    // The odd ids exist on the site so that a status change for them can succeed once they are
    // encoded properly. ".." is seeded as well, so a refusal of it cannot be blamed on an unknown
    // track.
    static QJsonObject seed()
    {
        QJsonObject seed = AccountSite::baseSeed();
        auto track = [](const char *id, const char *title) {
            return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)}, {QStringLiteral("title"), QString::fromUtf8(title)},
                               {QStringLiteral("artist"), QStringLiteral("Band")}};
        };
        seed.insert(QStringLiteral("tracks"), QJsonArray{track("t1", "First"), track("a/b", "Slashed"),
                                                          track("..", "Dots"), track("rock & roll+x", "Odd")});
        return seed;
    }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. With an empty log
    // it returns an empty object, so the caller's own checks fail without first() being called on
    // an empty array.
    static QJsonObject onlyRequest()
    {
        const QJsonArray log = AccountSite::requests();
        EXPECT_EQ(log.size(), 1);
        return log.isEmpty() ? QJsonObject() : log.first().toObject();
    }

    // The lookup is by lower-case name, the form the callers pass. The marker keeps a header that
    // was not sent apart from one sent with an empty value.
    static QString header(const QJsonObject &request, const char *name)
    {
        const QJsonValue value = request.value(QStringLiteral("headers")).toObject().value(QLatin1String(name));
        return value.isString() ? value.toString() : QStringLiteral("<absent>");
    }
};

// Tries a decoding call, a call without a result, a bare send and the sync. The sync matters most:
// its rule that a 401 means Spotify must not apply here, since no answer was received and the
// session itself is missing.
TEST_F(SiteAPITransport, WithoutASessionEveryRequestFailsAsNotSignedInAndNothingIsSent)
{
    const SiteAPI api = AccountSite::api(QString());
    std::exception_ptr error;

    run(api.profile(), &error);
    EXPECT_EQ(failureOf(error), SiteAPIFailure::notSignedIn());
    EXPECT_EQ(messageOf(error), QStringLiteral("Sign in first."));

    runVoid(api.setStatus(QStringLiteral("t1"), QStringLiteral("OWNED")), &error);
    EXPECT_EQ(failureOf(error), SiteAPIFailure::notSignedIn());
    run(api.send(QStringLiteral("/api/me"), QStringLiteral("DELETE")), &error);
    EXPECT_EQ(failureOf(error), SiteAPIFailure::notSignedIn());
    run(api.syncSpotify(), &error);
    EXPECT_EQ(failureOf(error), SiteAPIFailure::notSignedIn());

    EXPECT_EQ(AccountSite::site().requestLog().size(), 0) << "the stand-in saw a request";
}

TEST_F(SiteAPITransport, StatusesBecomeFailuresWithTheirTexts)
{
    const struct {
        int status;
        // nullopt means the call succeeds; error then stays null, for which messageOf gives an
        // empty text. error is declared inside the loop so that no failure is carried over from
        // the case before.
        std::optional<SiteAPIFailure> failure;
        const char *message;
    } cases[] = {
        {200, std::nullopt, ""},
        {204, std::nullopt, ""},
        {299, std::nullopt, ""},
        {401, SiteAPIFailure::notSignedIn(), "Sign in first."},
        {409, SiteAPIFailure::spotifyNotConnected(), "Connect Spotify first."},
        {500, SiteAPIFailure::server(500), "The server answered with an error (HTTP 500). Try again."},
        {404, SiteAPIFailure::server(404), "The server answered with an error (HTTP 404). Try again."},
        {302, SiteAPIFailure::server(302), "The server answered with an error (HTTP 302). Try again."},
    };
    const SiteAPI api = AccountSite::api();
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.status);
        ASSERT_TRUE(AccountSite::site().reset());
        // The reply has no body, so the outcome rests on the status alone: 200, 204 and 299 pass,
        // and 302 is a failure just like 404.
        cannedReply(QStringLiteral("PATCH"), QStringLiteral("/api/tracks/t1/status"), entry.status);
        std::exception_ptr error;
        const bool ok = runVoid(api.setStatus(QStringLiteral("t1"), QStringLiteral("OWNED")), &error);
        EXPECT_EQ(ok, !entry.failure.has_value());
        EXPECT_EQ(failureOf(error), entry.failure);
        EXPECT_EQ(messageOf(error), QString::fromUtf8(entry.message));
    }
}

TEST_F(SiteAPITransport, AnswersThatAreNotHttpAndMissingAnswers)
{
    const SiteAPI api = AccountSite::api();
    std::exception_ptr error;

    // A response that is not an HTTP response has status 0.
    const auto response = run(api.send(QStringLiteral("data:application/json,%7B%7D"), QStringLiteral("GET")), &error);
    ASSERT_TRUE(response.has_value()) << messageOf(error).toStdString();
    // Qt serves data: addresses without HTTP, so there is no status code to read and the client
    // reports 0. The body still arrives, with %7B%7D decoded to {}.
    EXPECT_EQ(response->status, 0);
    EXPECT_EQ(response->body, QByteArray("{}"));
    // The status is judged before the body: {} would also fail to decode as a profile, but the
    // text names HTTP 0 and not an unexpected answer.
    run(api.get<SiteAPI::Profile>(QStringLiteral("data:application/json,%7B%7D")), &error);
    EXPECT_EQ(messageOf(error), QStringLiteral("The server answered with an error (HTTP 0). Try again."));

    // Bytes that are no HTTP answer at all. (Every time: the network layer retries a request
    // whose reused connection closed.)
    for (const QByteArray &raw : {QByteArray("SSH-2.0-nonsense\r\n\r\n"), QByteArray("HTTP/1.1 abc\r\n")}) {
        SCOPED_TRACE(raw.toStdString());
        ASSERT_TRUE(AccountSite::site().reset());
        // The first text is not HTTP at all and the second has a status that is no number. Neither
        // yields a status to judge, so both count as connection failures and not as server(0).
        ASSERT_TRUE(AccountSite::site().cannedReply(
            {{QStringLiteral("method"), QStringLiteral("GET")}, {QStringLiteral("path"), QStringLiteral("/api/me")},
             {QStringLiteral("raw"), QString::fromLatin1(raw)}}));
        run(api.profile(), &error);
        EXPECT_EQ(messageOf(error), QStringLiteral("No connection to Murvane. Check your internet and try again."));
    }
    ASSERT_TRUE(AccountSite::site().reset());

    // A transfer cut off after its status is a connection failure, also for calls without a body
    // to decode, never the status' success.
    for (const QByteArray &raw : {QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"id\""),
             QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab")}) {
        SCOPED_TRACE(raw.toStdString());
        ASSERT_TRUE(AccountSite::site().reset());
        // The first answer promises 500 bytes and delivers 5, the second announces a chunk of 5
        // and delivers 2. setStatus ignores the body, yet it must wait for the transfer to end, or
        // the 200 already received would pass as success.
        ASSERT_TRUE(AccountSite::site().cannedReply({{QStringLiteral("method"), QStringLiteral("PATCH")},
            {QStringLiteral("path"), QStringLiteral("/api/tracks/t1/status")}, {QStringLiteral("raw"), QString::fromLatin1(raw)}}));
        EXPECT_FALSE(runVoid(api.setStatus(QStringLiteral("t1"), QStringLiteral("OWNED")), &error));
        EXPECT_EQ(messageOf(error), QStringLiteral("No connection to Murvane. Check your internet and try again."));
    }
    ASSERT_TRUE(AccountSite::site().reset());

    // A 2xx with an empty body still fails to decode a record.
    cannedReply(QStringLiteral("GET"), QStringLiteral("/api/me"), 204, QJsonValue(QJsonValue::Undefined), 1);
    // The 204 itself passes, so the failure comes from decoding and has a different text from the
    // connection failures above.
    run(api.profile(), &error);
    EXPECT_EQ(messageOf(error), QStringLiteral("The server sent an unexpected answer. Try again."));
}

TEST_F(SiteAPITransport, CookiesAreJoinedIntoOneHeaderInTheProvidersOrder)
{
    // The client asks this coroutine for its cookies. The lambda captures nothing, so the
    // coroutine does not depend on how long the lambda object lives.
    const SiteAPI api(AccountSite::network(), []() -> QCoro::Task<QList<QNetworkCookie>> {
        co_return QList<QNetworkCookie>{*SessionCookie::make(QStringLiteral("tok-1")),
                                        QNetworkCookie("second", "two")};
    });
    ASSERT_TRUE(run(api.profile()).has_value());
    // Only name and value are sent, joined by a semicolon and a blank; attributes of the session
    // cookie such as its path stay out of the header.
    EXPECT_EQ(header(onlyRequest(), "cookie"), QStringLiteral("mrv_session=tok-1; second=two"));
}

TEST_F(SiteAPITransport, OnlyRequestsWithABodyCarryTheJsonContentType)
{
    const SiteAPI api = AccountSite::api();
    ASSERT_TRUE(runVoid(api.setStatus(QStringLiteral("t1"), QStringLiteral("OWNED"))));
    QJsonObject request = onlyRequest();
    EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("PATCH"));
    EXPECT_EQ(header(request, "content-type"), QStringLiteral("application/json"));
    EXPECT_EQ(QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object(),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("OWNED")}}));

    // The POST case shows that the header depends on there being a body, not on the method.
    for (const char *method : {"GET", "DELETE", "POST"}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(AccountSite::site().reset());
        cannedReply(QString::fromLatin1(method), QStringLiteral("/api/nothing"), 200);
        ASSERT_TRUE(run(api.send(QStringLiteral("/api/nothing"), QString::fromLatin1(method))).has_value());
        request = onlyRequest();
        EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QString::fromLatin1(method));
        EXPECT_EQ(header(request, "content-type"), QStringLiteral("<absent>"));
    }
}

// Identifiers go into the path as one segment, whatever they hold.
TEST_F(SiteAPITransport, IdentifiersCannotChangeThePath)
{
    const SiteAPI api = AccountSite::api();
    const struct {
        const char *id;
        // The path as logged, still encoded: the slash becomes %2F, the blank %20, the ampersand
        // %26 and the plus %2B. The call succeeding as well shows that the site decodes it back to
        // the seeded id.
        const char *path;
    } cases[] = {
        {"t1", "/api/tracks/t1/status"},
        {"a/b", "/api/tracks/a%2Fb/status"},
        {"rock & roll+x", "/api/tracks/rock%20%26%20roll%2Bx/status"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.id);
        ASSERT_TRUE(AccountSite::site().reset());
        std::exception_ptr error;
        EXPECT_TRUE(runVoid(api.setStatus(QString::fromUtf8(entry.id), QStringLiteral("OWNED")), &error))
            << messageOf(error).toStdString();
        const QJsonObject request = onlyRequest();
        EXPECT_EQ(request.value(QStringLiteral("path")).toString(), QString::fromUtf8(entry.path));
    }

    // Dot segments would be removed by any URL parser; such identifiers are refused unsent.
    ASSERT_TRUE(AccountSite::site().reset());
    // An empty id is refused along with the dot segments, since it would leave an empty segment,
    // as in /api/tracks//status.
    for (const char *id : {"..", ".", ""}) {
        SCOPED_TRACE(id);
        std::exception_ptr error;
        EXPECT_FALSE(runVoid(api.setStatus(QString::fromUtf8(id), QStringLiteral("OWNED")), &error));
        // This prefix is what userMessage puts before errors of types it has no text for, so the
        // refusal is not a SiteAPIFailure.
        EXPECT_TRUE(messageOf(error).startsWith(QStringLiteral("Something went wrong: "))) << messageOf(error).toStdString();
        run(api.localFilePaths(QString::fromUtf8(id)), &error);
        EXPECT_TRUE(error);
    }
    EXPECT_EQ(AccountSite::site().requestLog().size(), 0);
}

TEST_F(SiteAPITransport, RequestPathAddsQueryItemsOnlyWhenThereAreAnyAndThePathParses)
{
    using Item = SiteAPI::QueryItem;
    // An item is added by setting a new query on the parsed path, so an old one is lost: /x?old=1
    // with n=v gives /x?n=v. A raw blank keeps /api/a b from parsing, and it comes back unchanged
    // without its items. Delimiters inside values are encoded, so "a&b=c+d #e" becomes
    // a%26b%3Dc%2Bd%20%23e and stays one value.
    const struct {
        const char *name;
        QString path;
        // An item's value is optional: nullopt gives the bare name, as in ?flag, while an empty
        // string keeps the equals sign.
        QList<Item> query;
        QString result;
    } cases[] = {
        {"no items", QStringLiteral("/api/tracks"), {}, QStringLiteral("/api/tracks")},
        {"no items, path unparsable", QStringLiteral("/api/a b"), {}, QStringLiteral("/api/a b")},
        {"items in order", QStringLiteral("/api/tracks"),
         {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}},
         QStringLiteral("/api/tracks?b=2&a=1")},
        {"delimiters in values are encoded", QStringLiteral("/api/tracks"),
         {{QStringLiteral("search"), QStringLiteral("a&b=c+d #e")}},
         QStringLiteral("/api/tracks?search=a%26b%3Dc%2Bd%20%23e")},
        {"value-less item", QStringLiteral("/x"), {{QStringLiteral("flag"), std::nullopt}}, QStringLiteral("/x?flag")},
        {"empty value", QStringLiteral("/x"), {{QStringLiteral("playlistId"), QString()}}, QStringLiteral("/x?playlistId=")},
        {"items replace the path's own query", QStringLiteral("/x?old=1"), {{QStringLiteral("n"), QStringLiteral("v")}},
         QStringLiteral("/x?n=v")},
        {"path that does not parse keeps no items", QStringLiteral("/api/a b"), {{QStringLiteral("n"), QStringLiteral("v")}},
         QStringLiteral("/api/a b")},
        {"non-ASCII", QStringLiteral("/x"), {{QStringLiteral("search"), QStringLiteral("Björk")}},
         QStringLiteral("/x?search=Bj%C3%B6rk")},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(SiteAPI::requestPath(entry.path, entry.query), entry.result);
    }
}

TEST_F(SiteAPITransport, EveryRequestHasTheSixtySecondTimeOutAndNoCookieJar)
{
    const QNetworkRequest request =
        SiteAPI::makeRequest(QUrl(QStringLiteral("https://murvane.app/api/me")), false, {QNetworkCookie("a", "b")});
    EXPECT_EQ(request.transferTimeout(), 60000);
    // With both attributes on Manual, Qt neither adds cookies from the manager's jar nor stores
    // those of an answer, so the Cookie header set here is the one that is sent.
    EXPECT_EQ(request.attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(), int(QNetworkRequest::Manual));
    EXPECT_EQ(request.attribute(QNetworkRequest::CookieSaveControlAttribute).toInt(), int(QNetworkRequest::Manual));
    EXPECT_EQ(request.rawHeader("Cookie"), QByteArray("a=b"));
    EXPECT_FALSE(request.hasRawHeader("Content-Type"));
    EXPECT_EQ(SiteAPI::makeRequest(QUrl(QStringLiteral("https://x/")), true, {}).rawHeader("Content-Type"),
              QByteArray("application/json"));
    // An empty cookie list leaves the header out instead of sending an empty one.
    EXPECT_FALSE(SiteAPI::makeRequest(QUrl(QStringLiteral("https://x/")), true, {}).hasRawHeader("Cookie"));
}

// The text depends on the type of the exception. A time-out and a cancelled transfer are both a
// SiteURLError and share the connection text, while an unknown type gets a general prefix followed
// by its what().
TEST(SiteAPIMessages, UserMessageForEveryKindOfFailure)
{
    const struct {
        const char *name;
        std::exception_ptr error;
        const char *message;
    } cases[] = {
        {"server", std::make_exception_ptr(SiteAPIFailure::server(503)),
         "The server answered with an error (HTTP 503). Try again."},
        {"message", std::make_exception_ptr(SiteAPIFailure::message(QStringLiteral("Exactly this."))), "Exactly this."},
        {"not signed in", std::make_exception_ptr(SiteAPIFailure::notSignedIn()), "Sign in first."},
        {"Spotify", std::make_exception_ptr(SiteAPIFailure::spotifyNotConnected()), "Connect Spotify first."},
        {"time-out", std::make_exception_ptr(SiteURLError(QNetworkReply::TimeoutError, QStringLiteral("slow"))),
         "No connection to Murvane. Check your internet and try again."},
        {"cancelled", std::make_exception_ptr(SiteURLError(QNetworkReply::OperationCanceledError, QStringLiteral("c"))),
         "No connection to Murvane. Check your internet and try again."},
        {"decoding", std::make_exception_ptr(SiteDecodingError(QStringLiteral("bad"))),
         "The server sent an unexpected answer. Try again."},
        {"anything else", std::make_exception_ptr(std::runtime_error("the body could not be written")),
         "Something went wrong: the body could not be written"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(SiteAPI::userMessage(entry.error), QString::fromUtf8(entry.message));
    }
}

// errorText returns a value only if the body is a JSON object whose error is a string. An empty
// string still counts as a text, so that result is an engaged, empty optional and not nullopt.
TEST(SiteAPIMessages, TheErrorTextRule)
{
    EXPECT_EQ(SiteAPI::errorText(R"({"error": "Token expired"})"), QStringLiteral("Token expired"));
    EXPECT_EQ(SiteAPI::errorText(R"({"error": ""})"), QString());
    for (const char *body : {"", "not json", "[]", R"({"message": "x"})", R"({"error": 5})", R"({"error": null})", "\"error\""}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(SiteAPI::errorText(body), std::nullopt);
    }
}

TEST(SiteAPIBaseURL, PlainHttpIsAcceptedOnlyForLoopbackHosts)
{
    const QString build = QStringLiteral("https://murvane.app");
    const struct {
        const char *runtime;
        const char *chosen;
    } cases[] = {
        {"", "https://murvane.app"},
        {"https://staging.murvane.app", "https://staging.murvane.app"},
        {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
        {"http://127.3.4.5:1", "http://127.3.4.5:1"},
        {"http://localhost:8080", "http://localhost:8080"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"http://example.com", "https://murvane.app"},
        {"http://192.168.1.2:80", "https://murvane.app"},
        {"http://127.0.0.1.example.com", "https://murvane.app"},
        {"ftp://127.0.0.1", "https://murvane.app"},
        {"not a url", "https://murvane.app"},
        {"/relative/path", "https://murvane.app"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.runtime);
        EXPECT_EQ(SiteAPI::baseURLFrom(QString::fromUtf8(entry.runtime), build), QUrl(QString::fromUtf8(entry.chosen)));
    }
    // The build's address is held to the same rule, and with neither acceptable the result is an
    // invalid QUrl.
    EXPECT_FALSE(SiteAPI::baseURLFrom(QStringLiteral("http://evil.example"), QStringLiteral("http://evil.example")).isValid());
}

TEST(SessionCookieMaking, TheCookieCarriesTheTokenForThirtyDays)
{
    AccountSite::site();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto first = SessionCookie::make(QStringLiteral("tok"), now);
    // Moving the given time by 60 seconds moves the expiry by 60, which shows that it counts from
    // the argument. The lifetime checked below is 30 * 24 * 60 * 60 = 2592000 seconds.
    const auto later = SessionCookie::make(QStringLiteral("tok"), now.addSecs(60));
    ASSERT_TRUE(first && later);
    EXPECT_EQ(first->name(), QByteArray("mrv_session"));
    EXPECT_EQ(first->value(), QByteArray("tok"));
    EXPECT_EQ(first->domain(), SiteAPI::baseURL().host());
    EXPECT_EQ(first->path(), QStringLiteral("/"));
    EXPECT_TRUE(first->isSecure());
    EXPECT_TRUE(first->isHttpOnly());
    EXPECT_EQ(now.secsTo(first->expirationDate()), 2592000);
    EXPECT_EQ(first->expirationDate().secsTo(later->expirationDate()), 60);

    // An empty token still makes a cookie, with an empty value; nullopt is kept for tokens with
    // characters that are not allowed.
    const auto empty = SessionCookie::make(QString());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->value().isEmpty());

    // A token that would end the Cookie header makes no cookie.
    EXPECT_EQ(SessionCookie::make(QStringLiteral("a\r\nX-Evil: 1")), std::nullopt);
}

TEST(SessionCookieMaking, OnlyCookieValueCharactersMakeACookie)
{
    AccountSite::site();
    // Separators, blanks, quotes, backslashes and control characters are refused outright, not
    // encoded or stripped. The semicolon shows why: it would end the value and start a second
    // cookie in the header.
    for (const char *token : {"tok;admin=1", "tok,admin=1", "tok admin", "tok\"", "tok\\x", "tok\tx", "a\x7f"}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(SessionCookie::make(QString::fromLatin1(token)), std::nullopt);
    }
    EXPECT_EQ(SessionCookie::make(QString::fromUtf8("t\xc3\xa9")), std::nullopt);
    // The NUL is joined in as a QChar because a plain C string would end at it and leave just "a",
    // which is a valid token.
    EXPECT_EQ(SessionCookie::make(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), std::nullopt);
    // Holds the allowed punctuation and the digits, with the first and last letter of each case
    // standing for their ranges. The equals sign may appear in a value, although it also separates
    // name and value.
    const QString everyAllowed = QStringLiteral("!#$%&'()*+-./0123456789:<=>?@AZ[]^_`az{|}~");
    const auto cookie = SessionCookie::make(everyAllowed);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->value(), everyAllowed.toLatin1());
}

} // namespace
