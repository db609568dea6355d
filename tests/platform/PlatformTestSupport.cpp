/*
 * Gives the platform tests a Qt application object, a way to rerun the running test in a child
 * process, and a wait that keeps events flowing. The parent calls runInChild(), which marks the
 * child's environment; the test body then branches on isChild(), so a test using runInChild() must
 * take its child branch first or it would start children without end.
 */
#include "PlatformTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace PlatformTestSupport {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication takes argc by reference and keeps using argv, so both are static and
    // outlive this call.
    static int argc = 1;
    static char name[] = "murvane_platform_tests";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool isChild()
{
    return qEnvironmentVariableIsSet("MURVANE_TEST_CHILD");
}

int runInChild(const QProcessEnvironment &changes, QString *output)
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &key : changes.keys())
        environment.insert(key, changes.value(key));
    environment.insert(QStringLiteral("MURVANE_TEST_CHILD"), QStringLiteral("1"));

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {filter});
    // False also when the program could not start; both cases give -1, as does a crash below.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    if (output)
        *output += QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace PlatformTestSupport
