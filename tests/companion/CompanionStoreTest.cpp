#include "CompanionStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::TempDir;

TEST(JSNumber, ReadsTheLeadingIntegerLikeParseInt)
{
    const struct {
        const char *text;
        std::optional<int64_t> expected;
    } cases[] = {
        {" 42 ", 42},
        {"+7", 7},
        {"--5", std::nullopt},
        {"1e3", 1},
        {"0x1A", 0},
        {"\n5", std::nullopt},
        {"-0", 0},
        {"-42", -42},
        {"12abc", 12},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"1735689600000.75", 1735689600000},
        {"\xEF\xBC\x91", std::nullopt},          // full-width digit one
        {"4\xEF\xBC\x92", 4},                    // full-width digit stops the walk
        {"\xE2\x80\x83" "8", 8},                 // an em space is trimmed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JSNumber::parseInt(c.text), c.expected);
    }
}

TEST(FileCompanionStore, ReadsTrimmedTextAndRefusesEmptyOrInvalidFiles)
{
    TempDir dir;
    FileCompanionStore store(dir.path());
    const struct {
        const char *content;
        std::optional<std::string> expected;
    } cases[] = {
        {"  abc\n", "abc"},
        {"", std::nullopt},
        {" \t\r\n ", std::nullopt},
        {"\xff\xfe", std::nullopt},
        {"tok", "tok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        testsupport::writeFile(dir / "token", c.content);
        testsupport::writeFile(dir / "data-dir", c.content);
        EXPECT_EQ(store.loadToken(), c.expected);
        EXPECT_EQ(store.loadDataDir(), c.expected);
    }
    ::unlink((dir / "token").c_str());
    EXPECT_EQ(store.loadToken(), std::nullopt);
}

TEST(FileCompanionStore, ReadsThePairingDeadlineLeniently)
{
    TempDir dir;
    FileCompanionStore store(dir.path());
    const struct {
        const char *content;
        std::optional<int64_t> expected;
    } cases[] = {
        {"1735689600000\n", 1735689600000},
        {"1735689600000.75", 1735689600000},
        {"12abc", 12},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-42", -42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        testsupport::writeFile(dir / "pair-window-until", c.content);
        EXPECT_EQ(store.loadPairWindowUntil(), c.expected);
    }
}

TEST(FileCompanionStore, WritesExactTextWithTheirModesAndAPrivateFolder)
{
    TempDir dir;
    const std::string folder = dir / "home/.murvane";
    FileCompanionStore store(folder);
    store.saveToken("secret");
    EXPECT_EQ(testsupport::modeOf(folder), 0700u);
    EXPECT_EQ(testsupport::modeOf(dir / "home"), 0700u);
    EXPECT_EQ(testsupport::readFile(folder + "/token"), "secret");
    EXPECT_EQ(testsupport::modeOf(folder + "/token"), 0600u);

    store.saveDataDir("/music");
    store.savePairWindowUntil(-5);
    EXPECT_EQ(testsupport::readFile(folder + "/data-dir"), "/music");
    EXPECT_EQ(testsupport::modeOf(folder + "/data-dir"), 0644u);
    EXPECT_EQ(testsupport::readFile(folder + "/pair-window-until"), "-5");
    EXPECT_EQ(testsupport::modeOf(folder + "/pair-window-until"), 0644u);

    // An older token file with wider permissions ends narrow.
    testsupport::writeFile(folder + "/token", "old");
    ::chmod((folder + "/token").c_str(), 0644);
    store.saveToken("new");
    EXPECT_EQ(testsupport::modeOf(folder + "/token"), 0600u);
    EXPECT_EQ(store.loadToken(), "new");

    store.savePairWindowUntil(std::nullopt);
    EXPECT_FALSE(testsupport::exists(folder + "/pair-window-until"));
    store.savePairWindowUntil(std::nullopt); // nothing there: nothing happens
    EXPECT_FALSE(testsupport::exists(folder + "/pair-window-until"));
}

TEST(FileCompanionStore, NeverWritesThroughAPlantedLink)
{
    TempDir dir;
    const std::string folder = dir / "store";
    ::mkdir(folder.c_str(), 0700);
    const std::string victim = dir / "victim";
    testsupport::writeFile(victim, "untouched");
    ASSERT_EQ(::symlink(victim.c_str(), (folder + "/token").c_str()), 0);

    FileCompanionStore store(folder);
    store.saveToken("secret");
    EXPECT_EQ(testsupport::readFile(victim), "untouched");
    EXPECT_EQ(testsupport::readFile(folder + "/token"), "secret");
    struct stat info{};
    ASSERT_EQ(::lstat((folder + "/token").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // A link in place of the folder itself is not written through either.
    const std::string elsewhere = dir / "elsewhere";
    ::mkdir(elsewhere.c_str(), 0700);
    const std::string linkedFolder = dir / "linked";
    ASSERT_EQ(::symlink(elsewhere.c_str(), linkedFolder.c_str()), 0);
    FileCompanionStore linked(linkedFolder);
    linked.saveToken("secret");
    EXPECT_FALSE(testsupport::exists(elsewhere + "/token"));
}

TEST(FileCompanionStore, ConcurrentReadersNeverSeeAHalfWrittenToken)
{
    TempDir dir;
    FileCompanionStore store(dir.path());
    const std::string a(64, 'a'), b(64, 'b');
    store.saveToken(a);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        FileCompanionStore other(dir.path());
        while (!done) {
            const auto token = other.loadToken();
            if (!token || (*token != a && *token != b)) ++bad;
        }
    });
    for (int i = 0; i < 300; ++i) store.saveToken(i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

TEST(CompanionStores, TakePairWindowHandsOutOneWindowOnce)
{
    TempDir dir;
    std::vector<std::unique_ptr<CompanionStore>> stores;
    stores.push_back(std::make_unique<FileCompanionStore>(dir.path()));
    stores.push_back(std::make_unique<InMemoryCompanionStore>(std::nullopt, std::nullopt));
    for (auto &store : stores) {
        store->savePairWindowUntil(1000);
        EXPECT_FALSE(store->takePairWindow(1000)) << "a deadline equal to now is closed";
        EXPECT_EQ(store->loadPairWindowUntil(), std::nullopt);
        EXPECT_FALSE(store->takePairWindow(0)) << "no window";

        store->savePairWindowUntil(5000);
        std::atomic<int> winners{0};
        std::vector<std::thread> racers;
        for (int i = 0; i < 16; ++i)
            racers.emplace_back([&] {
                if (store->takePairWindow(10)) ++winners;
            });
        for (auto &t : racers) t.join();
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(store->loadPairWindowUntil(), std::nullopt);
    }
}

TEST(InMemoryCompanionStore, KeepsItsValues)
{
    InMemoryCompanionStore store("t", std::nullopt);
    EXPECT_EQ(store.loadToken(), "t");
    EXPECT_EQ(store.loadDataDir(), std::nullopt);
    EXPECT_EQ(store.loadPairWindowUntil(), std::nullopt);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    const std::string a(100, 'x'), b(200, 'y');
    std::thread reader([&] {
        while (!done) {
            const auto v = store.loadDataDir();
            if (v && *v != a && *v != b) ++bad;
        }
    });
    for (int i = 0; i < 2000; ++i) store.saveDataDir(i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

TEST(FileCompanionStore, DefaultFolderIsHiddenInHome)
{
    EXPECT_EQ(FileCompanionStore(std::nullopt).directory(), FileCompanionStore::defaultDirectory());
    const std::string folder = FileCompanionStore::defaultDirectory();
    EXPECT_EQ(folder.substr(folder.size() - 9), "/.murvane");
}
