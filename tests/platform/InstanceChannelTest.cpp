/*
 * Tests the channel through which a later start of the application passes its arguments to the
 * instance already running. Owners claim a name in a temporary runtime folder and are then reached
 * from a worker thread, a started process or a bare local socket. An owner in the test process
 * answers from the test's event loop, so waits for the other side run that loop. Spies on the
 * owner's signal are set up before anything is sent, since they record only what is emitted after
 * they exist.
 */
#include "InstanceChannel.h"
#include "PlatformTestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

using PlatformTestSupport::ensureApplication;

// Gives each test a fresh runtime folder, so that a name such as "murvane" cannot meet an instance
// the user is running; the folder goes away with the fixture.
class InstanceChannelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(m_runtime.isValid());
    }

    // Hands `arguments` to the owner of `name` from another thread while this one runs the event
    // loop, so that an owner in this process can answer; true when the owner took them.
    bool handOverFromThread(const QString &name, const QStringList &arguments)
    {
        // Shared ownership lets the flag outlive this call: after a timeout the thread may still
        // write its result.
        auto handed = std::make_shared<std::atomic<bool>>(false);
        // Captures copies only, the folder's path included, for the same reason.
        QThread *sender = QThread::create([handed, name, arguments, runtime = m_runtime.path()] {
            *handed = InstanceChannel::handOver(name, runtime, arguments);
        });
        sender->start();
        if (!QTest::qWaitFor([&] { return sender->isFinished(); }, 10000)) {
            ADD_FAILURE() << "the hand-over did not finish";
            return false; // the thread still runs; it holds nothing of this test
        }
        // Destroying a QThread that still runs aborts the program, so it is deleted only once
        // finished and left alone after a timeout.
        delete sender;
        return *handed;
    }

    // Starts the real application with `arguments` and the test's runtime folder; returns its exit
    // code while running the event loop, so an owner in this process can answer.
    int runApplication(const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The runtime folder brings the started application to the test's owner, while the data
        // and config folders keep it away from the user's own files.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_runtime.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_runtime.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(MURVANE_APP_BINARY), arguments);
        if (!process.waitForStarted(10000))
            return -1;
        // A blocking waitForFinished would deadlock until its timeout, as the application may be
        // waiting for an answer that only this thread's event loop can give.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        // Filled only when the process ended by itself; on the early returns the caller's text
        // stays as it was.
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        // An exit code means nothing after a crash, so a crash gives -1, like a failed start or a
        // timeout, and cannot pass for 0.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir m_runtime;
};

TEST_F(InstanceChannelTest, ASecondApplicationProcessHandsItsLinkToTheRunningOneAndExitsZero)
{
    // Has to be the name the application itself uses, unlike the made-up names in the tests
    // further down.
    InstanceChannel owner(QStringLiteral("murvane"), m_runtime.path());
    ASSERT_TRUE(owner.claim()) << owner.errorString().toStdString();
    QSignalSpy received(&owner, &InstanceChannel::argumentsReceived);

    // The escapes must arrive untouched: decoding %2F to a slash or %20 to a space on the way
    // would fail the comparison.
    const QString link = QStringLiteral("murvane://auth?handoff=c%2Fode&x=%20y");
    QString output;
    EXPECT_EQ(runApplication({link}, &output), 0) << output.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{link});

    // A start without arguments reaches the running instance too ("show yourself").
    EXPECT_EQ(runApplication({}, &output), 0) << output.toStdString();
    // The spy keeps earlier signals, so the second hand-over makes the count 2 and sits at index
    // 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 5000));
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST_F(InstanceChannelTest, SeveralSecondProcessesAtOnceAreAllDelivered)
{
    InstanceChannel owner(QStringLiteral("murvane"), m_runtime.path());
    ASSERT_TRUE(owner.claim());
    QSignalSpy received(&owner, &InstanceChannel::argumentsReceived);

    std::vector<std::unique_ptr<QProcess>> processes;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // The loop starts all four without waiting, and the owner answers only once the event loop
    // runs below, so several connections can be pending together.
    for (int i = 0; i < 4; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(MURVANE_APP_BINARY), {QStringLiteral("murvane://listen?n=%1").arg(i)});
        processes.push_back(std::move(process));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 4; }, 20000));
    for (auto &process : processes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(process->exitCode(), 0);
    }
    QStringList links;
    for (const QList<QVariant> &signal : received)
        links += signal.at(0).toStringList();
    // Separate processes arrive in no fixed order, so the links are sorted before the comparison.
    links.sort();
    EXPECT_EQ(links, (QStringList{QStringLiteral("murvane://listen?n=0"), QStringLiteral("murvane://listen?n=1"),
                                  QStringLiteral("murvane://listen?n=2"), QStringLiteral("murvane://listen?n=3")}));
}

TEST_F(InstanceChannelTest, TheVersionOptionStillPrintsTheVersionWhileAnInstanceRuns)
{
    InstanceChannel owner(QStringLiteral("murvane"), m_runtime.path());
    ASSERT_TRUE(owner.claim());
    QSignalSpy received(&owner, &InstanceChannel::argumentsReceived);
    QString output;
    EXPECT_EQ(runApplication({QStringLiteral("--version")}, &output), 0);
    EXPECT_TRUE(output.startsWith(QStringLiteral("Murvane "))) << output.toStdString();
    // The event loop ran while the application did, so arguments passed on to the owner would have
    // had their chance to show up here.
    EXPECT_EQ(received.count(), 0);
}

