/*
 * Checks how a token, a data folder and a pairing deadline are parsed, kept and handed out, on
 * disk and in memory. The disk cases work in a fresh TempDir: they plant a file or an odd entry at
 * a store name, go through the load, save or take calls, then look at the folder itself for
 * content, mode and leftovers. endsWithoutBlocking runs a read or claim on a second thread, so a
 * blocked pipe fails a test instead of hanging it. The racing tests share atomics with their
 * threads and read the totals after joining.
 */
#include "CompanionStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::TempDir;

TEST(JSNumber, ReadsTheLeadingIntegerLikeParseInt)
{
    // The number ends at the first character that cannot continue it: "1e3" gives 1 and "0x1A"
    // gives 0. No digit after the optional sign gives nothing, not zero. Leading spaces are
    // skipped but a leading newline is not. The 64-bit limits parse exactly, while one past the
    // top gives nothing instead of clamping.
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
    // Blanks at the ends do not belong to the value, so a file of blanks counts as unset, just
    // like an empty one. The bytes ff fe are not valid UTF-8 and give nothing instead of a damaged
    // string.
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
    // The trailing newline ends the number, as a letter or a fraction does. Text without a leading
    // number is no deadline at all, while a negative one is kept as it stands.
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
    // Neither home nor .murvane exists yet, so the first save has to create both levels.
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
    // Opening the existing file for writing would keep its 0644 bits, since a creation mode
    // applies to new files alone; the save has to end at 0600 either way.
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
    // lstat looks at the name itself; stat would follow a surviving link and report a regular
    // file.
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
    // Two tokens of equal length without a shared character: a mix of both or a shortened one
    // matches neither.
    const std::string a(64, 'a'), b(64, 'b');
    store.saveToken(a);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        // The reader has a store object of its own, so the two sides meet through the file and not
        // through state inside one object.
        FileCompanionStore other(dir.path());
        while (!done) {
            const auto token = other.loadToken();
            // A missing token counts as bad too. The first save comes before the reader starts, so
            // there may be no gap between the old file going and the new one standing in its
            // place.
            if (!token || (*token != a && *token != b)) ++bad;
        }
    });
    for (int i = 0; i < 300; ++i) store.saveToken(i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

namespace {

// What can stand at a store file's name instead of a regular file. Each maker answers the file type
// (S_IFMT bits) of what it made.
struct OddEntry {
    const char *name;
    std::function<mode_t(const std::string &path, const std::string &scratch)> make;
};

// Each of these upsets a plain open and read in its own way: a pipe blocks until a writer comes, a
// link leads elsewhere, a folder opens but cannot be read, and a socket cannot be opened.
const OddEntry kOddEntries[] = {
    {"named pipe", [](const std::string &path, const std::string &) { return ::mkfifo(path.c_str(), 0600) == 0 ? S_IFIFO : 0; }},
    {"link to a file holding a value",
     [](const std::string &path, const std::string &scratch) {
         // The target holds text that would load under each of the three store names, so a store
         // that followed the link would answer with it instead of with nothing.
         testsupport::writeFile(scratch + "/elsewhere", "1735689600000");
         return ::symlink((scratch + "/elsewhere").c_str(), path.c_str()) == 0 ? S_IFLNK : 0;
     }},
    {"folder", [](const std::string &path, const std::string &) { return ::mkdir(path.c_str(), 0700) == 0 ? S_IFDIR : 0; }},
    {"socket",
     [](const std::string &path, const std::string &) -> mode_t {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a short fixed array. A path that would fill it leaves no room for the
         // closing zero, so the maker answers 0 and the test reports it.
         if (path.size() >= sizeof address.sun_path) return 0;
         std::copy(path.begin(), path.end(), address.sun_path);
         // Binding creates the entry in the folder, and closing the descriptor does not remove it,
         // so the socket stays behind at `path`.
         const bool made = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
         ::close(fd);
         return made ? S_IFSOCK : 0;
     }},
};

// The names in `dir` that start with `prefix`.
std::vector<std::string> namesStartingWith(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> names;
    if (DIR *listing = ::opendir(dir.c_str())) {
        while (const dirent *entry = ::readdir(listing))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.push_back(entry->d_name);
        ::closedir(listing);
    }
    return names;
}

// Runs `work` on its own thread and answers whether it ended within a bound. A read that blocks on a
// named pipe in `dir` is released afterwards by opening every pipe there for writing, so the thread
// always ends.
bool endsWithoutBlocking(const std::function<void()> &work, const std::string &dir)
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        work();
        done = true;
    });
    // The answer is fixed here, before the release loop, so a read that ends thanks to that loop
    // still counts as blocked.
    const bool ended = testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(10));
    while (!done) {
        // Listed afresh on each round, since the store may have renamed the pipe by now.
        for (const std::string &name : namesStartingWith(dir, "")) {
            // With O_NONBLOCK this open fails at once when no reader waits at the pipe. When one
            // does, it succeeds, and the close that follows gives that reader end of file.
            const int writer = ::open((dir + "/" + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    runner.join();
    return ended;
}

mode_t typeOf(const std::string &path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

} // namespace

TEST(FileCompanionStore, AnythingButARegularFileReadsAsMissingIsSetAsideAndMadeAnew)
{
    const struct {
        const char *file;
        std::function<bool(FileCompanionStore &)> loadsNothing;
        std::function<void(FileCompanionStore &)> save;
        std::function<bool(FileCompanionStore &)> loadsSaved;
        unsigned mode;
    } files[] = {
        {"token", [](FileCompanionStore &s) { return !s.loadToken(); }, [](FileCompanionStore &s) { s.saveToken("fresh"); },
         [](FileCompanionStore &s) { return s.loadToken() == "fresh"; }, 0600},
        {"data-dir", [](FileCompanionStore &s) { return !s.loadDataDir(); },
         [](FileCompanionStore &s) { s.saveDataDir("/music"); }, [](FileCompanionStore &s) { return s.loadDataDir() == "/music"; },
         0644},
        {"pair-window-until", [](FileCompanionStore &s) { return !s.loadPairWindowUntil(); },
         [](FileCompanionStore &s) { s.savePairWindowUntil(42); },
         [](FileCompanionStore &s) { return s.loadPairWindowUntil() == 42; }, 0644},
    };
    for (const auto &odd : kOddEntries) {
        for (const auto &f : files) {
            SCOPED_TRACE(std::string(odd.name) + " at " + f.file);
            TempDir scratch;
            const std::string folder = scratch / "store";
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            const std::string path = folder + "/" + f.file;
            const mode_t kind = odd.make(path, scratch.path());
            ASSERT_NE(kind, 0u);
            FileCompanionStore store(folder);

            bool nothing = false;
            EXPECT_TRUE(endsWithoutBlocking([&] { nothing = f.loadsNothing(store); }, folder)) << "the read blocked";
            EXPECT_TRUE(nothing) << "read as missing";
            const auto aside = namesStartingWith(folder, std::string(f.file) + ".unreadable-");
            ASSERT_EQ(aside.size(), 1u) << "set aside under a name of its own";
            EXPECT_EQ(typeOf(folder + "/" + aside.front()), kind);
            EXPECT_FALSE(testsupport::exists(path));

            f.save(store);
            EXPECT_EQ(typeOf(path), static_cast<mode_t>(S_IFREG)) << "made anew as a regular file";
            EXPECT_EQ(testsupport::modeOf(path), f.mode);
            EXPECT_TRUE(f.loadsSaved(store));
            if (kind == S_IFLNK) {
                EXPECT_EQ(testsupport::readFile(scratch / "elsewhere"), "1735689600000") << "a link's target is untouched";
            }
        }
    }
}

TEST(FileCompanionStore, SavingOverAFolderSetsItAsideFirst)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "data-dir").c_str(), 0700), 0);
    FileCompanionStore store(dir.path());
    // No load comes first, so the save alone has to move the folder away; a file cannot be renamed
    // onto a folder.
    store.saveDataDir("/music");
    EXPECT_EQ(store.loadDataDir(), "/music");
    EXPECT_EQ(namesStartingWith(dir.path(), "data-dir.unreadable-").size(), 1u);
}

