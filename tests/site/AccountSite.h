#pragma once

#include "DevSiteProcess.h"
#include "SiteAPI.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTimer>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// The stand-in web site for the account tests: one process per test program, started on first use
// on a free loopback port (the client's base address is fixed once per process, so all tests of a
// program talk to the same stand-in), reseeded by each test.
//
// Seeded users: "u1" with session token "tok-1", "u2" with "tok-2".
namespace AccountSite {

// The running stand-in; a failed start fails the calling test.
DevSiteProcess &site();

// The base seed (two users, their sessions); tests add "tracks", "detections" and so on.
QJsonObject baseSeed();

// The base seed with one sign-in hand-off waiting: code "good-code" signs in "u1".
QJsonObject seedWithHandoff();

// Reseeds the stand-in with `seed` and clears its request log and canned replies.
bool reseed(const QJsonObject &seed = baseSeed());

// The process-wide network access manager of the tests (a QCoreApplication is made when needed).
QNetworkAccessManager *network();

// A client that sends the session cookie of `token`, or no cookie at all when it is empty.
SiteAPI api(const QString &token = QStringLiteral("tok-1"));

// The requests of the log whose path starts with `prefix` (the log's objects).
QJsonArray requests(const QString &prefix = QStringLiteral("/api/"));

namespace detail {

template <typename T> struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome->value = true;
        } else {
            outcome->value = co_await task;
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

} // namespace detail

// Runs a coroutine to its end on a local event loop, at most `timeoutMs`; gives its result or
// rethrows its exception. A run that does not end in time fails the test and throws.
template <typename T> T run(QCoro::Task<T> task, int timeoutMs = 30000)
{
    // Shared with the coroutine, which may outlive a run that timed out.
    auto outcome = std::make_shared<detail::Outcome<T>>();
    QEventLoop loop;
    auto runner = detail::capture<T>(std::move(task), outcome);
    if (!outcome->done) {
        outcome->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done) {
        ADD_FAILURE() << "the coroutine did not finish in time";
        throw std::runtime_error("timeout");
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace AccountSite
