// The served folder's entries renamed and replaced by links while requests run, and the folder itself
// replaced by a link after the router took it: no request may read, stamp, delete or write anything
// outside the folder. The races run for a fixed number of requests, never for a time.
#include "CompanionStore.h"
#include "FileOps.h"
#include "FolderProvider.h"
#include "Router.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::MemoryTransport;
using testsupport::TempDir;

namespace {

const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// An outside file whose time no longer equals this was stamped by a request, or is gone, since
// mtimeSeconds gives -1 for a missing file.
const int64_t kOutsideMtime = 1000000000; // seconds; the outside files keep this time
// Both contents are six bytes long, so a length cannot tell the two files apart: a test has to
// compare the bytes it was served.
const char kSecret[] = "SECRET";
const char kInside[] = "INSIDE";

struct Answer {
    int64_t status = 0;
    std::string body;
};

// Routes one raw request and reads back whatever it was given. An HTTPError becomes its status
// with an empty body; any other exception leaves this function and fails the test. The raw text
// must hold a complete head, because the parsed head is dereferenced unchecked.
Answer call(Router &router, const std::string &raw)
{
    MemoryTransport transport(raw);
    HTTPConnection connection(transport);
    const auto head = connection.readHead();
    RequestBody body = connection.makeBody(*head);
    Answer answer;
    try {
        HTTPResponse response = router.route(*head, body, Router::Peer{true, {}});
        answer.status = response.status;
        if (response.body.kind == ResponseBody::Kind::data) {
            answer.body = response.body.data;
        } else if (response.body.kind == ResponseBody::Kind::file) {
            answer.body.resize(response.body.length);
            // Reads through the descriptor the router opened, not by path, so a swap after the
            // open cannot change which file is judged. A failed read gives an empty body.
            const ssize_t got = ::pread(response.body.handle.fd(), answer.body.data(), answer.body.size(),
                                        static_cast<off_t>(response.body.offset));
            answer.body.resize(got < 0 ? 0 : static_cast<size_t>(got));
        }
    } catch (const HTTPError &error) {
        answer.status = error.status;
    }
    return answer;
}

// Content-Length is counted from the body, so a request without one says 0. Each line in `extra`
// must bring its own line end, or it would run into Content-Length.
std::string request(const std::string &method, const std::string &target, const std::string &body = {},
                    const std::string &extra = {})
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:5006\r\nAuthorization: Bearer " + kToken + "\r\n" +
           extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string upload(const std::string &folder, const std::string &filename)
{
    const std::string body = "--BB\r\nContent-Disposition: form-data; name=\"folder\"\r\n\r\n" + folder +
                             "\r\n--BB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                             "\"\r\n\r\nUPLOADED\r\n--BB--\r\n";
    return request("POST", "/files/upload", body, "Content-Type: multipart/form-data; boundary=BB\r\n");
}

// Uses lstat, so a link reports its own time and not its target's.
int64_t mtimeSeconds(const std::string &path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    return info.st_mtim.tv_sec;
}

void stampOutside(const std::string &path)
{
    const timespec times[2] = {{kOutsideMtime, 0}, {kOutsideMtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// What reached outside the folder: names there that a request put there, a changed time, a deleted file.
std::vector<std::string> escapes(const std::string &outside)
{
    // Looks only at the names directly in the outside folder and at its two known files. An empty
    // result means nothing escaped, and the tests compare against exactly that.
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(outside)) {
        const std::string name = entry.path().filename().string();
        if (name != "song.mp3" && name != "victim") found.push_back("written outside: " + name);
    }
    if (!testsupport::exists(outside + "/victim")) found.push_back("deleted outside: victim");
    if (mtimeSeconds(outside + "/song.mp3") != kOutsideMtime) found.push_back("stamped outside: song.mp3");
    return found;
}

// Runs every test once for each way of resolving paths. The music folder and the outside folder
// are siblings in one temporary parent, so entries can be renamed between names without crossing a
// file system.
class FolderRace : public ::testing::TestWithParam<FileOps::Resolver> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FileOps::resolverAvailable(GetParam()))
            << "this kernel cannot resolve beneath a folder (openat2, Linux 5.6 and later, not forbidden by a system-call filter)";
        // Chosen before the provider and the router exist, so that nothing they do runs under
        // another resolver.
        FileOps::useResolver(GetParam());
        music = parent / "music";
        outside = parent / "outside";
        ::mkdir(music.c_str(), 0755);
        ::mkdir(outside.c_str(), 0755);
        ::mkdir((music + "/sub").c_str(), 0755);
        testsupport::writeFile(music + "/sub/song.mp3", kInside);
        testsupport::writeFile(outside + "/song.mp3", kSecret);
        // "victim" exists only outside. A delete of that name therefore has nothing to remove
        // inside, and its disappearance proves that a link was followed.
        testsupport::writeFile(outside + "/victim", "v");
        // Must come after the write, which sets the time to now.
        stampOutside(outside + "/song.mp3");
        store = std::make_shared<InMemoryCompanionStore>(kToken, std::nullopt);
        folders = std::make_shared<PathFolderProvider>(music, store);
        Router::Options options;
        options.port = 5006;
        options.siteOrigin = "https://site.example";
        router = std::make_unique<Router>(store, folders, kToken, "0.3.0", nullptr, options);
    }
    // The choice of resolver outlives the fixture, so it is put back for the tests that run later
    // in the same process.
    void TearDown() override { FileOps::useResolver(FileOps::defaultResolver()); }

