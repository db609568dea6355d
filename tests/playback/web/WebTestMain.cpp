// The web engine must be set up before the application object exists, and its settings come from
// the environment: so this test program has a main of its own.
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "WebTestSupport.h"

int main(int argc, char **argv)
{
    // Chromium refuses to run its sandbox as root (CI runs as root); a user keeps the sandbox.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // A home of this process's own, so a test can tell that the engine wrote nothing there.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    WebTestSupport::setHome(home.path());

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
