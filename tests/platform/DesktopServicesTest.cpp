#include "DesktopEntry.h"
#include "DesktopNotifications.h"
#include "LoginItem.h"
#include "PlatformTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A notification server of our own on the test's session bus, under a name of this process.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Keeps the arguments that the test compares; the replaced id, icon, actions and hints are
    // dropped.
    struct Shown {
        QString app;
        QString summary;
        QString body;
        int timeout;
    };
    // Calls in order of arrival; the length of the list also supplies the ids handed out.
    QList<Shown> shown;

public Q_SLOTS:
    // Qt derives the D-Bus signature susssasa{sv}i from these parameter types and matches calls by
    // it, so the unused ones stay in place without a name.
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int timeout)
    {
        shown.append({app, summary, body, timeout});
        // Taken after the append, so the first notification gets id 1 and never 0, which the
        // protocol does not allow as an id.
        return uint(shown.size());
    }
};

TEST(DesktopNotifications, ShowsThroughTheSessionBusNotificationServer)
{
    PlatformTestSupport::ensureApplication();
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the test command provides a session bus";
    // The process id keeps test runs that share a bus from competing for one name.
    const QString name = QStringLiteral("app.murvane.test.Notifications%1").arg(getpid());
    FakeNotificationServer server;
    // The object is exported before the name is claimed, so whoever finds the name also finds the
    // object behind it.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(name));

    const DesktopNotifications notifications(bus, name);
    QDBusPendingReply<uint> reply = notifications.show(QStringLiteral("Song found"), QStringLiteral("Alpha — Band"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, 10000));
    EXPECT_FALSE(reply.isError()) << reply.error().message().toStdString();
    EXPECT_EQ(reply.value(), 1u);
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown.at(0).app, QStringLiteral("Murvane"));
    EXPECT_EQ(server.shown.at(0).summary, QStringLiteral("Song found"));
    EXPECT_EQ(server.shown.at(0).body, QStringLiteral("Alpha — Band"));
    // An expiry of -1 leaves the display time to the notification server.
    EXPECT_EQ(server.shown.at(0).timeout, -1);

    bus.unregisterService(name);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));

    // Nobody answers under that name now: the call fails quietly.
    QDBusPendingCall missing = notifications.show(QStringLiteral("x"), QStringLiteral("y"));
    // The longer bound leaves room for the customary D-Bus reply timeout of 25 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing.isFinished(); }, 30000));
    EXPECT_TRUE(missing.isError());
}

TEST(LoginItem, WritesAndRemovesTheAutostartEntry)
{
    PlatformTestSupport::ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());

    // Every result is collected first and checked only after the environment variable is put back,
    // so no check can leave the test while the variable still points at the temporary folder.
    const QString path = LoginItem::entryPath();
    const bool initially = LoginItem::isEnabled();
    QString error;
    const bool enabled = LoginItem::setEnabled(true, QStringLiteral("/opt/my apps/murvane"), {QStringLiteral("--companion")}, &error);
    const bool nowEnabled = LoginItem::isEnabled();
    QFile file(path);
    // A file that cannot be opened yields empty text, which then fails the content checks below.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    const bool refused = !LoginItem::setEnabled(true, QStringLiteral("relative/murvane"));
    const bool disabled = LoginItem::setEnabled(false);
    const bool afterwards = LoginItem::isEnabled();
    // Switching off an entry that is already gone must count as success.
    const bool disabledAgain = LoginItem::setEnabled(false);

    qputenv("XDG_CONFIG_HOME", old);

    EXPECT_EQ(path, folder.filePath(QStringLiteral("autostart/murvane.desktop")));
    EXPECT_FALSE(initially);
    EXPECT_TRUE(enabled) << error.toStdString();
    EXPECT_TRUE(nowEnabled);
    // The path has a space and is quoted, the option is not; the line ends on both sides make this
    // match the whole line.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/my apps/murvane\" --companion\n")) << text.toStdString();
    // Session managers and autostart settings show the entry with the application's icon.
    EXPECT_TRUE(text.contains("\nIcon=murvane\n")) << text.toStdString();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(afterwards);
    EXPECT_TRUE(disabledAgain);
}

TEST(DesktopEntry, ExecLinesQuoteEachArgument)
{
    EXPECT_EQ(DesktopEntry::execLine(QStringLiteral("/usr/bin/murvane"), {QStringLiteral("--listen")}),
              QStringLiteral("/usr/bin/murvane --listen"));
    // An empty argument has to appear as a pair of quotes, or it would vanish from the line.
    EXPECT_EQ(DesktopEntry::execLine(QStringLiteral("/a b/m"), {QString(), QStringLiteral("x y")}),
              QStringLiteral("\"/a b/m\" \"\" \"x y\""));
    // One backslash becomes four: quoting the argument doubles it, and the string escaping of
    // desktop files doubles it again.
    EXPECT_EQ(DesktopEntry::execArgument(QStringLiteral("back\\slash")), QStringLiteral("\"back\\\\\\\\slash\""));
}

} // namespace

#include "DesktopServicesTest.moc"
