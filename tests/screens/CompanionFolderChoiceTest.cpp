// The folder chosen in the "Local folder" tab and the folder the companion serves, with the real
// server behind the controller: the tab's choice obeys the web site's folder rule, says why a folder
// is refused, and what the tab shows is what the site is served.
#include "BookmarkFolderProvider.h"
#include "CompanionController.h"
#include "TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The real server on a free port, behind the controller's interface.
class ServerOnAnyPort final : public CompanionServing {
public:
    ServerOnAnyPort(std::shared_ptr<CompanionStore> store, std::shared_ptr<FolderProvider> provider)
        : m_server(0, std::move(store), std::move(provider), "0.3.0", false, options())
    { }
    void start() override { m_server.start(); }
    void stop() override { m_server.stop(); }
    CompanionStatus status() const override { return m_server.status(); }
    void openPairWindow() override { m_server.openPairWindow(); }

private:
    static CompanionServer::Options options()
    {
        CompanionServer::Options options;
        options.siteOrigin = "http://127.0.0.1:1";
        return options;
    }
    CompanionServer m_server;
};

class CompanionFolderChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qunsetenv("APP_SANDBOX_CONTAINER_ID");
        const std::string home = this->home().toStdString();
        std::filesystem::create_directories(home + "/.ssh");
        testsupport::writeFile(home + "/.ssh/id_ed25519", "PRIVATE KEY");
        std::filesystem::create_directories(home + "/.config/autostart");
        std::filesystem::create_directories(home + "/Music");
        testsupport::writeFile(home + "/Music/song.mp3", "song");
        // The folder rule's home is the user's ($HOME), as for the web site's folder change.
        m_homeEnv.emplace("HOME", home.c_str());
    }

    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString documents() const { return home() + QStringLiteral("/Documents/Murvane"); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Murvane.conf")); }

    // A controller over the real server, started and with its first status in.
    std::unique_ptr<CompanionController> started()
    {
        CompanionController::Environment environment;
        environment.settingsFile = settingsFile();
        environment.store = m_store;
        environment.home = home();
        environment.pollIntervalMs = 50;
        environment.makeServer = [](auto store, auto provider) {
            return std::make_shared<ServerOnAnyPort>(std::move(store), std::move(provider));
        };
        environment.loginItemEnabled = [] { return false; };
        environment.setLoginItem = [](bool, QString *) { return true; };
        auto controller = std::make_unique<CompanionController>(environment);
        QSignalSpy finished(controller.get(), &CompanionController::startFinished);
        QSignalSpy refreshed(controller.get(), &CompanionController::refreshed);
        controller->start();
        EXPECT_TRUE(finished.wait(5000));
        EXPECT_TRUE(!refreshed.isEmpty() || refreshed.wait(5000));
        EXPECT_TRUE(controller->isRunning());
        return controller;
    }

    void choose(CompanionController &controller, const QString &folder)
    {
        QSignalSpy finished(&controller, &CompanionController::folderChoiceFinished);
        controller.folderChosen(folder);
        ASSERT_TRUE(finished.wait(5000));
    }

    // What the site gets for a request with the token.
    nlohmann::json get(const CompanionController &controller, const std::string &target, int *status = nullptr)
    {
        const uint16_t port = static_cast<uint16_t>(controller.port());
        const auto answer = testsupport::request(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                           std::to_string(port) + "\r\nAuthorization: Bearer " +
                                                           *m_store->loadToken() + "\r\n\r\n");
        if (status)
            *status = answer.status;
        return nlohmann::json::parse(answer.body, nullptr, false);
    }

    std::vector<std::string> servedNames(const CompanionController &controller)
    {
        std::vector<std::string> names;
        int status = 0;
        const nlohmann::json listed = get(controller, "/files", &status);
        if (status != 200)
            return { "(answered " + std::to_string(status) + ")" };
        for (const auto &file : listed["files"])
            names.push_back(file.value("filename", std::string()));
        return names;
    }

    QString savedBookmark() const
    {
        return QSettings(settingsFile(), QSettings::IniFormat).value(QLatin1String(BookmarkFolderProvider::kKey)).toString();
    }

    QTemporaryDir m_dir;
    std::optional<testsupport::ScopedEnv> m_homeEnv;
    std::shared_ptr<InMemoryCompanionStore> m_store = std::make_shared<InMemoryCompanionStore>(std::nullopt, std::nullopt);
};

} // namespace

