#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// One application object for the whole test program: models, queued calls from worker threads
// and the network client need an event loop (rendering is off screen).
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "murvane_screens_tests";
        static char *argv[] = { name, nullptr };
        if (!QCoreApplication::instance())
            m_app = new QGuiApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("quenharbor-tests"));
        QCoreApplication::setApplicationName(QStringLiteral("MurvaneScreensTests"));
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QGuiApplication *m_app = nullptr;
};

const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
