/*
 * Exercises a companion controller and a bookmark folder provider against a counting fake server,
 * an in-memory store and a settings file in a temporary directory. Controllers built in one test
 * share the fake server, the login flag and the settings file, so a second one plays the next run
 * of the app. Work started on a controller is reported by signals, so a test waits on a signal spy
 * or a condition, for at most five seconds, before reading the outcome. The sandbox variable
 * belongs to the whole process and is cleared around each fixture test.
 */
#include "BookmarkFolderProvider.h"
#include "CompanionController.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// A server that only keeps its state; start() fails with `failure` when one is set.
class FakeServer : public CompanionServing {
public:
    void start() override
    {
        std::lock_guard guard(m_lock);
        // Counted before either throw, so a refused start counts too; the tests rely on this to
        // see that a call reached the server.
        ++starts;
        if (failure)
            throw *failure;
        // Lets a test check that the controller does not report a start of a running server as an
        // error.
        if (m_status.running)
            throw CompanionError::alreadyRunning();
        m_status.running = true;
        m_status.port = CompanionController::kPort;
    }
    void stop() override
    {
        std::lock_guard guard(m_lock);
        ++stops;
        // Only the running flag drops; the port and the pairing flags outlive a stop.
        m_status.running = false;
    }
    CompanionStatus status() const override
    {
        std::lock_guard guard(m_lock);
        return m_status;
    }
    void openPairWindow() override
    {
        std::lock_guard guard(m_lock);
        // Needs no running server, so pairing can be tested while the companion is off.
        m_status.pairWindowOpen = true;
        m_status.paired = true;
    }

    // Set this before the controller is made, since start() reads it under a lock that the tests
    // do not take.
    std::optional<CompanionError> failure;
    // Atomic because the tests read the counters without the lock.
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };

private:
    mutable std::mutex m_lock;
    CompanionStatus m_status;
};

class CompanionControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A value inherited from the surrounding environment would change which folder is picked.
        qunsetenv("APP_SANDBOX_CONTAINER_ID");
        QDir().mkpath(home());
    }
    // Runs even when an ASSERT ends the test early, so a sandboxed test cannot leak its setting
    // into the next one.
    void TearDown() override { qunsetenv("APP_SANDBOX_CONTAINER_ID"); }

    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("config/quenharbor/Murvane.conf")); }

    // Builds a controller as a new run of the app would, optionally with a data folder already in
    // the store. Its callbacks capture the fixture, so the controller must not outlive the test.
    std::unique_ptr<CompanionController> make(std::optional<std::string> dataDir = std::nullopt)
    {
        // The store is new on each call, so a folder found again by a second controller must have
        // come from the settings file.
        auto store = std::make_shared<InMemoryCompanionStore>(std::nullopt, std::nullopt);
        if (dataDir)
            store->saveDataDir(*dataDir);
        CompanionController::Environment environment;
        environment.settingsFile = settingsFile();
        environment.store = store;
        environment.home = home();
        // Short enough for several polls to fit into the five second waits.
        environment.pollIntervalMs = 50;
        // Ignores the store and provider it is given and hands out the same fake, so starts and
        // stops add up across controllers.
        environment.makeServer = [this](auto, auto) { return m_server; };
        environment.loginItemEnabled = [this] { return m_loginEnabled.load(); };
        environment.setLoginItem = [this](bool on, QString *error) {
            if (m_loginRefused) {
                *error = QStringLiteral("Permission denied");
                return false;
            }
            // Reached only when the change is not refused; a refusal leaves the old state for
            // loginItemEnabled to report.
            m_loginEnabled = on;
            return true;
        };
        return std::make_unique<CompanionController>(environment);
    }

    // Returns void because ASSERT_TRUE needs it; a failure here leaves this helper but does not
    // stop the calling test.
    void startAndWait(CompanionController &controller)
    {
        // The spy must exist before start(), or a signal emitted during the call would be missed.
        QSignalSpy finished(&controller, &CompanionController::startFinished);
        controller.start();
        // A companion that is off finishes at once.
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeServer> m_server = std::make_shared<FakeServer>();
    std::atomic<bool> m_loginEnabled { false };
    bool m_loginRefused = false;
};

