/*
 * Runs the handoff-code exchange against the test site and checks the request that goes out, the
 * replies that count as success and the way endpoint addresses are joined. Each test begins with
 * the site reseeded with a handoff. The exchange is a coroutine that run() drives to its end: a
 * token comes back as the result, while a thrown error lands in an exception_ptr that failureOf
 * turns into a comparable AuthService::Failure. The site's request log and canned replies are
 * shared state, so they have to be set up before an exchange and read before the next call adds to
 * them.
 */
#include "AuthService.h"
#include "SiteTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using SiteTestSupport::run;

class AuthServiceExchange : public testing::Test
{
protected:
    // A fatal assertion here makes gtest skip the test body, so no test runs against a site that
    // could not be seeded.
    void SetUp() override
    {
        ASSERT_TRUE(AccountSite::reseed(AccountSite::seedWithHandoff()));
    }

    // An exception_ptr can only be inspected by rethrowing it. An empty result means either that
    // there was no error or that it had another type, so it does not prove success.
    static std::optional<AuthService::Failure> failureOf(const std::exception_ptr &error)
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const AuthService::Failure &failure) {
            return failure;
        } catch (...) {
        }
        return std::nullopt;
    }

    // The code is taken by value because the coroutine's frame must own it across suspension. The
    // service and the body are locals for the same reason: they live until post has finished.
    static QCoro::Task<QString> exchange(QString code)
    {
        AuthService service(AccountSite::network());
        QMap<QString, QString> body;
        body.insert(QStringLiteral("handoff"), code);
        co_return co_await service.post(QStringLiteral("/api/auth/exchange"), body);
    }
};

TEST_F(AuthServiceExchange, AValidCodeGivesATokenTheSiteAccepts)
{
    std::exception_ptr error;
    const auto token = run(exchange(QStringLiteral("good-code")), &error);
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->isEmpty());

    // The log is read before the profile call below, which would add a request and break the count
    // of one.
    const QJsonArray log = AccountSite::requests();
    ASSERT_EQ(log.size(), 1);
    const QJsonObject request = log.at(0).toObject();
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    EXPECT_EQ(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(), QStringLiteral("/api/auth/exchange"));
    EXPECT_EQ(headers.value(QStringLiteral("content-type")).toString(), QStringLiteral("application/json"));
    EXPECT_FALSE(headers.contains(QStringLiteral("cookie"))) << "the exchange sends no cookie";
    // Parsed objects are compared, so spacing in the body text does not matter, but an extra key
    // would fail.
    EXPECT_EQ(QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object(),
              (QJsonObject{{QStringLiteral("handoff"), QStringLiteral("good-code")}}));

    // The token works as the session, and the code works only once.
    EXPECT_TRUE(run(AccountSite::api(*token).profile()).has_value());
    // Only the kind is checked for the spent code, which leaves the wording of the refusal open.
    run(exchange(QStringLiteral("good-code")), &error);
    ASSERT_TRUE(failureOf(error).has_value());
    EXPECT_EQ(failureOf(error)->kind(), AuthService::Failure::Kind::refused);
}

TEST_F(AuthServiceExchange, OnlyAStatus200WithATokenCounts)
{
    const struct {
        const char *name;
        QJsonObject reply;
        // Held as an optional so that it compares directly with what failureOf returns. Every row
        // has a value, so a missing error or one of another type fails the case.
        std::optional<AuthService::Failure> failure;
    } cases[] = {
        {"201 with a token",
         {{QStringLiteral("status"), 201}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("sessionToken"), QStringLiteral("t")}}}},
         AuthService::Failure::refused(QStringLiteral("Sign-in failed. Try again."))},
        {"400 with an error text",
         {{QStringLiteral("status"), 400}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("error"), QStringLiteral("Code expired.")}}}},
         AuthService::Failure::refused(QStringLiteral("Code expired."))},
        {"200 without a token",
         {{QStringLiteral("status"), 200}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("ok"), true}}}},
         AuthService::Failure::refused(QStringLiteral("Sign-in failed. Try again."))},
        {"200 with an error text and no token",
         {{QStringLiteral("status"), 200}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("error"), QStringLiteral("Nope")}}}},
         AuthService::Failure::refused(QStringLiteral("Nope"))},
        {"200 with a token that is not text",
         {{QStringLiteral("status"), 200}, {QStringLiteral("body"), QJsonObject{{QStringLiteral("sessionToken"), 42}}}},
         AuthService::Failure::refused(QStringLiteral("Sign-in failed. Try again."))},
        {"500 that is not JSON",
         {{QStringLiteral("status"), 500}, {QStringLiteral("bodyText"), QStringLiteral("<html>down</html>")}},
         AuthService::Failure::refused(QStringLiteral("Sign-in failed. Try again."))},
        {"a list instead of an object",
         {{QStringLiteral("status"), 200}, {QStringLiteral("body"), QJsonArray{QStringLiteral("sessionToken")}}},
         AuthService::Failure::refused(QStringLiteral("Sign-in failed. Try again."))},
        {"no HTTP answer", {{QStringLiteral("raw"), QStringLiteral("garbage")}}, AuthService::Failure::network()},
    };
    // All rows send the code that succeeds in the test above, so the outcome depends on the canned
    // reply alone. An error text in the reply becomes the message, as with "Nope" at status 200;
    // without one, as with {"ok":true}, the general sign-in text is used.
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(AccountSite::site().reset());
        // The row is const, so a copy receives the method and path that all rows share.
        QJsonObject spec = entry.reply;
        spec.insert(QStringLiteral("method"), QStringLiteral("POST"));
        spec.insert(QStringLiteral("path"), QStringLiteral("/api/auth/exchange"));
        ASSERT_TRUE(AccountSite::site().cannedReply(spec));
        std::exception_ptr error;
        const auto token = run(exchange(QStringLiteral("good-code")), &error);
        EXPECT_FALSE(token.has_value());
        EXPECT_EQ(failureOf(error), entry.failure);
    }
}

TEST_F(AuthServiceExchange, TheAddressAppendsThePathToTheBase)
{
    const QUrl base = SiteAPI::baseURL();
    // With and without a leading slash the joined path must be the same, with neither a doubled
    // nor a missing slash.
    EXPECT_EQ(AuthService::address(QStringLiteral("/api/auth/exchange")).path(), QStringLiteral("/api/auth/exchange"));
    EXPECT_EQ(AuthService::address(QStringLiteral("api/auth/google")).path(), QStringLiteral("/api/auth/google"));
    EXPECT_EQ(AuthService::address(QStringLiteral("api/auth/google")).host(), base.host());
    // QUrl gives -1 when no port is written, so this also holds for a base without an explicit
    // port.
    EXPECT_EQ(AuthService::address(QStringLiteral("api/auth/google")).port(), base.port());
}

} // namespace
