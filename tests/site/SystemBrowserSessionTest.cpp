#include "SiteTestSupport.h"
#include "SystemBrowserSession.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Delivery = SystemBrowserSession::Delivery;

QCoro::Task<> wait(SystemBrowserSession &session, QUrl start, QString host,
                   std::optional<BrowserSession::Outcome> &out)
{
    out = co_await session.authenticate(start, QStringLiteral("murvane"), host);
}

// The value the flow put on the start address it opened.
QString appState(const QUrl &opened)
{
    return QUrlQuery(opened).queryItemValue(QStringLiteral("appState"), QUrl::FullyDecoded);
}

QUrl link(const QString &text)
{
    return QUrl(text);
}

// A browser that takes every address at once and keeps them.
SystemBrowserSession::Opener recording(QList<QUrl> &opened)
{
    return [&opened](const QUrl &url, std::function<void(bool)> done) {
        opened << url;
        done(true);
    };
}

TEST(SystemBrowserSession, TakesOnlyTheCallbackOfTheFlowItStarted)
{
    AccountSite::network(); // the application object
    QList<QUrl> opened;
    SystemBrowserSession session(recording(opened));

    // Nothing waits yet: a sign-in link that arrives on its own is not expected.
    EXPECT_EQ(session.deliver(link(QStringLiteral("murvane://auth?handoff=planted"))), Delivery::notExpected);

    std::optional<BrowserSession::Outcome> result;
    auto task = wait(session, QUrl(QStringLiteral("https://site/api/auth/google?app=1")), QStringLiteral("auth"), result);
    ASSERT_EQ(opened.size(), 1);
    // The start address keeps its own query and gains the flow's value: 256 random bits as
    // URL-safe text.
    const QString state = appState(opened.at(0));
    EXPECT_EQ(opened.at(0).path(), QStringLiteral("/api/auth/google"));
    EXPECT_EQ(QUrlQuery(opened.at(0)).queryItemValue(QStringLiteral("app")), QStringLiteral("1"));
    EXPECT_EQ(state.size(), 43);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(state).hasMatch()) << state.toStdString();
    EXPECT_TRUE(session.isWaiting());

    // Links for no waiting flow.
    EXPECT_EQ(session.deliver(link(QStringLiteral("murvane://spotify?connected=1&state=") + state)), Delivery::notExpected);
    EXPECT_EQ(session.deliver(link(QStringLiteral("murvane://listen"))), Delivery::notExpected);
    EXPECT_EQ(session.deliver(link(QStringLiteral("other://auth?handoff=x&state=") + state)), Delivery::notExpected);

    // Someone else's code, without the value, with another one, with it twice, with a part of it
    // or more: refused, and the flow goes on waiting.
    QSignalSpy notOpened(&session, &SystemBrowserSession::browserNotOpened);
    for (const QString &forged : {
             QStringLiteral("murvane://auth?handoff=planted"),
             QStringLiteral("murvane://auth?handoff=planted&state="),
             QStringLiteral("murvane://auth?handoff=planted&state=") + QString(state).replace(0, 1, state.at(0) == u'A' ? u'B' : u'A'),
             QStringLiteral("murvane://auth?handoff=planted&state=") + state.left(42),
             QStringLiteral("murvane://auth?handoff=planted&state=") + state + QStringLiteral("x"),
             QStringLiteral("murvane://auth?handoff=planted&state=") + state + QStringLiteral("&state=") + state,
             QStringLiteral("murvane://auth?handoff=planted&appState=") + state,
         }) {
        SCOPED_TRACE(forged.toStdString());
        EXPECT_EQ(session.deliver(link(forged)), Delivery::refused);
        EXPECT_TRUE(session.isWaiting());
    }
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(notOpened.count(), 0);

    // The site's own callback carries the value back: taken, once.
    const QUrl real = link(QStringLiteral("murvane://auth?handoff=real&state=") + state);
    EXPECT_EQ(session.deliver(real), Delivery::taken);
    EXPECT_FALSE(session.isWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(result->callback, real);
    EXPECT_FALSE(result->notOpened);
    EXPECT_EQ(session.deliver(real), Delivery::notExpected);

    // A new flow has a value of its own; the spent one is refused there.
    result.reset();
    auto again = wait(session, QUrl(QStringLiteral("https://site/api/auth/google?app=1")), QStringLiteral("auth"), result);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(appState(opened.at(1)), state);
    EXPECT_EQ(session.deliver(real), Delivery::refused);
    EXPECT_TRUE(session.isWaiting());
}