TEST_F(InstanceChannelTest, OnlyOneOwnerAtATimeAndTheSocketIsOwnerOnly)
{
    InstanceChannel first(QStringLiteral("one"), m_runtime.path());
    ASSERT_TRUE(first.claim());
    InstanceChannel second(QStringLiteral("one"), m_runtime.path());
    // The first owner is still in scope and holds the name, so the second claim has to fail even
    // within one process.
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.isOwner());

    const QFileInfo socket(first.socketPath());
    ASSERT_TRUE(socket.exists());
    // The mask keeps the read and write bits of group and others; an empty result means that none
    // of the four is set.
    EXPECT_EQ(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                      | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

// An owner that died without cleaning up (killed) must not block the next start: its lock goes
// with it, and the socket file it left is replaced.
TEST_F(InstanceChannelTest, AKilledOwnerLeavesTheChannelFree)
{
    // The test program starts itself again for this one test, and this branch is what the second
    // process runs. It takes the folder from the environment because its own fixture has made a
    // different one.
    if (PlatformTestSupport::isChild()) {
        InstanceChannel owner(QStringLiteral("crash"), qEnvironmentVariable("MURVANE_TEST_RUNTIME"));
        if (!owner.claim())
            std::_Exit(3);
        // Printed only after the claim succeeded; endl flushes, so the parent sees the word while
        // the child sits in its wait.
        QTextStream(stdout) << "owning" << Qt::endl;
        QTest::qWait(60000); // until killed
        // Reached only if nobody killed the child within a minute; _Exit skips destructors, and
        // the code differs from the 3 of a failed claim.
        std::_Exit(4);
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MURVANE_TEST_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MURVANE_TEST_RUNTIME"), m_runtime.path());
    child.setProcessEnvironment(environment);
    // Without the filter the child would run every test in the program.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=InstanceChannelTest.AKilledOwnerLeavesTheChannelFree")});
    QByteArray childOutput;
    // Output can come in pieces, so it is gathered until the word is complete. A child that died
    // ends the wait early too, and the state check that follows catches that case.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        childOutput += child.readAllStandardOutput();
        return childOutput.contains("owning") || child.state() == QProcess::NotRunning;
    }, 20000));
    ASSERT_EQ(child.state(), QProcess::Running);

    InstanceChannel blocked(QStringLiteral("crash"), m_runtime.path());
    EXPECT_FALSE(blocked.claim()) << "the living owner must keep the channel";

    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL cannot be caught, so no cleanup of the child's runs. Waiting for its end makes sure
    // the system has released what it held before the next claim.
    ASSERT_TRUE(child.waitForFinished(10000));
    // Proves the precondition: without a leftover socket file the claim below would not show that
    // one gets replaced.
    ASSERT_TRUE(QFileInfo::exists(blocked.socketPath())) << "the killed owner should have left its socket";

    InstanceChannel next(QStringLiteral("crash"), m_runtime.path());
    ASSERT_TRUE(next.claim()) << next.errorString().toStdString();
    QSignalSpy received(&next, &InstanceChannel::argumentsReceived);
    // A successful claim alone does not show that the new socket takes connections; a complete
    // hand-over does.
    EXPECT_TRUE(handOverFromThread(QStringLiteral("crash"), {QStringLiteral("again")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
}

// Bad input on the socket: not JSON, not a list of texts, or a message past the bound. The
// instance drops the connection, reports nothing and keeps serving.
TEST_F(InstanceChannelTest, MalformedMessagesAreDroppedAndTheChannelKeepsWorking)
{
    InstanceChannel owner(QStringLiteral("bad"), m_runtime.path());
    ASSERT_TRUE(owner.claim());
    QSignalSpy received(&owner, &InstanceChannel::argumentsReceived);

    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "hello there\n"},
        {"an object", "{\"a\": 1}\n"},
        {"a list with a number", "[\"x\", 2]\n"},
        {"too long without a line end", QByteArray(InstanceChannel::kMaxMessageBytes + 10, 'a')},
    };
    // One owner serves all the cases in turn, so each connection also shows that the bad message
    // before it did no lasting harm.
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        QLocalSocket socket;
        socket.connectToServer(owner.socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(entry.bytes);
        socket.flush();
        // The client never closes the connection itself, so reaching this state means the other
        // end did.
        ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000))
            << "the instance should drop the connection";
        EXPECT_FALSE(socket.readAll().contains("ok"));
    }
    EXPECT_EQ(received.count(), 0);

    // After all the bad input a proper message must still get through, and it must be the first
    // one reported.
    EXPECT_TRUE(handOverFromThread(QStringLiteral("bad"), {QStringLiteral("good")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("good")});
}

TEST_F(InstanceChannelTest, ASilentConnectionIsDroppedAfterItsIdleLimit)
{
    InstanceChannel owner(QStringLiteral("idle"), m_runtime.path());
    ASSERT_TRUE(owner.claim());
    QLocalSocket socket;
    socket.connectToServer(owner.socketPath());
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Neither the text, the list nor the line is finished, so the owner is left waiting for more
    // that never comes.
    socket.write("[\"half a message");
    socket.flush();
    // The five extra seconds on top of the limit allow for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; },
                                InstanceChannel::kIdleLimitMs + 5000));
}

TEST_F(InstanceChannelTest, HandOverWithoutARunningInstanceFailsWithinItsBound)
{
    QString error;
    // No owner has to answer here, so the call can block this thread directly instead of going
    // through the helper thread.
    EXPECT_FALSE(InstanceChannel::handOver(QStringLiteral("nobody"), m_runtime.path(), {QStringLiteral("x")}, 300, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
