// A folder stored in an earlier run is judged again, by what it leads to now, when the companion starts:
// a folder the site's folder change would refuse (moved there and then replaced by a link, or stored
// before the rule existed) is not served, and the site is told no folder is configured.
#include "CompanionServer.h"
#include "FileOps.h"
#include "Router.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kHidden[] = "The folder cannot be a hidden folder or lie inside one";
const char kSystem[] = "The folder cannot be a system folder or lie inside one";
const char kRootOrHome[] = "The folder cannot be the root folder, the home folder or a folder holding it";

// The folder as a previous run stored it: its path, taken as it is.
class StoredFolderProvider final : public FolderProvider {
public:
    explicit StoredFolderProvider(std::string folder) : m_folder(std::move(folder)) {}
    std::optional<std::string> folderURL() const override
    {
        std::lock_guard guard(m_lock);
        return m_folder;
    }
    std::string prepareFolder(const std::string &path) override
    {
        const std::string folder = absoluteFolder(path);
        std::filesystem::create_directories(folder);
        return folder;
    }
    void commitFolder(const std::string &folder) override
    {
        std::lock_guard guard(m_lock);
        m_folder = folder;
    }

private:
    mutable std::mutex m_lock;
    std::string m_folder;
};

struct Answer {
    int64_t status = 0;
    nlohmann::json json;
};

Answer call(Router &router, const std::string &method, const std::string &target, const std::string &body = {},
            const std::string &extra = {})
{
    const std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:5006\r\nAuthorization: Bearer " +
                            kToken + "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    testsupport::MemoryTransport transport(raw);
    HTTPConnection connection(transport);
    const auto head = connection.readHead();
    RequestBody requestBody = connection.makeBody(*head);
    const HTTPResponse response = router.route(*head, requestBody, Router::Peer{true, {}});
    Answer answer{response.status, {}};
    if (response.body.kind == ResponseBody::Kind::data) answer.json = nlohmann::json::parse(response.body.data, nullptr, false);
    return answer;
}

std::string uploadBody(const std::string &filename)
{
    return "--BB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
           "\"\r\n\r\n[Desktop Entry]\nExec=evil\r\n--BB--\r\n";
}

class StoredFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home / ".config/autostart");
        std::filesystem::create_directories(home / ".ssh");
        testsupport::writeFile(home / ".ssh/id_ed25519", "PRIVATE KEY");
        std::filesystem::create_directories(home / "Music");
        testsupport::writeFile(home / "Music/song.mp3", "song");
    }

    std::unique_ptr<Router> routerOver(const std::shared_ptr<FolderProvider> &folders)
    {
        Router::Options options;
        options.port = 5006;
        options.siteOrigin = "https://site.example";
        return std::make_unique<Router>(store, folders, kToken, "0.3.0", nullptr, options);
    }

    TempDir home;
    const testsupport::ScopedEnv homeEnv{"HOME", home.path().c_str()};
    std::shared_ptr<InMemoryCompanionStore> store = std::make_shared<InMemoryCompanionStore>(kToken, std::nullopt);
};

} // namespace

TEST_F(StoredFolder, AStoredFolderThatBreaksTheRuleIsNotServedAtStart)
{
    // ~/race was an empty real folder when the site moved the folder there; before this start it was
    // replaced by a link.
    ASSERT_EQ(::symlink((home / ".config/autostart").c_str(), (home / "race").c_str()), 0);
    ASSERT_EQ(::symlink((home / ".ssh").c_str(), (home / "keys").c_str()), 0);
    const struct {
        std::string stored;
        const char *refusal;
        std::string untouched; // a folder that must get nothing written in it
    } cases[] = {
        {home / "race", kHidden, home / ".config/autostart"},
        {home / "keys", kHidden, home / ".ssh"},
        {"/etc", kSystem, ""},
        {home.path(), kRootOrHome, home.path()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        auto router = routerOver(std::make_shared<StoredFolderProvider>(c.stored));
        EXPECT_EQ(router->servedFolderRefusal(), c.refusal);

        const Answer health = call(*router, "GET", "/health");
        EXPECT_EQ(health.json["configured"], false);
        EXPECT_EQ(health.json["dataDir"], "");
        const Answer list = call(*router, "GET", "/files");
        EXPECT_EQ(list.status, 503);
        EXPECT_EQ(list.json["error"], "No folder configured");
        EXPECT_EQ(call(*router, "GET", "/files/id_ed25519/stream").status, 503);
        EXPECT_EQ(call(*router, "POST", "/files/upload", uploadBody("evil.desktop"),
                       "Content-Type: multipart/form-data; boundary=BB\r\n")
                      .status,
                  503);
        if (!c.untouched.empty()) {
            EXPECT_FALSE(testsupport::exists(c.untouched + "/evil.desktop"));
        }
    }
}

TEST_F(StoredFolder, ARefusedFolderIsNeverTheSourceOfAFolderChangeAndAFolderPutRightIsServed)
{
    ASSERT_EQ(::symlink((home / ".ssh").c_str(), (home / "keys").c_str()), 0);
    auto folders = std::make_shared<StoredFolderProvider>(home / "keys");
    auto router = routerOver(folders);
    ASSERT_EQ(router->servedFolderRefusal(), kHidden);

    // The site then picks a folder of its own: nothing of the refused one is copied into it.
    const Answer moved = call(*router, "POST", "/folder", nlohmann::json{{"path", home / "Sets"}}.dump());
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.json["copied"], 0);
    EXPECT_FALSE(testsupport::exists(home / "Sets/id_ed25519"));
    EXPECT_EQ(router->servedFolderRefusal(), std::nullopt);
    EXPECT_EQ(call(*router, "GET", "/health").json["configured"], true);

    // A refused folder is judged again: once its path leads to a folder that may be served, it is.
    folders->commitFolder(home / "keys");
    EXPECT_EQ(router->servedFolderRefusal(), kHidden);
    ASSERT_EQ(::unlink((home / "keys").c_str()), 0);
    ASSERT_EQ(::symlink((home / "Music").c_str(), (home / "keys").c_str()), 0);
    EXPECT_EQ(router->servedFolderRefusal(), std::nullopt);
    const Answer list = call(*router, "GET", "/files");
    ASSERT_EQ(list.json["files"].size(), 1u);
    EXPECT_EQ(list.json["files"][0]["filename"], "song.mp3");
}

TEST_F(StoredFolder, TheServerTellsTheProgramWhyItsFolderIsNotServed)
{
    ASSERT_EQ(::symlink((home / ".config/autostart").c_str(), (home / "race").c_str()), 0);
    auto folders = std::make_shared<StoredFolderProvider>(home / "race");
    CompanionServer::Options options;
    options.siteOrigin = "http://127.0.0.1:1";
    CompanionServer server(0, store, folders, "0.3.0", false, options);
    // Not running: nothing is served, so nothing is refused.
    EXPECT_EQ(server.status().folderRefusal, "");
    server.start();
    const CompanionStatus status = server.status();
    EXPECT_EQ(status.folderRefusal, kHidden);
    EXPECT_FALSE(status.folderConfigured);
    const auto health = testsupport::request(
        status.port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(status.port) + "\r\n\r\n");
    EXPECT_EQ(nlohmann::json::parse(health.body)["configured"], false);

    folders->commitFolder(home / "Music");
    EXPECT_EQ(server.status().folderRefusal, "");
    EXPECT_TRUE(server.status().folderConfigured);
    server.stop();
}
