#include "SiteTestSupport.h"
#include "SystemBrowserSession.h"

#include <gtest/gtest.h>

namespace {

QCoro::Task<> wait(SystemBrowserSession &session, QUrl start, QString host, std::optional<std::optional<QUrl>> &out)
{
    out = co_await session.authenticate(start, QStringLiteral("murvane"), host);
}

TEST(SystemBrowserSession, TakesOnlyTheLinkTheWaitingFlowExpects)
{
    AccountSite::network(); // the application object
    QList<QUrl> opened;
    SystemBrowserSession session([&](const QUrl &url) {
        opened << url;
        return true;
    });

    // Nothing waits yet: a sign-in link that arrives on its own is refused.
    EXPECT_FALSE(session.deliver(QUrl(QStringLiteral("murvane://auth?handoff=planted"))));

    std::optional<std::optional<QUrl>> result;
    auto task = wait(session, QUrl(QStringLiteral("https://site/api/auth/google?app=1")), QStringLiteral("auth"), result);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0), QUrl(QStringLiteral("https://site/api/auth/google?app=1")));
    EXPECT_TRUE(session.isWaiting());

    EXPECT_FALSE(session.deliver(QUrl(QStringLiteral("murvane://spotify?connected=1"))));
    EXPECT_FALSE(session.deliver(QUrl(QStringLiteral("murvane://listen"))));
    EXPECT_FALSE(session.deliver(QUrl(QStringLiteral("other://auth?handoff=x"))));
    EXPECT_TRUE(session.isWaiting());

    EXPECT_TRUE(session.deliver(QUrl(QStringLiteral("murvane://auth?handoff=real"))));
    EXPECT_FALSE(session.isWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, QUrl(QStringLiteral("murvane://auth?handoff=real")));

    // The flow has ended: a second link is refused.
    EXPECT_FALSE(session.deliver(QUrl(QStringLiteral("murvane://auth?handoff=again"))));
}

TEST(SystemBrowserSession, ANewerFlowEndsTheOlderOneWithoutALink)
{
    AccountSite::network(); // the application object
    SystemBrowserSession session([](const QUrl &) { return true; });
    std::optional<std::optional<QUrl>> first;
    std::optional<std::optional<QUrl>> second;
    auto a = wait(session, QUrl(QStringLiteral("https://site/a")), QStringLiteral("auth"), first);
    auto b = wait(session, QUrl(QStringLiteral("https://site/b")), QStringLiteral("spotify"), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 5000));
    EXPECT_EQ(*first, std::nullopt);
    EXPECT_FALSE(second.has_value());

    // The newer flow now expects the Spotify link only.
    EXPECT_FALSE(session.deliver(QUrl(QStringLiteral("murvane://auth?handoff=x"))));
    EXPECT_TRUE(session.deliver(QUrl(QStringLiteral("murvane://spotify?connected"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 5000));
    EXPECT_EQ(*second, QUrl(QStringLiteral("murvane://spotify?connected")));
}

TEST(SystemBrowserSession, EndsWithoutALinkWhenTheBrowserCannotStartOrTimeIsUp)
{
    AccountSite::network(); // the application object
    SystemBrowserSession failing([](const QUrl &) { return false; });
    std::optional<std::optional<QUrl>> result;
    auto a = wait(failing, QUrl(QStringLiteral("https://site/a")), QStringLiteral("auth"), result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(failing.isWaiting());

    SystemBrowserSession slow([](const QUrl &) { return true; }, std::chrono::milliseconds(50));
    result.reset();
    auto b = wait(slow, QUrl(QStringLiteral("https://site/a")), QStringLiteral("auth"), result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(slow.deliver(QUrl(QStringLiteral("murvane://auth?handoff=late"))));
    EXPECT_EQ(SystemBrowserSession::kTimeout, std::chrono::minutes(10));
}

} // namespace
