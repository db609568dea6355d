#pragma once

#include "AccountSite.h"
#include "SiteAPI.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>

// Helpers of the web site client's tests.
namespace SiteTestSupport {

// Runs `task` to its end on the event loop (at most `timeoutMs`) and returns its value, or the
// exception it threw in `error`.
template<typename T>
std::optional<T> run(QCoro::Task<T> task, std::exception_ptr *error = nullptr, int timeoutMs = 30000)
{
    std::optional<T> value;
    std::exception_ptr thrown;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T> &out, std::exception_ptr &caught,
                      bool &finished) -> QCoro::Task<> {
        try {
            out = co_await inner;
        } catch (...) {
            caught = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper(std::move(task), value, thrown, done);
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs))
        ADD_FAILURE() << "the request did not finish in time";
    if (error)
        *error = thrown;
    return value;
}

// The same for tasks without a value; true when it finished without throwing.
bool runVoid(QCoro::Task<> task, std::exception_ptr *error = nullptr, int timeoutMs = 30000);

// The message userMessage() shows for what a request threw; empty when it threw nothing.
QString messageOf(const std::exception_ptr &error);

// The one failure a request threw, when it threw a SiteAPIFailure.
std::optional<SiteAPIFailure> failureOf(const std::exception_ptr &error);

// Makes every request to METHOD PATH get the given status and JSON body (once unless `times`).
void cannedReply(const QString &method, const QString &path, int status, const QJsonValue &body = QJsonValue(QJsonValue::Undefined),
                 int times = 0);

} // namespace SiteTestSupport