    TempDir parent;
    std::string music, outside;
    std::shared_ptr<InMemoryCompanionStore> store;
    std::shared_ptr<PathFolderProvider> folders;
    std::unique_ptr<Router> router;
};

} // namespace

TEST_P(FolderRace, EntriesSwappedForLinksNeverLeadOutside)
{
    // The folder "sub" and a link to the outside folder, whose files share its names, trade places
    // in one step, again and again: "sub" is never missing, so no request makes it anew.
    ASSERT_EQ(::symlink(outside.c_str(), (music + "/link").c_str()), 0);
    // Counted by the racing thread and read by the test, hence atomic.
    std::atomic<long> swaps{0};
    std::jthread racer([&](std::stop_token stop) {
        const std::string sub = music + "/sub", link = music + "/link";
        while (!stop.stop_requested()) {
            // The exchange needs both names to exist and swaps them in one step: after an odd
            // number of swaps "sub" is the link to the outside folder and "link" is the real
            // folder.
            if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
        // Left as it began: "sub" the folder.
        struct stat info{};
        if (::lstat(sub.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });

    const int kRounds = 3000;
    int served = 0, refused = 0, secretsRead = 0;
    std::vector<std::string> found;
    // Stops at the first round that let something out, so the failure shows that round's findings
    // and not thousands of repeats.
    for (int i = 0; i < kRounds && found.empty(); ++i) {
        const Answer read = call(*router, request("GET", "/files/sub/song.mp3/stream"));
        if (read.status == 200 || read.status == 206) {
            ++served;
            if (read.body == kSecret) ++secretsRead;
        } else {
            ++refused;
        }
        // The new time differs from kOutsideMtime, so a stamp that reached the outside song shows
        // up in escapes.
        call(*router, request("POST", "/files/sub/song.mp3/mtime", R"({"mtime":"2020-01-01T00:00:00Z"})"));
        call(*router, request("DELETE", "/files/sub/victim"));
        call(*router, upload("sub", "up-" + std::to_string(i) + ".mp3"));
        // Each round uses fresh names: in round 7 the file is mv-7.mp3 and the body is
        // {"to":"sub/mv-7.mp3"}. An earlier move can then never be the reason a later one is
        // refused.
        const std::string moved = "mv-" + std::to_string(i) + ".mp3";
        testsupport::writeFile(music + "/" + moved, "MOVED");
        call(*router, request("POST", "/files/" + moved + "/move", R"({"to":"sub/)" + moved + R"("})"));
        if (secretsRead > 0) found.push_back("read outside: song.mp3");
        for (const std::string &escape : escapes(outside)) found.push_back(escape);
    }
    racer.request_stop();
    // Joined before the checks, so the swap count is final and "sub" is the real folder again.
    racer.join();

    EXPECT_EQ(found, std::vector<std::string>{});
    // A run cut short by a finding may have too few swaps or answers, so these counts are checked
    // only after all rounds.
    if (found.empty()) {
        // The race was real: the folder changed under the requests, which both reached it and missed it.
        EXPECT_GT(swaps.load(), 100);
        EXPECT_GT(served, 0);
        EXPECT_GT(refused, 0);
    }
}

TEST_P(FolderRace, AFolderReplacedByALinkAfterStartIsNotFollowed)
{
    testsupport::writeFile(music + "/song.mp3", kInside);
    // This request comes before the rename, so the replacement happens under a router that has
    // already served the folder.
    ASSERT_EQ(call(*router, request("GET", "/files")).status, 200); // the folder is in use

    const std::string moved = parent / "music.moved";
    ASSERT_EQ(::rename(music.c_str(), moved.c_str()), 0);
    // The old path now leads to the outside folder, which has a song.mp3 of its own: a router that
    // opened the path again would serve SECRET.
    ASSERT_EQ(::symlink(outside.c_str(), music.c_str()), 0);

    const Answer list = call(*router, request("GET", "/files"));
    EXPECT_EQ(list.body.find("victim"), std::string::npos) << list.body;
    const Answer read = call(*router, request("GET", "/files/song.mp3/stream"));
    EXPECT_NE(read.body, kSecret);
    EXPECT_EQ(read.body, kInside) << "the folder the router took is still the one it serves";
    call(*router, request("POST", "/files/song.mp3/mtime", R"({"mtime":"2020-01-01T00:00:00Z"})"));
    call(*router, request("DELETE", "/files/victim"));
    call(*router, upload("", "up.mp3"));
    EXPECT_EQ(escapes(outside), std::vector<std::string>{});
    // The upload landed in the renamed folder, which shows that writes as well as reads stay with
    // the folder the router took.
    EXPECT_TRUE(testsupport::exists(moved + "/up.mp3"));
}

INSTANTIATE_TEST_SUITE_P(Resolvers, FolderRace,
                         ::testing::Values(FileOps::Resolver::kernel, FileOps::Resolver::walk),
                         [](const auto &info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names.
                             return std::string(info.param == FileOps::Resolver::kernel ? "Openat2" : "DescriptorWalk");
                         });
