/*
 * Feeds raw HTTP requests to the router from memory, without a socket, and checks both the answer
 * and what is left on disk. RouterFixture::call parses the bytes, routes them, adds the CORS
 * headers and flattens the result into an Answer. The store, folder provider, clock and
 * authorization counter belong to the fixture and outlive a router, so a test can change them and
 * call makeRouter for a new one. Folder changes are also tried with a replaced HOME, with a
 * provider that swaps the folder during the request, and in a child process with its own
 * namespaces.
 */
#include "ISODate.h"
#include "Router.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::MemoryTransport;
using testsupport::TempDir;

namespace {

// Sixty-four characters; the authorization test cuts it to 63 to get a token that is one short.
const char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kSite[] = "https://site.example";

// What one request led to. After an HTTPError only `status` and `thrown` are set, so `json` is
// null and must not be indexed. A file answer also leaves `json` null, and a data body that is not
// JSON leaves it discarded.
struct Answer {
    int64_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    nlohmann::json json;
    std::optional<std::string> thrown; // an HTTPError message the router let through
    std::optional<std::string> failed; // any other exception's message: the server answers it 500

    // Compares names exactly, case included, and returns the first match or null. The pointer
    // leads into this Answer, so on a temporary it may be used only within the same expression.
    const std::string *header(const std::string &name) const
    {
        for (const auto &[key, value] : headers)
            if (key == name) return &value;
        return nullptr;
    }
};

// A router over a fresh temporary music folder and an in-memory store. `music` is declared first
// and so destroyed last, after the router that serves it.
class RouterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_shared<InMemoryCompanionStore>(kToken, std::nullopt);
        folders = std::make_shared<PathFolderProvider>(music.path(), store);
        makeRouter();
    }

    // Takes `folders` and `store` as they are now. A test that replaces the provider must call
    // this again, because the old router keeps the old one.
    void makeRouter()
    {
        Router::Options options;
        options.port = 5006;
        options.siteOrigin = kSite;
        // The router reads its time from `now`, so pairing deadlines can be tested to the
        // millisecond without waiting.
        options.nowMs = [this] { return now.load(); };
        router = std::make_unique<Router>(store, folders, kToken, "0.3.0", [this] { ++authorized; }, options);
    }

    // Routes one raw request (the Host header is added unless the request names its own).
    Answer call(std::string raw, Router::Peer peer = {true, [] { return std::optional<uid_t>(::geteuid()); }})
    {
        // The Host line goes right after the request line: +2 steps over its line end. "GET
        // /health HTTP/1.1" with no headers thus gets Host as its only one. The search is
        // case-sensitive, so a test that names its own must write "Host:".
        const auto headEnd = raw.find("\r\n");
        if (raw.find("\r\nHost:") == std::string::npos)
            raw.insert(headEnd + 2, "Host: 127.0.0.1:5006\r\n");
        MemoryTransport transport(raw);
        HTTPConnection connection(transport);
        const auto head = connection.readHead();
        RequestBody body = connection.makeBody(*head);
        Answer answer;
        HTTPResponse response;
        try {
            response = router->route(*head, body, peer);
        } catch (const HTTPError &error) {
            // Returns before the CORS headers are added and without a body, so a test of such a
            // refusal looks at `thrown` and not at `json`.
            answer.thrown = error.message;
            answer.status = error.status;
            return answer;
        } catch (const std::exception &error) {
            // Answered as the server answers it, so that a case of a table fails by its name and status.
            answer.failed = error.what();
            response = Router::errorBody(500, "Internal server error");
        }
        // route does not add these headers, so they are put on here, on the 500 made above as
        // well.
        router->addCorsHeaders(&*head, response);
        answer.status = response.status;
        answer.headers = response.headers;
        if (response.body.kind == ResponseBody::Kind::data) {
            answer.body = response.body.data;
            // With exceptions turned off, a body that is not JSON, such as the empty one of a 204,
            // gives a discarded value instead of ending the test.
            answer.json = nlohmann::json::parse(answer.body, nullptr, false);
        } else if (response.body.kind == ResponseBody::Kind::file) {
            answer.body.resize(response.body.length);
            // Reads exactly the range the response names, by the router's own descriptor; a short
            // read fails the test, since it would mean that length and file disagree.
            EXPECT_EQ(::pread(response.body.handle.fd(), answer.body.data(), answer.body.size(),
                              static_cast<off_t>(response.body.offset)),
                      static_cast<ssize_t>(answer.body.size()));
        }
        return answer;
    }

    // An authorized request with a body. Despite its name it also carries multipart bodies;
    // `extra` then holds the Content-Type. Each extra header line must end with its own line
    // break.
    static std::string json(const std::string &method, const std::string &target, const std::string &body,
                            const std::string &extra = "")
    {
        return method + " " + target + " HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // An authorized request without a body, and so without a Content-Length.
    static std::string authed(const std::string &method, const std::string &target, const std::string &extra = "")
    {
        return method + " " + target + " HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n" + extra + "\r\n";
    }

    // Builds an upload with the plain fields first, in the order given, and the file as the last
    // part. The body always uses the boundary BB, so another `contentType` makes the header
    // disagree with it, which is how the bad multipart cases are made.
    std::string upload(const std::vector<std::pair<std::string, std::string>> &fields, const std::string &filename,
                       const std::string &content, const std::string &contentType = "multipart/form-data; boundary=BB")
    {
        std::string body;
        for (const auto &[name, value] : fields)
            body += "--BB\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        body += "--BB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
                "\"\r\nContent-Type: audio/mpeg\r\n\r\n" + content + "\r\n--BB--\r\n";
        return json("POST", "/files/upload", body, "Content-Type: " + contentType + "\r\n");
    }

    std::vector<std::string> hiddenLeftovers() const
    {
        std::vector<std::string> names;
        // Walks the folders below as well, but does not enter links to folders, which is the
        // iterator's default. A file that a test itself named with a leading dot would be counted
        // too.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(music.path()))
            if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().string());
        return names;
    }

    TempDir music;
    std::shared_ptr<InMemoryCompanionStore> store;
    std::shared_ptr<PathFolderProvider> folders;
    std::unique_ptr<Router> router;
    // Atomic because the pairing race has many threads read it through the router's clock.
    // Deadlines are set relative to it, so the starting value does not matter.
    std::atomic<int64_t> now{1'700'000'000'000};
    // Raised by the callback the router is given in makeRouter.
    std::atomic<int> authorized{0};
};

} // namespace

