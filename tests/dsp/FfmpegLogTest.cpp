// FFmpeg's messages as whole lines: pieces of one line gathered, repeats folded, every thread's
// lines kept apart, and only warnings and errors passed on.

#include "FfmpegLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Collects what FfmpegLog passes on into m_lines. The handler runs on whichever thread logs, so
// m_lines is touched under m_mutex.
class FfmpegLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FfmpegLog::route([this](const std::string &line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    // The handler holds `this`, so it has to be replaced before the fixture is destroyed.
    void TearDown() override { FfmpegLog::route({}); }

    std::vector<std::string> lines()
    {
        // Returns a copy, so the caller can go through it without holding the lock.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(FfmpegLogTest, PiecesOfALineBecomeOneLine)
{
    av_log(nullptr, AV_LOG_WARNING, "Estimating duration ");
    av_log(nullptr, AV_LOG_WARNING, "from bitrate, %s", "this may");
    // The first line ends here, at its newline; the rest of the same call is a line of its own.
    av_log(nullptr, AV_LOG_WARNING, " be inaccurate\nand a second line\n");
    av_log(nullptr, AV_LOG_INFO, "information is left out\n");
    av_log(nullptr, AV_LOG_DEBUG, "and so is debugging\n");
    // The carriage return is dropped along with the newline.
    av_log(nullptr, AV_LOG_ERROR, "an error\r\n");
    EXPECT_EQ(lines(), (std::vector<std::string> { "Estimating duration from bitrate, this may be inaccurate",
                           "and a second line", "an error" }));
}

TEST_F(FfmpegLogTest, ALineSaidAgainAndAgainComesOnceWithItsCount)
{
    // The first of the 500 is passed on at once and the other 499 are counted. The count comes out
    // when a different line arrives, which is why the test ends with "last": without it the repeat
    // of "another" would not be reported.
    for (int i = 0; i < 500; ++i)
        av_log(nullptr, AV_LOG_ERROR, "Header missing\n");
    av_log(nullptr, AV_LOG_ERROR, "another\n");
    av_log(nullptr, AV_LOG_ERROR, "another\n");
    av_log(nullptr, AV_LOG_ERROR, "last\n");
    EXPECT_EQ(lines(), (std::vector<std::string> { "Header missing", "    Last message repeated 499 times", "another",
                           "    Last message repeated 1 time", "last" }));
}

TEST_F(FfmpegLogTest, AnEndlessLineIsCutAndThreadsKeepTheirOwnLines)
{
    const std::string chunk(1000, 'x');
    // 5000 characters without a newline: the line has to come out before it is ended.
    for (int i = 0; i < 5; ++i)
        av_log(nullptr, AV_LOG_WARNING, "%s", chunk.c_str());
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().front().size(), FfmpegLog::kLongestLine);

    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Each line is made in two calls, so text gathered in one buffer for all threads
                // would mix.
                av_log(nullptr, AV_LOG_WARNING, "thread %d ", t);
                av_log(nullptr, AV_LOG_WARNING, "line %d\n", i);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 800u);
    // Lines of different threads may come in any order, but within a thread the numbers must run
    // from 0 to 199 without a gap.
    std::vector<int> next(4, 0);
    for (const std::string &line : got) {
        int thread = -1;
        int number = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &number), 2) << line;
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, 4);
        EXPECT_EQ(number, next[std::size_t(thread)]++) << line;
    }
}

} // namespace
