#pragma once

#include "DevSiteProcess.h"
#include "WebPlaybackDevice.h"

#include <QCoroTask>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// The Web Playback device's tests: one stand-in site per test program (the web site's base
// address is fixed once per process), devices over its fake SDK, and waiting with a bound.
namespace WebTestSupport {

// Points HOME, the XDG folders and the documents folder into `home` (before the application).
void setHome(const QString &home);
QString home();

// The running stand-in; seeded with "u1" (token "tok-1", Spotify connected, the library track
// "trk-1" with a Spotify link), "u2" ("tok-2", not connected) and "u3" ("tok-3", connected). A
// failed start fails the calling test.
DevSiteProcess &site();

struct Timing {
    std::chrono::milliseconds readinessWait { 15000 };
    std::chrono::milliseconds backOff { 60000 };
};

// A device over the stand-in whose SDK script is the fake one with `sdkQuery`, and whose stored
// session token is `token`.
std::unique_ptr<WebPlaybackDevice> device(const QString &sdkQuery,
    std::optional<QString> token = QStringLiteral("tok-1"), Timing timing = {});

// Runs `task` to its end on the event loop, at most `timeoutMs`; nothing when it did not end.
template <typename T> std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto result = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<bool>(false);
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out,
                      std::shared_ptr<bool> finished) -> QCoro::Task<> {
        *out = co_await inner;
        *finished = true;
    };
    auto running = runner(std::move(task), result, done);
    if (!QTest::qWaitFor([&] { return *done; }, timeoutMs))
        ADD_FAILURE() << "the coroutine did not end in time";
    return *result;
}

// The log file's text, after every line written so far reached it.
QString logText();
// Waits (bounded) until the log holds `text`.
bool waitForLog(const QString &text, int timeoutMs = 15000);

// The site requests of the log whose path is `path`.
QJsonArray requestsTo(const QString &path);

} // namespace WebTestSupport