TEST_F(RouterFixture, RefusesForeignHostHeadersBeforeRouting)
{
    const struct {
        const char *host;
        int64_t status;
    } cases[] = {
        {"127.0.0.1:5006", 200}, {"localhost:5006", 200}, {"LOCALHOST:5006", 200}, {"evil.example:5006", 403},
        {"127.0.0.1", 403},      {"127.0.0.1:5007", 403}, {"127.0.0.1.nip.io:5006", 403},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        const Answer answer = call(std::string("GET /health HTTP/1.1\r\nHost: ") + c.host + "\r\n\r\n");
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(answer.json["error"], "Host not allowed");
        }
    }
    // An empty Host still counts as named, so call adds none. The next test shows OPTIONS answered
    // with 204 on an unknown path; the 403 here proves that the Host check comes first.
    const Answer noHost = call("OPTIONS /x HTTP/1.0\r\nHost:\r\n\r\n");
    EXPECT_EQ(noHost.status, 403);
}

// A preflight is answered without a token and for any path, since browsers send none with it.
TEST_F(RouterFixture, CorsNamesOnlyTheSiteOrigin)
{
    const Answer preflight = call("OPTIONS /nowhere HTTP/1.1\r\nOrigin: https://site.example\r\n\r\n");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_TRUE(preflight.body.empty());
    // Compared as a whole list, so an extra header, a missing one or another order fails as well.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Access-Control-Allow-Origin", "https://site.example"},
        {"Access-Control-Allow-Methods", "GET, POST, DELETE, HEAD, OPTIONS"},
        {"Access-Control-Allow-Headers", "Authorization, Content-Type, Range"},
        {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length"},
        {"Access-Control-Allow-Private-Network", "true"},
        {"Vary", "Origin"},
    };
    EXPECT_EQ(preflight.headers, expected);

    // One origin extends the allowed one and one differs only in its scheme, so neither a prefix
    // match nor a match on the host alone would pass.
    for (const char *origin : {"https://evil.example", "null", "https://site.example.evil", "http://site.example"}) {
        SCOPED_TRACE(origin);
        const Answer answer = call(std::string("GET /health HTTP/1.1\r\nOrigin: ") + origin + "\r\n\r\n");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), nullptr);
        // Vary is sent even when the origin is not allowed; without it a cache could hand this
        // answer to the site, whose browser would then find no permission in it.
        ASSERT_NE(answer.header("Vary"), nullptr);
    }
    EXPECT_EQ(call("GET /health HTTP/1.1\r\n\r\n").header("Access-Control-Allow-Origin"), nullptr);
}

// Health needs no token, but only for GET: a POST to the same path falls through to the
// authorization check and gets 401.
TEST_F(RouterFixture, HealthIsOpenAndReportsTheFolder)
{
    const Answer health = call("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json, (nlohmann::json{{"status", "ok"}, {"dataDir", music.path()}, {"configured", true}, {"version", "0.3.0"}}));
    EXPECT_EQ(*health.header("Content-Type"), "application/json");

    // A provider without a folder. The router made in SetUp would still use the old one, hence
    // makeRouter.
    folders = std::make_shared<PathFolderProvider>(std::nullopt, nullptr);
    makeRouter();
    const Answer empty = call("GET /health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(empty.json["dataDir"], "");
    EXPECT_EQ(empty.json["configured"], false);
    EXPECT_EQ(call("POST /health HTTP/1.1\r\n\r\n").status, 401);
    EXPECT_EQ(call(authed("GET", "/files/x")).status, 503) << "no folder comes before no route";
    EXPECT_EQ(call(authed("GET", "/files/x")).json["error"], "No folder configured");
}

// The header must match exactly, including the capital B of Bearer. A token in the query is
// accepted only for GET and HEAD on a stream; there it is enough even beside a wrong header, while
// on a listing or a POST it counts for nothing.
TEST_F(RouterFixture, AuthorizationNeedsTheExactBearerToken)
{
    testsupport::writeFile(music / "a.mp3", "abc");
    const struct {
        const char *name;
        std::string request;
        int64_t status;
    } cases[] = {
        {"bearer", authed("GET", "/files"), 200},
        {"lower-case scheme", std::string("GET /files HTTP/1.1\r\nAuthorization: bearer ") + kToken + "\r\n\r\n", 401},
        {"prefix of the token", std::string("GET /files HTTP/1.1\r\nAuthorization: Bearer ") + std::string(kToken).substr(0, 63) + "\r\n\r\n", 401},
        {"token plus one", std::string("GET /files HTTP/1.1\r\nAuthorization: Bearer ") + kToken + "0\r\n\r\n", 401},
        {"none", "GET /files HTTP/1.1\r\n\r\n", 401},
        {"query token on a listing", std::string("GET /files?token=") + kToken + " HTTP/1.1\r\n\r\n", 401},
        {"query token on a stream", std::string("GET /files/a.mp3/stream?token=") + kToken + " HTTP/1.1\r\nAuthorization: Bearer wrong\r\n\r\n", 200},
        {"query token on HEAD", std::string("HEAD /files/a.mp3/stream?token=") + kToken + " HTTP/1.1\r\n\r\n", 200},
        {"query token on POST", std::string("POST /files/a.mp3/stream?token=") + kToken + " HTTP/1.1\r\n\r\n", 401},
        {"wrong query token", "GET /files/a.mp3/stream?token=nope HTTP/1.1\r\n\r\n", 401},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = call(c.request);
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(answer.json["error"], "Unauthorized");
        }
    }
    EXPECT_GT(authorized.load(), 0);
    // With a valid token the same POST gets 404 instead of 401, so authorization is settled before
    // the route is looked up.
    EXPECT_EQ(call(authed("POST", "/files/a.mp3/stream")).status, 404);
}

TEST(RouterStatics, ConstantTimeEqualsAndWrapped)
{
    EXPECT_TRUE(Router::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(Router::constantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(Router::constantTimeEquals("", "a"));
    EXPECT_TRUE(Router::constantTimeEquals("", ""));
    // The left text is two bytes long, "a" and a zero byte. A comparison that stopped at the zero
    // would call the two equal.
    EXPECT_FALSE(Router::constantTimeEquals(std::string("a\0", 2), "a"));
    // wrapped returns what stands between "/files/" and the suffix, and an empty middle is no
    // match.
    EXPECT_EQ(Router::wrapped("/files//stream", "/stream"), std::nullopt);
    // The prefix and the suffix have seven characters each but the path has only thirteen: they
    // would share a slash, so there is no room for a name.
    EXPECT_EQ(Router::wrapped("/files/stream", "/stream"), std::nullopt);
    // The name comes back still percent-encoded. Decoding it here would turn %2F into a slash
    // before the path is judged.
    EXPECT_EQ(Router::wrapped("/files/a%2Fb.mp3/stream", "/stream"), "a%2Fb.mp3");
    EXPECT_EQ(Router::wrapped("/files/a\nb/stream", "/stream"), std::nullopt);
    EXPECT_EQ(Router::wrapped("/other/a/stream", "/stream"), std::nullopt);
}

TEST_F(RouterFixture, PairingHandsTheTokenOutOncePerWindowToTheSiteOnly)
{
    const std::string fromSite = "GET /pair HTTP/1.1\r\nOrigin: https://site.example\r\n\r\n";
    // The second member is a function that looks up the user at the other end of the connection;
    // it may find none, which is refused like a wrong user.
    const Router::Peer sameUser{true, [] { return std::optional<uid_t>(::geteuid()); }};
    const Router::Peer otherUser{true, [] { return std::optional<uid_t>(::geteuid() + 1); }};
    const Router::Peer unknownUser{true, [] { return std::optional<uid_t>(); }};
    // The right user but not on loopback, so only the loopback rule can be what refuses it.
    const Router::Peer remote{false, [] { return std::optional<uid_t>(::geteuid()); }};

    EXPECT_EQ(call(fromSite, sameUser).status, 404) << "no window";
    // Open for one minute of the fixture's clock, which stands still here, so the window cannot
    // run out during the test.
    store->savePairWindowUntil(now + 60000);
    // Each refusal says which rule was not met.
    const std::string otherOrigin = "Pairing only allowed from pages of https://site.example";
    const std::string otherUserText = "Pairing only allowed from programs of the user running Murvane";
    const struct {
        const char *name;
        std::string request;
        Router::Peer peer;
        std::string error;
    } refused[] = {
        {"not loopback", fromSite, remote, "Pairing only allowed from loopback"},
        {"other origin", "GET /pair HTTP/1.1\r\nOrigin: https://evil.example\r\n\r\n", sameUser, otherOrigin},
        {"no origin", "GET /pair HTTP/1.1\r\n\r\n", sameUser, otherOrigin},
        {"another user", fromSite, otherUser, otherUserText},
        {"owner unknown", fromSite, unknownUser, otherUserText},
    };
    // The window is open for all of these, so each refusal comes from the one rule its row breaks.
    // They must not use the window up, or any page or program could keep the site from pairing.
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const Answer answer = call(c.request, c.peer);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.json["error"], c.error);
        EXPECT_EQ(store->loadPairWindowUntil(), now + 60000) << "the window stays open";
    }
    const Answer paired = call(fromSite, sameUser);
    EXPECT_EQ(paired.status, 200);
    EXPECT_EQ(paired.json, (nlohmann::json{{"token", kToken}, {"dataDir", music.path()}, {"version", "0.3.0"}}));
    EXPECT_EQ(*paired.header("Access-Control-Allow-Origin"), kSite);
    // The successful pairing closed the window although its deadline has not passed, so the same
    // request now gets the answer of a window that was never opened.
    const Answer again = call(fromSite, sameUser);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json["error"],
              "Pairing window is not open. Choose \"Pair with the website\" in Murvane to re-open it.");
}