TEST_F(CompanionControllerTest, FirstUseServesDocumentsMurvaneAndRemembersItAsAPlainPath)
{
    // start() is not called: making the controller is enough to pick, create and save the default
    // folder.
    auto controller = make();
    const QString expected = home() + QStringLiteral("/Documents/Murvane");
    EXPECT_EQ(controller->folder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("companionFolderBookmark")).toString(), expected);
    // A second run finds it again.
    EXPECT_EQ(make()->folder(), expected);
}

TEST_F(CompanionControllerTest, AStoredDataDirIsTheDefaultWithTheTildeExpanded)
{
    // The tilde stands for the home given in the environment struct, not for that of the user
    // running the tests.
    EXPECT_EQ(make(std::string("~/Music"))->folder(), home() + QStringLiteral("/Music"));
    EXPECT_TRUE(QFileInfo(home() + QStringLiteral("/Music")).isDir());
    // An unexpanded path would have created a folder literally named ~ in the working directory.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/~")));
    EXPECT_EQ(CompanionController::defaultFolder(std::string("/srv/music"), home()), QStringLiteral("/srv/music"));
    EXPECT_EQ(CompanionController::defaultFolder(std::string("~"), home()), home());
    EXPECT_EQ(CompanionController::defaultFolder(std::nullopt, home()), home() + QStringLiteral("/Documents/Murvane"));
}

TEST_F(CompanionControllerTest, ASandboxedBuildPicksNoDefaultFolder)
{
    // Has to be set before make(), because the default folder is chosen while the controller is
    // built.
    qputenv("APP_SANDBOX_CONTAINER_ID", "any");
    auto controller = make();
    EXPECT_EQ(controller->folder(), std::nullopt);
    EXPECT_EQ(controller->menuFolderText(), QStringLiteral("No folder chosen"));
    EXPECT_EQ(controller->folderRowText(), QStringLiteral("Nothing chosen yet"));
}

TEST_F(CompanionControllerTest, StartingRunsTheServerAndPollsItsStatus)
{
    auto controller = make();
    EXPECT_TRUE(controller->isEnabled());
    // Before the first refresh the companion reads as not running.
    EXPECT_FALSE(controller->hasStatus());
    EXPECT_EQ(controller->menuStatusText(), QStringLiteral("Not running"));
    EXPECT_EQ(controller->traySymbol(), QStringLiteral("waveform.circle"));
    EXPECT_EQ(controller->serverRowText(), QStringLiteral("Not running"));
    EXPECT_EQ(controller->websiteRowText(), QStringLiteral("Not paired yet"));

    startAndWait(*controller);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_TRUE(controller->isPolling());
    QSignalSpy refreshed(controller.get(), &CompanionController::refreshed);
    // Waits for two refreshes, as a single one would not show that the status is read repeatedly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.size() >= 2; }, 5000));
    EXPECT_TRUE(controller->isRunning());
    // The fake reports kPort, so this text also pins that constant to 5006.
    EXPECT_EQ(controller->menuStatusText(), QStringLiteral("Sharing on port 5006"));
    EXPECT_EQ(controller->serverRowText(), QStringLiteral("Running on port 5006"));
    EXPECT_EQ(controller->traySymbol(), QStringLiteral("waveform.circle.fill"));

    // A second start while it runs is no failure.
    startAndWait(*controller);
    // The second call did reach the server and was answered with alreadyRunning, yet the
    // controller shows no error.
    EXPECT_EQ(m_server->starts, 2);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_TRUE(controller->isRunning());

    // Pairing shows at once, without waiting for the poll.
    controller->setEnabled(false);
    // Created after the call, so this relies on stopFinished arriving later through the event
    // loop.
    QSignalSpy stopped(controller.get(), &CompanionController::stopFinished);
    ASSERT_TRUE(stopped.wait(5000));
    QSignalSpy status(controller.get(), &CompanionController::statusChanged);
    // Polling ended with the switch to off, so the status change awaited next has to come from
    // this call.
    controller->openPairWindow();
    ASSERT_TRUE(status.wait(5000));
    EXPECT_EQ(controller->websiteRowText(), QStringLiteral("Paired"));
}

