/*
 * Lets synchronous tests drive the client's coroutines and examine what they threw. runVoid spins
 * the event loop until the task ends and hands out its exception, which messageOf turns into text
 * and failureOf into a typed value. A canned reply has to be set before the request it should
 * answer.
 */
#include "SiteTestSupport.h"

#include <gtest/gtest.h>

namespace SiteTestSupport {

bool runVoid(QCoro::Task<> task, std::exception_ptr *error, int timeoutMs)
{
    std::exception_ptr thrown;
    bool done = false;
    auto wrapper = [](QCoro::Task<> inner, std::exception_ptr &caught, bool &finished) -> QCoro::Task<> {
        try {
            co_await inner;
        } catch (...) {
            caught = std::current_exception();
        }
        // Reached after a throw as well, so a failed task ends the wait at once instead of running
        // into the timeout.
        finished = true;
    };
    auto running = wrapper(std::move(task), thrown, done);
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs))
        ADD_FAILURE() << "the request did not finish in time";
    if (error)
        *error = thrown;
    return done && !thrown;
}

QString messageOf(const std::exception_ptr &error)
{
    return error ? SiteAPI::userMessage(error) : QString();
}

std::optional<SiteAPIFailure> failureOf(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    // An exception_ptr can't be inspected directly, so it is rethrown; other types end as nullopt,
    // like no error.
    try {
        std::rethrow_exception(error);
    } catch (const SiteAPIFailure &failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

void cannedReply(const QString &method, const QString &path, int status, const QJsonValue &body, int times)
{
    QJsonObject spec{{QStringLiteral("method"), method}, {QStringLiteral("path"), path}, {QStringLiteral("status"), status}};
    // Undefined leaves the key out, whereas a JSON null is passed on as a body.
    if (!body.isUndefined())
        spec.insert(QStringLiteral("body"), body);
    if (times > 0)
        spec.insert(QStringLiteral("times"), times);
    EXPECT_TRUE(AccountSite::site().cannedReply(spec)) << "the stand-in refused the canned reply";
}

} // namespace SiteTestSupport
