/*
 * Tests DefaultInput::query against private pulseaudio servers, so the devices are set by the test
 * and not by the machine it runs on. One table covers the answers for different devices, the other
 * the errors, and SCOPED_TRACE names the row in a failure message.
 */
#include "DefaultInput.h"

#include "PrivatePulseServer.h"

#include <gtest/gtest.h>

namespace {

constexpr std::chrono::milliseconds kTimeout { 3000 };

// What a real server says its default source is, for the computers a user has: one with a
// microphone, one with speakers only (the server then falls back to the speakers' monitor), and
// one with a microphone whose user made the monitor the default.
TEST(DefaultInput, TellsARealInputFromTheMonitorOfAnOutput)
{
    struct Row {
        const char *name;
        PrivatePulseServer::Devices devices;
        const char *defaultSource; // set with pactl first, when given
        const char *expectedName;
        bool isMonitor;
        bool anyInputExists;
    };
    // The two flags vary independently: the second row is a monitor with no input at all, the
    // third a monitor although a microphone exists.
    const Row rows[] = {
        { "a microphone", PrivatePulseServer::Devices::speakersAndMicrophone, nullptr, "mic", false, true },
        { "speakers only", PrivatePulseServer::Devices::speakersOnly, nullptr, "speakers.monitor", true, false },
        { "the monitor chosen as default", PrivatePulseServer::Devices::speakersAndMicrophone, "speakers.monitor",
            "speakers.monitor", true, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new server for each row keeps a default source set in one row from reaching the next.
        PrivatePulseServer server(row.devices);
        ASSERT_TRUE(server.ready()) << "private pulseaudio did not start; see " << server.logPath();
        if (row.defaultSource) {
            // Must succeed before the query, or the row would test the server's own choice
            // instead.
            ASSERT_EQ(server.runPactl({ "set-default-source", row.defaultSource }), 0);
        }
        const DefaultInput input = DefaultInput::query(server.address(), kTimeout);
        EXPECT_EQ(input.name, row.expectedName);
        EXPECT_EQ(input.isMonitor, row.isMonitor);
        EXPECT_EQ(input.anyInputExists, row.anyInputExists);
        EXPECT_FALSE(input.description.empty());
        if (row.isMonitor) {
            EXPECT_NE(input.description.find("Monitor"), std::string::npos) << input.description;
        }
    }
}

TEST(DefaultInput, NoSourceOrNoServerThrowsWithTheServersReason)
{
    // Outlives the loop, because the first row queries its address.
    PrivatePulseServer empty(PrivatePulseServer::Devices::none);
    ASSERT_TRUE(empty.ready()) << "private pulseaudio did not start; see " << empty.logPath();
    struct Row {
        const char *name;
        std::string server;
        CaptureError::Reason reason;
        const char *text;
    };
    const Row rows[] = {
        { "a server without devices", empty.address(), CaptureError::Reason::noSource,
            "the sound server has no input source (No such entity)" },
        { "no server", "unix:/nonexistent/murvane/native", CaptureError::Reason::noServer,
            "no sound server is running (Connection refused)" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            DefaultInput::query(row.server, kTimeout);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below, and gtest reports it as a failure.
            FAIL() << "the query must throw";
        } catch (const CaptureError &error) {
            EXPECT_EQ(error.reason(), row.reason);
            // Compares the whole text, so a change of wording in the message fails here even when
            // the reason is right.
            EXPECT_STREQ(error.what(), row.text);
        }
    }
}

} // namespace