TEST_F(CompanionControllerTest, APortInUseIsReportedAndSwitchingOffClearsIt)
{
    m_server->failure = CompanionError::portInUse(5006);
    auto controller = make();
    startAndWait(*controller);
    ASSERT_TRUE(controller->error().has_value());
    EXPECT_TRUE(controller->error()->contains(QStringLiteral("5006"))) << controller->errorText().toStdString();
    // Polling follows the on/off choice, not the success of the start.
    EXPECT_TRUE(controller->isPolling());
    EXPECT_FALSE(controller->isRunning());

    QSignalSpy stopped(controller.get(), &CompanionController::stopFinished);
    controller->setEnabled(false);
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_FALSE(controller->isPolling());
    EXPECT_EQ(controller->menuStatusText(), QStringLiteral("Companion is off"));
}

TEST_F(CompanionControllerTest, TheOnOffChoiceIsRememberedAndAppliedInOrder)
{
    auto controller = make();
    startAndWait(*controller);
    QSignalSpy stopped(controller.get(), &CompanionController::stopFinished);
    QSignalSpy started(controller.get(), &CompanionController::startFinished);
    // Both calls are made without waiting in between. Run in the wrong order, the start would meet
    // a running server and the stop would come last, leaving it off.
    controller->setEnabled(false);
    controller->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.size() == 1 && started.size() == 1; }, 5000));
    EXPECT_EQ(m_server->stops, 1);
    EXPECT_EQ(m_server->starts, 2);
    EXPECT_TRUE(controller->isPolling());
    // The running flag comes from the last status read, which can lag behind startFinished, hence
    // a separate wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isRunning(); }, 5000));

    controller->setEnabled(false);
    // The spy already holds the first stop; wait() returns true only for a further signal.
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_FALSE(CompanionController::savedEnabled(settingsFile()));
    // Off at the next run: start only refreshes, no poll and no server start.
    auto later = make();
    EXPECT_FALSE(later->isEnabled());
    startAndWait(*later);
    EXPECT_FALSE(later->isPolling());
    // Still 2 on the shared fake, so the later controller never called start().
    EXPECT_EQ(m_server->starts, 2);
}

TEST_F(CompanionControllerTest, SavedEnabledReadsTrueUnlessABoolSaysOtherwise)
{
    EXPECT_TRUE(CompanionController::savedEnabled(settingsFile()));
    {
        // The inner block destroys the QSettings object, which writes the value out before
        // savedEnabled reads the file.
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("companionEnabled"), QStringLiteral("maybe"));
    }
    EXPECT_TRUE(CompanionController::savedEnabled(settingsFile()));
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("companionEnabled"), false);
    }
    EXPECT_FALSE(CompanionController::savedEnabled(settingsFile()));
}

TEST_F(CompanionControllerTest, StartAtLoginReportsAFailureAndShowsTheRealState)
{
    auto controller = make();
    QSignalSpy done(controller.get(), &CompanionController::launchAtLoginFinished);
    controller->setLaunchAtLogin(true);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_TRUE(controller->launchAtLogin());
    EXPECT_EQ(controller->error(), std::nullopt);

    // Changed only after the first request has finished, so that request cannot see the refusal.
    m_loginRefused = true;
    controller->setLaunchAtLogin(false);
    ASSERT_TRUE(done.wait(5000));
    // Switching off was refused, so the item is still on and the controller shows that rather than
    // the requested value.
    EXPECT_TRUE(controller->launchAtLogin());
    EXPECT_EQ(controller->errorText(), QStringLiteral("Could not change start at login: Permission denied"));
}

TEST_F(CompanionControllerTest, AChosenFolderIsServedAndShownByItsName)
{
    auto controller = make();
    // Several levels deep, so the short menu name differs clearly from the full path in the row.
    const QString deep = m_dir.filePath(QStringLiteral("a/b/c/Sets"));
    QDir().mkpath(deep);
    QSignalSpy folder(controller.get(), &CompanionController::folderChanged);
    QSignalSpy asked(controller.get(), &CompanionController::chooseFolderRequested);
    // Only asks for a dialog through a signal; the answer comes back separately through
    // folderChosen().
    controller->chooseFolder();
    EXPECT_EQ(asked.size(), 1);
    controller->folderChosen(deep);
    ASSERT_TRUE(folder.wait(5000));
    EXPECT_EQ(controller->folder(), deep);
    EXPECT_EQ(controller->menuFolderText(), QStringLiteral("Sets"));
    EXPECT_EQ(controller->folderRowText(), deep);
    EXPECT_EQ(make()->folder(), deep);
    // A cancelled dialog answers nothing; a relative answer is refused.
    controller->folderChosen(QStringLiteral("relative/path"));
    EXPECT_EQ(controller->folder(), deep);
}

