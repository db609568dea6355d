/*
 * Checks how DeepSearch::match retries, using scripted sessions in place of a real catalogue. A
 * factory handed to the matcher makes sessions that throw, find nothing or return one item, and a
 * counter owned by the test records how often they were asked. The tests compare that counter and
 * the elapsed time with the expected tries and pauses, so they run in real time and last as long
 * as the pauses they measure.
 */
#include "CatalogueError.h"
#include "DeepSearchMatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A catalogue session that answers from a script: fail, no match, or one item.
class ScriptedSession : public CatalogueSession {
public:
    enum class Reply { fail, noMatch, match };
    ScriptedSession(Reply reply, std::atomic<int> &calls)
        : m_reply(reply)
        , m_calls(calls)
    {
    }
    CatalogueAnswer match(const Signature &) override
    {
        // The number goes into the error text, which lets a test tell which try's error reached
        // the caller.
        const int call = ++m_calls;
        if (m_reply == Reply::fail)
            throw CatalogueError::make(CatalogueError::Code::unreadable, "try " + std::to_string(call));
        if (m_reply == Reply::noMatch)
            return std::nullopt;
        MatchedMediaItem item;
        item.title = "Blue";
        return CatalogueMatch { { item } };
    }

private:
    Reply m_reply;
    // Held by reference so that the count outlives the session and runs on across several; atomic
    // because the cancellation test reads it from another thread.
    std::atomic<int> &m_calls;
};

CatalogueSessionFactory sessionsReplying(ScriptedSession::Reply reply, std::atomic<int> &calls)
{
    // Each call makes a new session. The counter is captured by reference and must outlive the
    // factory.
    return [reply, &calls] { return std::make_unique<ScriptedSession>(reply, calls); };
}

TEST(DeepSearchMatch, FailedRequestsAreRetriedOneAndAHalfSecondsApart)
{
    for (int retries : { 1, 2 }) {
        SCOPED_TRACE(retries);
        std::atomic<int> calls { 0 };
        const auto start = Clock::now();
        try {
            DeepSearch::match(Signature(), retries, sessionsReplying(ScriptedSession::Reply::fail, calls));
            ADD_FAILURE() << "no error";
        } catch (const AudioError &error) {
            // The last error is the one thrown.
            EXPECT_NE(error.message().find("try " + std::to_string(retries + 1)), std::string::npos) << error.message();
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(calls, retries + 1);
        // Only the gaps between tries are timed: 2 retries make 3 tries with 2 pauses, so the time
        // must lie from 2.99 to below 4 seconds.
        EXPECT_GE(elapsed, 1.5 * retries - 0.01);
        EXPECT_LT(elapsed, 1.5 * retries + 1.0);
    }
}

TEST(DeepSearchMatch, AnswersComeBackAtOnceAndAreNeverRetried)
{
    struct Case {
        const char *name;
        ScriptedSession::Reply reply;
        bool matched;
    };
    for (const Case &c : { Case { "no match", ScriptedSession::Reply::noMatch, false }, Case { "match", ScriptedSession::Reply::match, true } }) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls { 0 };
        const auto start = Clock::now();
        const CatalogueAnswer answer = DeepSearch::match(Signature(), 2, sessionsReplying(c.reply, calls));
        EXPECT_EQ(answer.has_value(), c.matched);
        EXPECT_EQ(calls, 1);
        // The limit is shorter than one 1.5 second pause, so a pause before or after the answer
        // would show.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    }
}

TEST(DeepSearchMatch, ZeroRetriesAsksOnce)
{
    std::atomic<int> calls { 0 };
    EXPECT_THROW(DeepSearch::match(Signature(), 0, sessionsReplying(ScriptedSession::Reply::fail, calls)), AudioError);
    EXPECT_EQ(calls, 1);
}

TEST(DeepSearchMatch, ASessionThatCannotBeMadeIsAFailedTry)
{
    int made = 0;
    // The return type must be spelled out: with no return statement the lambda would otherwise
    // deduce void.
    const CatalogueSessionFactory missing = [&made]() -> std::unique_ptr<CatalogueSession> {
        ++made;
        throw CatalogueError::make(CatalogueError::Code::missing, "/nowhere");
    };
    try {
        DeepSearch::match(Signature(), 1, missing);
        FAIL() << "no error";
    } catch (const AudioError &error) {
        // The catalogue's own code must come through the retries unchanged.
        EXPECT_EQ(error.code(), int(CatalogueError::Code::missing));
    }
    EXPECT_EQ(made, 2);
}

TEST(DeepSearchMatch, CancellingThePauseThrowsTheCancellation)
{
    std::atomic<int> calls { 0 };
    std::stop_source stop;
    std::thread canceller([&] {
        // Cancel once the first try has failed, during the pause.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The deadline lets this thread end, and the join below return, even if no try is ever
        // made.
        while (calls == 0 && Clock::now() < deadline)
            std::this_thread::yield();
        stop.request_stop();
    });
    const auto start = Clock::now();
    EXPECT_THROW(DeepSearch::match(Signature(), 3, sessionsReplying(ScriptedSession::Reply::fail, calls), stop.get_token()),
        DeepSearch::MatchCancelled);
    // Joined before the checks, as destroying a thread that is still joinable ends the program.
    canceller.join();
    // Three retries were allowed, so a count of 1 shows that the stop prevented the second try.
    EXPECT_EQ(calls, 1);
    // Less than the full 1.5 second pause, so the wait itself must have been cut short.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.4);
}

} // namespace