TEST(SystemBrowserSession, ANewerFlowEndsTheOlderOneWithoutALink)
{
    AccountSite::network(); // the application object
    QList<QUrl> opened;
    SystemBrowserSession session(recording(opened));
    std::optional<BrowserSession::Outcome> first;
    std::optional<BrowserSession::Outcome> second;
    auto a = wait(session, QUrl(QStringLiteral("https://site/a")), QStringLiteral("auth"), first);
    auto b = wait(session, QUrl(QStringLiteral("https://site/b?state=site-own")), QStringLiteral("spotify"), second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 5000));
    EXPECT_EQ(first->callback, std::nullopt);
    EXPECT_FALSE(first->notOpened);
    EXPECT_FALSE(second.has_value());
    ASSERT_EQ(opened.size(), 2);
    // The site's own "state" of the connection page stays as it was.
    EXPECT_EQ(QUrlQuery(opened.at(1)).queryItemValue(QStringLiteral("state")), QStringLiteral("site-own"));

    // The newer flow expects its own Spotify link only; the older flow's value is spent.
    EXPECT_EQ(session.deliver(link(QStringLiteral("murvane://auth?handoff=x&state=") + appState(opened.at(0)))),
              Delivery::notExpected);
    EXPECT_EQ(session.deliver(link(QStringLiteral("murvane://spotify?connected&state=") + appState(opened.at(0)))),
              Delivery::refused);
    const QUrl real = link(QStringLiteral("murvane://spotify?connected&state=") + appState(opened.at(1)));
    EXPECT_EQ(session.deliver(real), Delivery::taken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 5000));
    EXPECT_EQ(second->callback, real);
}

TEST(SystemBrowserSession, ABrowserThatDoesNotStartEndsTheFlowAtOnceAndTimeIsUpEndsItQuietly)
{
    AccountSite::network(); // the application object
    // The desktop says no at once, or later from the event loop (xdg-open found nothing).
    for (const bool later : { false, true }) {
        SCOPED_TRACE(later ? "later" : "at once");
        SystemBrowserSession failing([later](const QUrl &, std::function<void(bool)> done) {
            if (later)
                QTimer::singleShot(10, [done] { done(false); });
            else
                done(false);
        });
        QSignalSpy notOpened(&failing, &SystemBrowserSession::browserNotOpened);
        std::optional<BrowserSession::Outcome> result;
        auto task = wait(failing, QUrl(QStringLiteral("https://site/a")), QStringLiteral("auth"), result);
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        EXPECT_TRUE(result->notOpened);
        EXPECT_EQ(result->callback, std::nullopt);
        EXPECT_EQ(notOpened.count(), 1);
        EXPECT_FALSE(failing.isWaiting());
    }

    // A late "not opened" for a flow that a newer one replaced changes nothing.
    std::function<void(bool)> firstDone;
    SystemBrowserSession slowFailing([&firstDone](const QUrl &, std::function<void(bool)> done) {
        if (!firstDone)
            firstDone = done;
        else
            done(true);
    });
    std::optional<BrowserSession::Outcome> older;
    std::optional<BrowserSession::Outcome> newer;
    auto c = wait(slowFailing, QUrl(QStringLiteral("https://site/a")), QStringLiteral("auth"), older);
    auto d = wait(slowFailing, QUrl(QStringLiteral("https://site/b")), QStringLiteral("auth"), newer);
    firstDone(false);
    EXPECT_TRUE(slowFailing.isWaiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return older.has_value(); }, 5000));
    EXPECT_FALSE(older->notOpened);
    EXPECT_FALSE(newer.has_value());

    QList<QUrl> opened;
    SystemBrowserSession slow(recording(opened), std::chrono::milliseconds(50));
    std::optional<BrowserSession::Outcome> result;
    auto b = wait(slow, QUrl(QStringLiteral("https://site/a")), QStringLiteral("auth"), result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(result->callback, std::nullopt);
    EXPECT_FALSE(result->notOpened);
    EXPECT_EQ(slow.deliver(link(QStringLiteral("murvane://auth?handoff=late&state=") + appState(opened.at(0)))),
              Delivery::notExpected);
    EXPECT_EQ(SystemBrowserSession::kTimeout, std::chrono::minutes(10));
}

} // namespace