TEST_F(CompanionControllerTest, TheProviderExpandsTheTildeAndKeepsASandboxedSiteInsideTheChosenFolder)
{
    BookmarkFolderProvider provider(settingsFile());
    EXPECT_EQ(provider.folderURL(), std::nullopt);
    // The provider expands against the real home of the process, unlike the controller tests,
    // which pass their own.
    const std::string homePath = QDir::homePath().toStdString();
    EXPECT_EQ(BookmarkFolderProvider::expandTilde("~"), homePath);
    EXPECT_EQ(BookmarkFolderProvider::expandTilde("~/Music"), homePath + "/Music");
    EXPECT_EQ(BookmarkFolderProvider::expandTilde("~root/x"), "/root/x");
    // An unknown user name leaves the path as it was, and a tilde counts only at the start.
    EXPECT_EQ(BookmarkFolderProvider::expandTilde("~no-such-user-here/x"), "~no-such-user-here/x");
    EXPECT_EQ(BookmarkFolderProvider::expandTilde("/a/~/b"), "/a/~/b");

    const std::string chosen = m_dir.filePath(QStringLiteral("Music")).toStdString();
    // The path is cleaned as text: x is never created, yet x/.. drops out and Music/Sets remains.
    EXPECT_EQ(provider.prepareFolder(chosen + "/./x/../Sets"), chosen + "/Sets");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(chosen + "/Sets")).isDir());

    qputenv("APP_SANDBOX_CONTAINER_ID", "");
    // The folder exists by now, but with nothing remembered a sandboxed provider refuses it.
    EXPECT_THROW(provider.prepareFolder(chosen + "/Sets"), FolderError);
    provider.remember(chosen);
    EXPECT_EQ(provider.prepareFolder(chosen + "/Sets"), chosen + "/Sets");
    EXPECT_EQ(provider.prepareFolder(chosen), chosen);
    // Musicals shares the prefix Music without lying inside it, the second is the parent, and the
    // third leaves through the dots to a sibling named Other. A plain prefix comparison would let
    // the first and third pass.
    for (const std::string &outside : { chosen + "als", m_dir.path().toStdString(), chosen + "/../Other" }) {
        try {
            provider.prepareFolder(outside);
            ADD_FAILURE() << outside;
        } catch (const FolderError &error) {
            EXPECT_STREQ(error.what(), BookmarkFolderProvider::kSandboxMessage);
        }
    }
    // Lifted here so that the next refusal comes from the file system and not from the sandbox
    // rule.
    qunsetenv("APP_SANDBOX_CONTAINER_ID");

    // A folder that cannot be made (under a regular file) is refused and changes nothing.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(provider.prepareFolder(blocker.fileName().toStdString() + "/sub"), FolderError);
    EXPECT_EQ(provider.folderURL(), chosen);

    // A saved value that is no folder any more is stale and serves nothing.
    QDir(QString::fromStdString(chosen)).removeRecursively();
    // A new provider has to rely on the saved path, whose folder was just deleted.
    BookmarkFolderProvider later(settingsFile());
    EXPECT_EQ(later.folderURL(), std::nullopt);
    EXPECT_TRUE(later.isStale());
}

TEST(TraySymbol, FollowsTheServersRunningFlag)
{
    // No status yet and a stopped server give the same symbol.
    EXPECT_EQ(CompanionController::traySymbol(std::nullopt), QStringLiteral("waveform.circle"));
    CompanionStatus status;
    EXPECT_EQ(CompanionController::traySymbol(status), QStringLiteral("waveform.circle"));
    status.running = true;
    EXPECT_EQ(CompanionController::traySymbol(status), QStringLiteral("waveform.circle.fill"));
}

} // namespace