TEST_F(RouterFixture, PairingWindowClosesAtItsDeadlineAndUnderRaces)
{
    store->savePairWindowUntil(now.load());
    // Asking also tidies up: once the deadline is reached, the stored value is cleared, as the
    // next line checks.
    EXPECT_FALSE(router->pairWindowOpen()) << "a deadline equal to now is closed";
    EXPECT_EQ(store->loadPairWindowUntil(), std::nullopt);
    // One millisecond ahead is still open, which pins the limit from the other side.
    store->savePairWindowUntil(now + 1);
    EXPECT_TRUE(router->pairWindowOpen());

    store->savePairWindowUntil(now + 60000);
    std::atomic<int> tokens{0};
    std::vector<std::thread> racers;
    // Each thread has its own transport and connection, so the router, the store and the clock are
    // all they share. Checking the window and closing it must be one step, or two threads could
    // both get the token.
    for (int i = 0; i < 12; ++i)
        racers.emplace_back([&] {
            if (call("GET /pair HTTP/1.1\r\nOrigin: https://site.example\r\n\r\n").status == 200) ++tokens;
        });
    for (auto &t : racers) t.join();
    EXPECT_EQ(tokens, 1);
}

// Follows the folder change from blank input through refusals to a real move. The refusals come
// first and must leave the old folder in place, because the move at the end copies from it.
TEST_F(RouterFixture, FolderChange)
{
    testsupport::writeFile(music / "a.mp3", "a");
    ::mkdir((music / "Sets").c_str(), 0755);
    testsupport::writeFile(music / "Sets/s.mp3", "s");
    TempDir other;
    const std::string target = other / "New Music";

    EXPECT_EQ(call(json("POST", "/folder", R"({"path": "  "})")).json["error"], "path is required");
    // A body that is not JSON is treated like one without a path.
    EXPECT_EQ(call(json("POST", "/folder", "not json")).json["error"], "path is required");
    // Choosing the folder already served succeeds and copies nothing.
    const Answer same = call(json("POST", "/folder", nlohmann::json{{"path", music.path()}}.dump()));
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(same.json["copied"], 0);
    EXPECT_EQ(same.json["skipped"], 0);

    const Answer inside = call(json("POST", "/folder", nlohmann::json{{"path", music / "Sets/deeper"}}.dump()));
    EXPECT_EQ(inside.status, 400);
    EXPECT_EQ(inside.json["error"], "New folder cannot be inside the old folder (or vice versa)");
    EXPECT_EQ(folders->folderURL(), music.path());
    EXPECT_FALSE(testsupport::exists(music / "Sets/deeper")) << "a refused change leaves no folder behind";

    // A plain file stands where the path needs a folder, so creating the folder fails.
    testsupport::writeFile(other / "file", "x");
    const Answer blocked = call(json("POST", "/folder", nlohmann::json{{"path", other / "file/sub"}}.dump()));
    EXPECT_EQ(blocked.status, 400);
    // Only the beginning is compared, since the rest of the message is the reason the failure
    // gave.
    EXPECT_EQ(blocked.json["error"].get<std::string>().rfind("Cannot create folder: ", 0), 0u);

    // The list names the folders to copy; the 5 and the empty string are passed over instead of
    // failing the change. Only Sets/s.mp3 is copied, so `copied` is 1 and a.mp3 at the top stays
    // behind.
    const Answer moved = call(json("POST", "/folder", nlohmann::json{{"path", target}, {"playlistFolders", {"Sets", 5, ""}}}.dump()));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.json, (nlohmann::json{{"dataDir", target}, {"copied", 1}, {"skipped", 0}}));
    EXPECT_TRUE(testsupport::exists(target + "/Sets/s.mp3"));
    EXPECT_FALSE(testsupport::exists(target + "/a.mp3"));
    EXPECT_EQ(folders->folderURL(), target);
    // The provider also saved the new folder in the store, so it is not only held in memory.
    EXPECT_EQ(store->loadDataDir(), target);
    // The file made to test for write access must be gone again.
    EXPECT_FALSE(testsupport::exists(target + "/.companion-write-probe"));

    // Root may write whatever the permission bits say, so this case means something only for a
    // normal user.
    if (::geteuid() != 0) {
        TempDir locked;
        ::chmod(locked.path().c_str(), 0555);
        const Answer notWritable = call(json("POST", "/folder", nlohmann::json{{"path", locked.path()}}.dump()));
        EXPECT_EQ(notWritable.json["error"], "Folder is not writable: Permission denied");
    }
}

