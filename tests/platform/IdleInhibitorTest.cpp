// The idle inhibitor against a stand-in of logind on the test run's private session bus: the
// call it makes, the lock it holds and its release, and the quiet nothing without logind.

#include "IdleInhibitor.h"

#include "PlatformTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// Answers Inhibit as logind does: with the write end of a pipe whose read end it keeps, so the
// test sees the lock released when the read end reaches its end.
class FakeLogin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogin() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

    std::mutex mutex;
    QStringList arguments;
    int readEnd = -1;

public slots:
    QDBusUnixFileDescriptor Inhibit(
        const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        QDBusUnixFileDescriptor lock(fds[1]); // a copy of its own
        ::close(fds[1]);
        std::lock_guard guard(mutex);
        arguments = { what, who, why, mode };
        readEnd = fds[0];
        return lock;
    }
};

// True when the pipe's write end was closed everywhere within the bound.
bool released(int readEnd, int boundMs)
{
    pollfd descriptor { readEnd, POLLIN, 0 };
    if (::poll(&descriptor, 1, boundMs) <= 0)
        return false;
    char byte = 0;
    return ::read(readEnd, &byte, 1) == 0;
}

class IdleInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformTestSupport::ensureApplication();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "needs a session bus: run the tests through scripts/with-services.sh";
    }
};

TEST_F(IdleInhibitorTest, HoldsTheLockOfLogindUntilDestroyed)
{
    const QString service = "org.freedesktop.login1";
    QDBusConnection serviceBus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-login1");
    ASSERT_TRUE(serviceBus.isConnected());
    ASSERT_FALSE(serviceBus.interface()->isServiceRegistered(service))
        << "another logind answers on this bus: run the tests through scripts/with-services.sh, whose bus has none";
    // Only this test puts a logind on the bus, so before it does, there is none to answer.
    EXPECT_EQ(IdleInhibitor::acquire("identify-file", QDBusConnection::sessionBus(), 2000), nullptr)
        << "nothing without logind";

    // The stand-in answers on a thread of its own, since the inhibitor's call blocks this one.
    QThread thread;
    auto *login = new FakeLogin;
    login->moveToThread(&thread);
    thread.start();
    ASSERT_TRUE(serviceBus.registerObject(
        "/org/freedesktop/login1", login, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(service));

    {
        std::unique_ptr<IdleInhibitor> inhibitor
            = IdleInhibitor::acquire("identify-file", QDBusConnection::sessionBus(), 5000);
        ASSERT_TRUE(inhibitor);
        int readEnd = -1;
        {
            std::lock_guard guard(login->mutex);
            EXPECT_EQ(
                login->arguments, (QStringList { "idle", "Murvane", "identify-file", "block" }));
            readEnd = login->readEnd;
        }
        ASSERT_GE(readEnd, 0);
        EXPECT_FALSE(released(readEnd, 100)) << "the lock is held while the inhibitor lives";
        inhibitor.reset();
        EXPECT_TRUE(released(readEnd, 5000)) << "destroying the inhibitor releases the lock";
    }

    serviceBus.unregisterService(service);
    serviceBus.unregisterObject("/org/freedesktop/login1");
    QDBusConnection::disconnectFromBus("fake-login1");
    thread.quit();
    thread.wait();
    delete login;
}

TEST_F(IdleInhibitorTest, NothingWithoutABus)
{
    const QDBusConnection nowhere
        = QDBusConnection::connectToBus("unix:path=/nonexistent/bus-socket", "no-bus");
    EXPECT_FALSE(nowhere.isConnected());
    EXPECT_EQ(IdleInhibitor::acquire("identify-file", nowhere, 2000), nullptr);
    QDBusConnection::disconnectFromBus("no-bus");
}

} // namespace

#include "IdleInhibitorTest.moc"