TEST_F(CompanionFolderChoice, AFolderTheSiteMayNotHaveIsRefusedInTheTabAndNeverServed)
{
    auto controller = started();
    testsupport::writeFile(documents().toStdString() + "/mine.mp3", "mine");
    ASSERT_EQ(servedNames(*controller), std::vector<std::string> { "mine.mp3" });
    ASSERT_EQ(::symlink((home() + QStringLiteral("/.ssh")).toLocal8Bit().constData(),
                  (home() + QStringLiteral("/keys")).toLocal8Bit().constData()),
        0);

    const struct {
        QString chosen;
        QString note;
    } cases[] = {
        { home() + QStringLiteral("/.ssh"),
            QStringLiteral("\u201c%1/.ssh\u201d was not chosen. The folder cannot be a hidden folder or lie inside one.")
                .arg(home()) },
        { home() + QStringLiteral("/keys"),
            QStringLiteral("\u201c%1/keys\u201d was not chosen. The folder cannot be a hidden folder or lie inside one.")
                .arg(home()) },
        { QStringLiteral("/etc"),
            QStringLiteral("\u201c/etc\u201d was not chosen. The folder cannot be a system folder or lie inside one.") },
        { home(),
            QStringLiteral("\u201c%1\u201d was not chosen. The folder cannot be the root folder, the home folder or a "
                           "folder holding it.")
                .arg(home()) },
        { home() + QStringLiteral("/gone"),
            QStringLiteral("\u201c%1/gone\u201d was not chosen. The folder cannot be opened: No such file or directory.")
                .arg(home()) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        choose(*controller, c.chosen);
        EXPECT_EQ(controller->folderNoteText(), c.note);
        // Nothing changed: the tab, the saved choice, the store and what the site gets are the old folder's.
        EXPECT_EQ(controller->folder(), documents());
        EXPECT_EQ(savedBookmark(), documents());
        EXPECT_EQ(m_store->loadDataDir(), std::nullopt);
        EXPECT_EQ(servedNames(*controller), std::vector<std::string> { "mine.mp3" });
        int status = 0;
        get(*controller, "/files/id_ed25519/stream", &status);
        EXPECT_EQ(status, 404);
    }

    // A folder the rule allows is taken everywhere at once, and the note goes.
    const QString music = home() + QStringLiteral("/Music");
    choose(*controller, music);
    EXPECT_EQ(controller->folderNoteText(), QString());
    EXPECT_EQ(controller->folder(), music);
    EXPECT_EQ(savedBookmark(), music);
    EXPECT_EQ(m_store->loadDataDir(), music.toStdString());
    EXPECT_EQ(servedNames(*controller), std::vector<std::string> { "song.mp3" });
    EXPECT_EQ(get(*controller, "/health")["dataDir"], music.toStdString());
}

TEST_F(CompanionFolderChoice, AStoredFolderThatBreaksTheRuleIsNotServedAndTheTabSaysWhy)
{
    // The site moved the folder to ~/race while it was an empty folder; before this start it was
    // replaced by a link to the folder of programs run at login.
    const QString race = home() + QStringLiteral("/race");
    ASSERT_EQ(::symlink((home() + QStringLiteral("/.config/autostart")).toLocal8Bit().constData(),
                  race.toLocal8Bit().constData()),
        0);
    QSettings(settingsFile(), QSettings::IniFormat).setValue(QLatin1String(BookmarkFolderProvider::kKey), race);

    auto controller = started();
    EXPECT_EQ(controller->folder(), race);
    EXPECT_EQ(controller->folderNoteText(),
        QStringLiteral("This folder is not shared with the website. The folder cannot be a hidden folder or lie inside "
                       "one. Choose another folder."));
    const nlohmann::json health = get(*controller, "/health");
    EXPECT_EQ(health["configured"], false);
    EXPECT_EQ(health["dataDir"], "");
    int status = 0;
    get(*controller, "/files", &status);
    EXPECT_EQ(status, 503);

    // Choosing a folder the rule allows puts it right.
    choose(*controller, home() + QStringLiteral("/Music"));
    EXPECT_EQ(controller->folderNoteText(), QString());
    EXPECT_EQ(get(*controller, "/health")["configured"], true);
}