namespace {

const char kRootOrHome[] = "The folder cannot be the root folder, the home folder or a folder holding it";
const char kHiddenFolder[] = "The folder cannot be a hidden folder or lie inside one";
const char kSystemFolder[] = "The folder cannot be a system folder or lie inside one";

// Prepares the asked folder and then, before the router opens it, swaps it for a link to `target`.
class SwappingFolderProvider final : public FolderProvider {
public:
    SwappingFolderProvider(std::string current, std::string target) : m_current(std::move(current)), m_target(std::move(target)) {}
    std::optional<std::string> folderURL() const override { return m_current; }
    std::string prepareFolder(const std::string &path) override
    {
        const std::string folder = absoluteFolder(path);
        std::filesystem::create_directories(folder);
        // Removes only an empty folder, which this one is when it was just created. The path
        // handed back reads as it was asked for but now leads to m_target, so only a check made
        // after opening can notice.
        std::filesystem::remove(folder);
        std::filesystem::create_directory_symlink(m_target, folder);
        return folder;
    }
    void commitFolder(const std::string &folder) override { m_current = folder; }

private:
    std::string m_current;
    std::string m_target;
};

} // namespace

namespace {

// What `work` returns, run in a child process (so that it may change what only its process can:
// its namespaces); a message when the child ends without an answer.
std::string inChildProcess(const std::function<std::string()> &work)
{
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The child runs on copies of the fixture's objects, so nothing it changes in memory
        // reaches the parent: the returned text is its only way back. It then leaves by _exit, so
        // it neither returns into the test runner nor runs destructors that would delete the
        // parent's temporary folders.
        const std::string answer = work();
        const bool sent = ::write(pipe[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string answer;
    char buffer[256];
    // The loop ends when no process holds the writing end any more, which is why the parent closed
    // its own copy first. Reading comes before waiting, so a child with a long answer cannot block
    // on a full pipe.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Covers a child ended by a signal as well as one that could not send its whole answer; what
    // did arrive is kept in the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed: " + answer;
    return answer;
}

// Puts the calling (single-threaded) process of a normal user into a user and mount namespace of
// its own, in which only its user and group are mapped, as 0 (so that no other user's files, not
// even those of the overflow user "nobody" it may be, show as its own); why not, when it fails.
std::optional<std::string> enterOwnUserNamespace()
{
    // Read before unshare: in the new namespace the ids show as the overflow user until the maps
    // are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // The kernel refuses a new user namespace to a process with several threads; a forked child
    // has just one.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare failed: ") + std::strerror(errno);
    const auto put = [](const char *file, const std::string &text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        // The whole text goes in a single write, because the kernel accepts only one write to an
        // id map.
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return written;
    };
    // The order matters: a process without privileges may write gid_map only after setgroups has
    // been denied. For user 1000 the map reads "0 1000 1", which makes inside id 0 stand for
    // outside id 1000, for one id.
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("mapping the user failed: ") + std::strerror(errno);
    // Keeps the bind mount that follows from spreading to other mount namespaces.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making the mounts private failed: ") + std::strerror(errno);
    return std::nullopt;
}

} // namespace

TEST_F(RouterFixture, FolderChangeServesOnlyAFolderAPersonKeepsMusicIn)
{
    TempDir home;
    ::mkdir((home / "Music").c_str(), 0755);
    ASSERT_EQ(::mkdir((home / ".ssh").c_str(), 0700), 0);
    // Both "~" in a request and the rule about the home folder go by HOME, so the cases never
    // touch the real home of whoever runs the tests.
    const testsupport::ScopedEnv homeEnv("HOME", home.path().c_str());
    ::symlink("/", (music / "to-root").c_str());
    // The folder that holds the home; serving it would serve the home along with it.
    const std::string parentOfHome = std::filesystem::path(home.path()).parent_path().string();
    const struct {
        std::string path;
        const char *error;
        std::string notMade; // a folder the refused change must not create
    } cases[] = {
        {"/", kRootOrHome, ""},
        {"//", kRootOrHome, ""},
        {"/./", kRootOrHome, ""},
        {music / "to-root", kRootOrHome, ""},
        {"~", kRootOrHome, ""},
        {home.path() + "/", kRootOrHome, ""},
        {home / "Music/..", kRootOrHome, ""},
        {parentOfHome, kRootOrHome, ""},
        {music / "x/../Sets//new", "New folder cannot be inside the old folder (or vice versa)", music / "Sets"},
        {"~/.ssh", kHiddenFolder, ""},
        {"~/.config/autostart", kHiddenFolder, home / ".config"},
        {"~/Music/.stash", kHiddenFolder, home / "Music/.stash"},
        {"/proc/murvane-music", kSystemFolder, ""},
        {"/mnt", kSystemFolder, ""},
        {"/etc", kSystemFolder, ""},
    };
    // Paths are judged by where they lead and not by how they are spelled: doubled slashes, "/./",
    // a trailing slash, "Music/.." and a link to the root all meet the same rule. "x/../Sets//new"
    // becomes Sets/new inside the old folder, and neither "x" nor "Sets" may be left behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const Answer refused = call(json("POST", "/folder", nlohmann::json{{"path", c.path}}.dump()));
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json["error"], c.error);
        EXPECT_EQ(folders->folderURL(), music.path());
        if (!c.notMade.empty()) {
            EXPECT_FALSE(testsupport::exists(c.notMade)) << "nothing was created for a refused change";
        }
        // Whatever happened, the next case starts from the music folder again.
        folders->commitFolder(music.path());
        makeRouter();
    }
    EXPECT_FALSE(testsupport::exists(music / "x"));

