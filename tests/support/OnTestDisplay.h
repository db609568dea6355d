#pragma once

// A fixture of the test run's X server ($MURVANE_TEST_DISPLAY, which scripts/with-services.sh
// starts with a window manager), for the tests that run a viewer there: a short program that
// draws one state of a screen, saves a picture of it and ends.
//
//     class MyScreenshot : public OnTestDisplay<> {
//     protected:
//         QImage render(const QString &state)
//         {
//             const QString file = TestDisplay::screenshotFile(QStringLiteral("my-") + state);
//             runViewer(QStringLiteral(MY_VIEWER), { state, file });
//             return TestDisplay::picture(file);
//         }
//     };
//
// Without the test X server the test fails, saying so. `Base` may be a parameterised test.
#include "TestDisplay.h"

#include <gtest/gtest.h>

// A fixture on the test run's X server. `Base` is ::testing::Test or a parameterised test.
template <typename Base = ::testing::Test>
class OnTestDisplay : public Base {
protected:
    void SetUp() override
    {
        m_display = TestDisplay::shared();
        ASSERT_FALSE(m_display.isEmpty()) << "MURVANE_TEST_DISPLAY is not set: run the tests through "
                                             "scripts/with-services.sh to check rendering on an X server";
    }

    // Runs `viewer` with its window on the test X server; a test failure unless it ends, with
    // exit code 0, within `timeoutMs`.
    TestDisplay::Run runViewer(const QString &viewer, const QStringList &arguments, int timeoutMs = 60000)
    {
        const TestDisplay::Run run = TestDisplay::runToEnd(viewer, arguments, TestDisplay::environment(m_display), timeoutMs);
        EXPECT_TRUE(run.finished) << viewer.toStdString() << " did not end in " << timeoutMs << " ms";
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return run;
    }

    QString m_display;
};