TEST(FileCompanionStore, ANamedPipeAsThePairingWindowIsAClosedWindow)
{
    TempDir dir;
    const std::string path = dir / "pair-window-until";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    FileCompanionStore store(dir.path());
    bool taken = true;
    // Claimed by a rename, the pipe is met under its claimed name.
    EXPECT_TRUE(endsWithoutBlocking([&] { taken = store.takePairWindow(0); }, dir.path())) << "the claim blocked";
    EXPECT_FALSE(taken);
    EXPECT_EQ(namesStartingWith(dir.path(), "pair-window-until.unreadable-").size(), 1u);
    EXPECT_TRUE(namesStartingWith(dir.path(), ".pair-window-until.claim-").empty());
    // The set-aside pipe does not stand in the way of a new window: 10 lies before 5000, so this
    // one is handed out.
    store.savePairWindowUntil(5000);
    EXPECT_TRUE(store.takePairWindow(10));
}

TEST(CompanionStores, TakePairWindowHandsOutOneWindowOnce)
{
    TempDir dir;
    std::vector<std::unique_ptr<CompanionStore>> stores;
    stores.push_back(std::make_unique<FileCompanionStore>(dir.path()));
    stores.push_back(std::make_unique<InMemoryCompanionStore>(std::nullopt, std::nullopt));
    for (auto &store : stores) {
        // The deadline is exclusive: at 1000 a window until 1000 is already over. The refused
        // claim still removes it, so the next load finds nothing.
        store->savePairWindowUntil(1000);
        EXPECT_FALSE(store->takePairWindow(1000)) << "a deadline equal to now is closed";
        EXPECT_EQ(store->loadPairWindowUntil(), std::nullopt);
        EXPECT_FALSE(store->takePairWindow(0)) << "no window";

        store->savePairWindowUntil(5000);
        std::atomic<int> winners{0};
        std::vector<std::thread> racers;
        // The sixteen threads ask with a time inside the window, so lateness cannot explain a
        // refusal. For a single winner, checking the deadline and taking it away have to act as
        // one step.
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
    // The lengths differ as well as the letters, so a read that caught a new size with old bytes
    // would match neither.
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
    // The last nine characters are the slash, the dot and the name, so this also shows that the
    // name is a path piece of its own.
    EXPECT_EQ(folder.substr(folder.size() - 9), "/.murvane");
}