    // A folder of another user. Root gives one to another user. A normal user cannot, so a child
    // process binds a folder of root's over one of ours, in a user and mount namespace of its own
    // where root is not mapped (its files show as the overflow user), and asks there.
    const std::string shared = home / "Shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    // Puts the status, the error and the state of the folder into one text, because a child
    // process can hand back only that. The folder has to be compared in here: a change made in the
    // child would be invisible to the parent.
    const auto askForShared = [&] {
        const Answer answer = call(json("POST", "/folder", nlohmann::json{{"path", shared}}.dump()));
        return std::to_string(answer.status) + " " + answer.json.value("error", std::string()) +
               (folders->folderURL() == music.path() ? "" : ", and the folder changed");
    };
    std::string foreign;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
        foreign = askForShared();
    } else {
        foreign = inChildProcess([&]() -> std::string {
            if (auto failed = enterOwnUserNamespace()) return *failed;
            // The bound tree covers the folder only in the child's own mount namespace; the parent
            // still sees its own empty one.
            if (::mount("/usr", shared.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                return std::string("binding /usr failed: ") + std::strerror(errno);
            struct stat info{};
            // If the bound folder showed as ours the refusal could not come from ownership, so
            // that is reported as a failure of its own.
            if (::stat(shared.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return "the bound folder is ours";
            return askForShared();
        });
    }
    EXPECT_EQ(foreign, "400 The folder belongs to another user");
    // A folder beside the old one (whose name only starts like it) and one inside the home are fine.
    testsupport::writeFile(music / "a.mp3", "a");
    // The text of this path begins with the old folder's path, so a check for "inside" that
    // ignored the slash after it would refuse it.
    const Answer beside = call(json("POST", "/folder", nlohmann::json{{"path", music.path() + "-more"}}.dump()));
    EXPECT_EQ(beside.status, 200) << beside.body;
    // The served folder is now the one ending in "-more", so a.mp3 reaches the home by two
    // changes, each copying it onward. With no playlistFolders in the request, files at the top
    // are copied too.
    const Answer inHome = call(json("POST", "/folder", nlohmann::json{{"path", "~/Music"}}.dump()));
    EXPECT_EQ(inHome.status, 200) << inHome.body;
    EXPECT_EQ(folders->folderURL(), home / "Music");
    EXPECT_EQ(testsupport::readFile(home / "Music/a.mp3"), "a");
    // Lies beside the temporary folder and not in it, so it has to be removed by hand.
    std::filesystem::remove_all(music.path() + "-more");
}

// The folder is harmless when it is prepared and a link to a forbidden place when the router opens
// it. The error alone does not show that the write test was held back, so the link's target is
// watched for it.
TEST_F(RouterFixture, FolderSwappedForALinkIsRefusedBeforeAnythingIsWrittenInIt)
{
    TempDir home;
    const testsupport::ScopedEnv homeEnv("HOME", home.path().c_str());
    std::filesystem::create_directories(home / ".config/autostart");
    const struct {
        const char *name;
        std::string target;
        const char *error;
    } cases[] = {
        {"a link to the root folder", "/", kRootOrHome},
        {"a link to a hidden folder", home / ".config/autostart", kHiddenFolder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Non-blocking, so that the reading loop below ends when the queue is empty instead of
        // waiting for more.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, c.target.c_str(), IN_CREATE | IN_DELETE), 0);
        auto swapping = std::make_shared<SwappingFolderProvider>(music.path(), c.target);
        Router::Options options;
        options.port = 5006;
        options.siteOrigin = kSite;
        // Built here because makeRouter takes the fixture's provider and this one is of another
        // type.
        router = std::make_unique<Router>(store, swapping, kToken, "0.3.0", [] {}, options);

        const Answer refused = call(json("POST", "/folder", nlohmann::json{{"path", "~/Music"}}.dump()));
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json["error"], c.error);
        EXPECT_EQ(swapping->folderURL(), music.path());

        // Events are queued as the changes happen: whatever the change did there is already waiting.
        alignas(inotify_event) char events[4096];
        bool probed = false;
        for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
            // One read may return several events of different lengths, each followed by `len`
            // bytes of name, so the next begins at the header's size plus that length.
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                // An event without a name has a `len` of 0 and nothing to read. Only the name of
                // the write test counts, because other programs may create files in the root
                // folder meanwhile.
                if (event->len > 0 && std::string(event->name) == ".companion-write-probe") probed = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        EXPECT_FALSE(probed) << "the write test touched " << c.target;
        // Removes the link and not its target, so the next case can create a real folder there
        // again.
        std::filesystem::remove(home / "Music");
    }
}

TEST_F(RouterFixture, JsonBodiesAreCappedAt32MiB)
{
    std::string exact = R"({"path":")" + std::string(Router::kJsonBodyLimit - 12, ' ') + R"(", "x":1})";
    exact.resize(Router::kJsonBodyLimit, ' ');
    ASSERT_EQ(exact.size(), Router::kJsonBodyLimit);
    EXPECT_EQ(call(json("POST", "/folder", exact)).json["error"], "path is required") << "parsed, not refused";
    // One byte over the limit. The refusal is an HTTPError thrown out of route, so it is found in
    // `thrown`.
    const Answer over = call(json("POST", "/folder", exact + " "));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.thrown, "Payload too large");
}

TEST_F(RouterFixture, JsonBodiesAreBoundedInDepthAndValues)
{
    // One level more than allowed. The brackets are balanced, so the depth is the only thing wrong
    // with the text.
    const std::string deep = std::string(Router::kJsonDepthLimit + 1, '[') + std::string(Router::kJsonDepthLimit + 1, ']');
    // Inside the body's own object: one level less.
    const std::string deepest = std::string(Router::kJsonDepthLimit - 1, '[') + std::string(Router::kJsonDepthLimit - 1, ']');
    std::string many = "{\"files\":[";
    // The loop adds as many zeros as the limit and the next line adds one more, so the zeros alone
    // pass the limit.
    for (size_t i = 0; i < Router::kJsonValueLimit; ++i) many += "0,";
    many += "0]}";
    const struct {
        const char *name;
        std::string body;
        int64_t status;
        const char *error;
    } cases[] = {
        {"nested one too deep", deep, 400, "JSON nested too deeply"},
        {"32 MiB of brackets", std::string(Router::kJsonBodyLimit, '['), 400, "JSON nested too deeply"},
        {"too many values", many, 413, "Payload too large"},
        {"brackets inside a string do not count", R"({"path":")" + std::string(1000, '[') + R"(\"[[["})", 200, nullptr},
        {"as deep as allowed", R"({"path":"x","a":)" + deepest + "}", 0, "path"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const Answer answer = call(json("POST", "/files/mtimes", c.body));
        // A generous bound that catches a check whose time grows much faster than the body, such
        // as on 32 MiB of brackets.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        // The table's 400 and 413 mark bodies refused for their shape, by a thrown error. Its
        // other statuses only mean that the shape is accepted; those bodies hold no files array,
        // so the route answers them with 400 itself.
        if (c.status == 400 || c.status == 413) {
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.thrown, c.error);
        } else {
            EXPECT_FALSE(answer.thrown);
            EXPECT_EQ(answer.status, 400) << "parsed, then refused for its content";
            EXPECT_EQ(answer.json["error"], "files array is required");
        }
    }
    // The two backslashes are one escaped backslash, so the quote after them closes the string and
    // the brackets that follow are real ones, three levels deep in all.
    EXPECT_EQ(Router::jsonShapeRefusal(R"(["\\", [[]]])"), std::nullopt);
}

TEST_F(RouterFixture, ListsFiles)
{
    testsupport::writeFile(music / "b.mp3", "bb");
    ::mkdir((music / "A").c_str(), 0755);
    testsupport::writeFile(music / "A/x.mp3", "xxx");
    const Answer list = call(authed("GET", "/files"));
    ASSERT_EQ(list.status, 200);
    // Two entries for two files: the folder A gets none of its own. Stopping here on another count
    // keeps the indexing below within the array.
    ASSERT_EQ(list.json["files"].size(), 2u);
    // A/x.mp3 comes first although b.mp3 was written first, and files in folders are named by
    // their path from the music folder.
    EXPECT_EQ(list.json["files"][0]["filename"], "A/x.mp3");
    EXPECT_EQ(list.json["files"][0]["size"], 3);
    EXPECT_TRUE(ISODate::parse(list.json["files"][1]["modifiedAt"].get<std::string>()));
    EXPECT_EQ(call(authed("GET", "/nothing")).status, 404);
}

TEST_F(RouterFixture, UploadsNameFilesWithoutReplacing)
{
    // The same name three times: each upload takes the next free number and answers with the name
    // it really got, while `originalname` stays as sent.
    for (const char *expected : {"song.mp3", "song_1.mp3", "song_2.mp3"}) {
        const Answer answer = call(upload({}, "song.mp3", "data"));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.json["filename"], expected);
        EXPECT_EQ(answer.json["originalname"], "song.mp3");
        EXPECT_EQ(answer.json["size"], 4);
        EXPECT_FALSE(answer.json.contains("mtime"));
    }
    const struct {
        // Only what follows the last slash or backslash is kept. An empty name, "." and ".." all
        // become "upload", so the rows must stay in this order: the second finds "upload" taken
        // and gets upload_1, the third upload_2.
        const char *sent, *stored;
    } names[] = {{"a/b\\\\c.flac", "c.flac"}, {"", "upload"}, {".", "upload_1"}, {"..", "upload_2"}, {".hidden", ".hidden"}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.sent);
        EXPECT_EQ(call(upload({}, n.sent, "x")).json["filename"], n.stored);
    }
    EXPECT_TRUE(testsupport::exists(music / "c.flac"));
    EXPECT_EQ(testsupport::readFile(music / "song_2.mp3"), "data");
}

TEST_F(RouterFixture, UploadsIntoFoldersWithTimes)
{
    // Neither Sets nor 2024 exists yet; the upload creates both. The file it stores is needed
    // further down, by the cases whose folder names a file.
    const Answer answer = call(upload({{"folder", "Sets/2024"}, {"mtime", "2024-03-10T12:00:00Z"}}, "x.mp3", "abc"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json["filename"], "Sets/2024/x.mp3");
    EXPECT_EQ(answer.json["mtime"], "2024-03-10T12:00:00.000Z");
    struct stat info{};
    ASSERT_EQ(::stat((music / "Sets/2024/x.mp3").c_str(), &info), 0);
    // Noon on 10 March 2024 in UTC: 19792 days of 86400 seconds and another 43200.
    EXPECT_EQ(info.st_mtim.tv_sec, 1710072000);

    TempDir outside;
    ::symlink(outside.path().c_str(), (music / "out").c_str());
    const struct {
        const char *name;
        std::string request;
        int64_t status;
        const char *error;
    } failures[] = {
        {"dot-dot folder", upload({{"folder", "a/../b"}}, "x.mp3", "abc"), 400, "Invalid folder"},
        {"folder through a link", upload({{"folder", "out/x"}}, "x.mp3", "abc"), 400, "Invalid folder"},
        {"folder that names a file", upload({{"folder", "Sets/2024/x.mp3"}}, "y.mp3", "abc"), 400, "Invalid folder"},
        {"folder through a file", upload({{"folder", "Sets/2024/x.mp3/deeper"}}, "y.mp3", "abc"), 400, "Invalid folder"},
        {"300-character folder", upload({{"folder", std::string(300, 'f')}}, "y.mp3", "abc"), 400, "Invalid folder"},
        {"300-character name", upload({}, std::string(300, 'n') + ".mp3", "abc"), 400, "File name too long"},
        {"bad mtime", upload({{"mtime", "yesterday"}}, "x.mp3", "abc"), 400, "Invalid mtime"},
        {"no boundary", upload({}, "x.mp3", "abc", "multipart/form-data"), 400, "Bad multipart"},
        {"not multipart", upload({}, "x.mp3", "abc", "application/json"), 400, "Bad multipart"},
        {"no file part", json("POST", "/files/upload", "--BB\r\nContent-Disposition: form-data; name=\"folder\"\r\n\r\nx\r\n--BB--",
                              "Content-Type: multipart/form-data; boundary=BB\r\n"),
         400, "No file provided"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        const Answer failed = call(f.request);
        // An unexpected exception is turned into a 500 by call; its own message is printed here to
        // say which one it was.
        EXPECT_EQ(failed.status, f.status) << failed.failed.value_or("");
        EXPECT_EQ(failed.json["error"], std::string(f.error));
    }
    // The file part is begun but no closing boundary follows. The declared length matches the
    // bytes sent, so it is the multipart reader that notices, and by then part of the file may
    // already have been stored.
    const Answer truncated = call(json("POST", "/files/upload", "--BB\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t\"\r\n\r\nabc",
                                       "Content-Type: multipart/form-data; boundary=BB\r\n"));
    EXPECT_EQ(truncated.thrown, "Truncated multipart body");
    // Covers every upload above, including those refused after their content had arrived.
    EXPECT_TRUE(hiddenLeftovers().empty()) << "no temporary upload file stays behind";
    EXPECT_FALSE(testsupport::exists(outside / "x"));
    EXPECT_FALSE(testsupport::exists(music / "y.mp3"));
    EXPECT_EQ(testsupport::readFile(music / "Sets/2024/x.mp3"), "abc") << "the file a folder named is untouched";
}

TEST_F(RouterFixture, SetsModificationTimes)
{
    testsupport::writeFile(music / "a.mp3", "a");
    // One bad entry does not stop the others: a.mp3 is stamped and the rest are reported in the
    // order sent. The number 5 has no path to report, so its failure carries an empty one.
    const Answer bulk = call(json("POST", "/files/mtimes",
                                  R"({"files": [5, {"path": "a.mp3", "mtime": "2024-03-10T12:00:00Z"},
                                     {"path": "../x", "mtime": "2024-03-10"}, {"path": "a.mp3", "mtime": "soon"},
                                     {"path": "missing.mp3", "mtime": "2024-03-10"}]})"));
    EXPECT_EQ(bulk.status, 200);
    EXPECT_EQ(bulk.json["updated"], 1);
    EXPECT_EQ(bulk.json["failed"], nlohmann::json::parse(R"([{"path": "", "error": "Invalid path"},
        {"path": "../x", "error": "Invalid path"}, {"path": "a.mp3", "error": "Invalid mtime"},
        {"path": "missing.mp3", "error": "Not found"}])"));
    EXPECT_EQ(call(json("POST", "/files/mtimes", "{}")).json["error"], "files array is required");
    EXPECT_EQ(call(json("POST", "/files/mtimes", R"({"files": []})")).json, (nlohmann::json{{"updated", 0}, {"failed", nlohmann::json::array()}}));

    // Spaces around the time are ignored, and a date alone means midnight UTC. Spaces only count
    // as no time at all, as the next line checks.
    const Answer one = call(json("POST", "/files/a.mp3/mtime", R"({"mtime": " 2024-03-10 "})"));
    EXPECT_EQ(one.json, (nlohmann::json{{"filename", "a.mp3"}, {"mtime", "2024-03-10T00:00:00.000Z"}}));
    EXPECT_EQ(call(json("POST", "/files/a.mp3/mtime", R"({"mtime": "  "})")).json["error"], "mtime is required");
    EXPECT_EQ(call(json("POST", "/files/a.mp3/mtime", R"({"mtime": "x"})")).json["error"], "Invalid mtime");
    EXPECT_EQ(call(json("POST", "/files/nope.mp3/mtime", R"({"mtime": "2024-03-10"})")).status, 404);
    // The name is decoded before it is judged, so %2F counts as a slash and the path is the "../x"
    // refused above.
    EXPECT_EQ(call(json("POST", "/files/..%2Fx/mtime", R"({"mtime": "2024-03-10"})")).json["error"], "Invalid path");
}

TEST_F(RouterFixture, StreamsWithHttpRanges)
{
    // Each digit equals its own offset, so the body of an answer shows directly which bytes were
    // served.
    testsupport::writeFile(music / "ten.mp3", "0123456789");
    testsupport::writeFile(music / "empty.flac", "");
    testsupport::writeFile(music / "doc.xyz", "abc");
    const struct {
        const char *range;
        int64_t status;
        const char *contentRange;
        const char *body;
    } cases[] = {
        {"bytes=0-", 206, "bytes 0-9/10", "0123456789"},
        {"bytes=2-5", 206, "bytes 2-5/10", "2345"},
        {"bytes=5-10", 206, "bytes 5-9/10", "56789"},          // an end past the last byte is shortened
        {"bytes=5-99999999999999999999", 206, "bytes 5-9/10", "56789"},
        {"bytes=-3", 206, "bytes 7-9/10", "789"},              // a suffix range serves the last bytes
        {"bytes=-30", 206, "bytes 0-9/10", "0123456789"},
        {"bytes=9-9", 206, "bytes 9-9/10", "9"},
        {"bytes=0-1,4-5", 206, "bytes 0-1/10", "01"},
        {"bytes=10-", 416, "bytes */10", ""},                  // only a start past the end is unsatisfiable
        {"bytes=-0", 416, "bytes */10", ""},
        {"bytes=5-2", 416, "bytes */10", ""},
        {"items=0-1", 416, "bytes */10", ""},
    };
    // With ten bytes, "-3" starts at 10 - 3 = 7 and "-30" is held at 0. An end past the file, even
    // one too large for 64 bits, becomes 9. Of several ranges only the first is served. A range
    // that cannot be met gets 416 with the size, so a client can ask again.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range);
        const Answer answer = call(authed("GET", "/files/ten.mp3/stream", std::string("Range: ") + c.range + "\r\n"));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(*answer.header("Content-Range"), c.contentRange);
        EXPECT_EQ(answer.body, c.body);
        if (c.status == 206) {
            EXPECT_EQ(*answer.header("Content-Type"), "audio/mpeg");
        }
    }
    const Answer whole = call(authed("GET", "/files/ten.mp3/stream"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "0123456789");
    EXPECT_EQ(*whole.header("Accept-Ranges"), "bytes");
    // An empty file has no byte 0, so even the range from 0 cannot be met, while a plain request
    // for it succeeds.
    EXPECT_EQ(call(authed("GET", "/files/empty.flac/stream", "Range: bytes=0-\r\n")).status, 416);
    EXPECT_EQ(call(authed("GET", "/files/empty.flac/stream")).status, 200);
    EXPECT_EQ(*call(authed("GET", "/files/doc.xyz/stream")).header("Content-Type"), "application/octet-stream");
}

// Goes around call, because what matters is the bytes written: the response is routed as usual and
// then written for HEAD into a second transport.
TEST_F(RouterFixture, HeadOnAStreamAnswersTheHeadersOfGet)
{
    testsupport::writeFile(music / "ten.mp3", "0123456789");
    HTTPRequestHead head;
    // Adds the Host itself, which call would otherwise do.
    MemoryTransport transport(authed("HEAD", "/files/ten.mp3/stream", "Host: 127.0.0.1:5006\r\n"));
    HTTPConnection connection(transport);
    const auto parsed = connection.readHead();
    RequestBody body = connection.makeBody(*parsed);
    HTTPResponse response = router->route(*parsed, body, {});
    MemoryTransport out("");
    HTTPConnection writer(out);
    writer.write(response, "HEAD", true);
    const std::string sent = out.sent();
    EXPECT_NE(sent.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    // The length is that of the file, although none of its bytes follow.
    EXPECT_NE(sent.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_NE(sent.find("Content-Type: audio/mpeg\r\n"), std::string::npos);
    EXPECT_NE(sent.find("Accept-Ranges: bytes\r\n"), std::string::npos);
    EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n") << "no body";
    EXPECT_EQ(call(authed("HEAD", "/files/missing.mp3/stream")).status, 404);
    const Answer ranged = call(authed("HEAD", "/files/ten.mp3/stream", "Range: bytes=-4\r\n"));
    EXPECT_EQ(ranged.status, 206);
    // The last four of ten bytes start at 10 - 4 = 6.
    EXPECT_EQ(*ranged.header("Content-Range"), "bytes 6-9/10");
}

TEST_F(RouterFixture, StreamRefusesPathsOutsideTheFolder)
{
    TempDir outside;
    testsupport::writeFile(outside / "secret.mp3", "secret");
    ::symlink((outside / "secret.mp3").c_str(), (music / "link.mp3").c_str());
    ::mkdir((music / "dir").c_str(), 0755);
    // The link lies inside the folder and its target exists, so only where it leads can be the
    // reason for the refusal.
    EXPECT_EQ(call(authed("GET", "/files/link.mp3/stream")).json["error"], "Invalid path");
    EXPECT_EQ(call(authed("GET", "/files/..%2F..%2Fetc%2Fpasswd/stream")).json["error"], "Invalid path");
    // %ZZ is no valid percent escape, so there is no name to look for and the path is refused
    // instead of reported missing.
    EXPECT_EQ(call(authed("GET", "/files/%ZZ/stream")).json["error"], "Invalid path");
    // A folder lies within bounds but is nothing to stream, so it counts as not found.
    EXPECT_EQ(call(authed("GET", "/files/dir/stream")).status, 404);
    EXPECT_EQ(call(authed("GET", "/files/nope.mp3/stream")).status, 404);
}

TEST_F(RouterFixture, MovesWithoutReplacing)
{
    testsupport::writeFile(music / "a.mp3", "a");
    testsupport::writeFile(music / "b.mp3", "b");
    // The folder "new" is created by the move.
    const Answer moved = call(json("POST", "/files/a.mp3/move", R"({"to": "new/c.mp3"})"));
    EXPECT_EQ(moved.json, (nlohmann::json{{"from", "a.mp3"}, {"to", "new/c.mp3"}}));
    EXPECT_EQ(testsupport::readFile(music / "new/c.mp3"), "a");

    // After a clash both files keep their content: the source must not be lost and the destination
    // not overwritten.
    const Answer clash = call(json("POST", "/files/b.mp3/move", R"({"to": "new/c.mp3"})"));
    EXPECT_EQ(clash.status, 409);
    EXPECT_EQ(clash.json["error"], "Destination already exists");
    EXPECT_EQ(testsupport::readFile(music / "b.mp3"), "b");
    EXPECT_EQ(testsupport::readFile(music / "new/c.mp3"), "a");

    // The rows on b.mp3 rely on the refused move above having left it in place. In the last one
    // b.mp3 itself would have to be a folder, which the system refuses, and its reason is passed
    // on in the message.
    const struct {
        const char *target, *body;
        int64_t status;
        const char *error;
    } cases[] = {
        {"/files/..%2Fa/move", R"({"to": "x"})", 400, "Invalid source path"},
        {"/files/missing.mp3/move", R"({"to": "x"})", 404, "Source not found"},
        {"/files/b.mp3/move", R"({"to": "../x"})", 400, "Invalid destination path"},
        {"/files/b.mp3/move", R"({"to": 5})", 400, "Invalid destination path"},
        {"/files/b.mp3/move", R"({"to": "b.mp3/inner"})", 500, "Move failed: Not a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target + std::string(" ") + c.body);
        const Answer answer = call(json("POST", c.target, c.body));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.json["error"], c.error);
    }
}

TEST_F(RouterFixture, DeletesEntriesNotFolders)
{
    TempDir outside;
    testsupport::writeFile(outside / "target", "t");
    testsupport::writeFile(music / "a.mp3", "a");
    ::symlink((outside / "target").c_str(), (music / "link").c_str());
    ::mkdir((music / "dir").c_str(), 0755);
    EXPECT_EQ(call(authed("DELETE", "/files/a.mp3")).json, (nlohmann::json{{"deleted", "a.mp3"}}));
    EXPECT_FALSE(testsupport::exists(music / "a.mp3"));
    // Streaming refuses a link that leads outside, but deleting one is allowed, since only the
    // entry in the music folder goes away.
    EXPECT_EQ(call(authed("DELETE", "/files/link")).status, 200);
    EXPECT_TRUE(testsupport::exists(outside / "target")) << "a link is removed, not its target";
    EXPECT_EQ(call(authed("DELETE", "/files/a.mp3")).status, 404);
    // Even an empty folder is not deleted; the answer is the general error text.
    EXPECT_EQ(call(authed("DELETE", "/files/dir")).json["error"], "Internal server error");
    EXPECT_EQ(call(authed("DELETE", "/files/..%2Fx")).json["error"], "Invalid path");
}

TEST(RouterJson, WritesSlashesUnescapedAndSurvivesInvalidText)
{
    const HTTPResponse response = Router::json({{"p", "a/b"}}, 201);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body.data, R"({"p":"a/b"})");
    // The byte FF is never valid in UTF-8, and the JSON library by default throws when asked to
    // write such text. The answer holds the replacement character U+FFFD instead, whose bytes are
    // EF BF BD, so one odd file name cannot spoil a whole answer.
    const HTTPResponse odd = Router::json({{"p", "\xff"}}, 200);
    EXPECT_EQ(nlohmann::json::parse(odd.body.data)["p"], "\xEF\xBF\xBD");
}
