/*
 * Runs a CompanionServer on the loopback interface and checks what a peer sees: status codes, JSON
 * errors, Connection headers, closes and their timing. ServerFixture gives each test its own
 * temporary directories, token store and folder provider. A test builds a server from them, starts
 * it, reads the port from status(), which is known only after start() when port 0 was asked for,
 * and then speaks raw HTTP through RawClient or testsupport::request. Checks on server state go
 * through status(), connectionCount() and the store. Log lines arrive through a callback into the
 * fixture, guarded by logLock, so a server must be gone before its fixture is.
 */
#include "CompanionServer.h"
#include "PeerOwner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testsupport::RawClient;
using testsupport::TempDir;

namespace {

// Serves both as the server's siteOrigin and as the Origin header of the pairing requests, which
// have to agree. Nothing here connects to it; it is just compared as text.
const char kSite[] = "http://127.0.0.1:1";

// A provider whose folderURL can be made to fail, to reach the server's answer for unexpected errors.
class FlakyFolderProvider final : public FolderProvider {
public:
    explicit FlakyFolderProvider(std::string folder) : m_folder(std::move(folder)) {}
    std::optional<std::string> folderURL() const override
    {
        // A plain runtime_error, not a CompanionError, so the server meets an exception it has no
        // specific answer for.
        if (failing) throw std::runtime_error("disk on fire");
        return m_folder;
    }
    // The path is handed back unchanged and commitFolder drops it, so folderURL keeps naming the
    // folder given at construction.
    std::string prepareFolder(const std::string &path) override { return path; }
    void commitFolder(const std::string &) override {}
    // Atomic because a test flips it while the server is running and may call folderURL from
    // another thread.
    std::atomic<bool> failing{false};

private:
    std::string m_folder;
};

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only names the directory: .murvane does not exist until something is saved, which
        // StartsWhenTheTokenFileIsANamedPipe relies on when it creates the directory itself.
        store = std::make_shared<FileCompanionStore>(home / ".murvane");
        folders = std::make_shared<FlakyFolderProvider>(music.path());
    }

    // Returns a server that is not started yet, so that a test can watch start() succeed or fail.
    // The random source can be replaced to make token creation fail.
    std::unique_ptr<CompanionServer> makeServer(uint16_t port = 0, bool autoPair = false, RandomSource random = SecureRandom::fill)
    {
        CompanionServer::Options options;
        options.random = std::move(random);
        options.siteOrigin = kSite;
        // The callback captures the fixture and may run on a server thread, hence the lock. The
        // tests hold the server in a local variable, which is destroyed before the fixture's
        // members.
        options.log = [this](const std::string &line) {
            std::lock_guard guard(logLock);
            logLines.push_back(line);
        };
        return std::make_unique<CompanionServer>(port, store, folders, "0.3.0", autoPair, options);
    }

    // A server listening on a free port.
    std::unique_ptr<CompanionServer> startedServer(bool autoPair = false)
    {
        // Port 0 lets the system choose, so tests running side by side do not collide; callers ask
        // status().port for the result.
        auto server = makeServer(0, autoPair);
        server->start();
        return server;
    }

    // A server listening on a free port that holds at most `cap` connections at once.
    std::unique_ptr<CompanionServer> cappedServer(size_t cap, std::optional<std::chrono::milliseconds> headAndIdleTimeout = {})
    {
        // No log callback is set here, so logLines stays empty for servers made this way.
        CompanionServer::Options options;
        options.siteOrigin = kSite;
        options.maxConnections = cap;
        // One value sets both limits. Without it the defaults of Options hold; the stall time-out
        // keeps its default either way.
        if (headAndIdleTimeout) options.headTimeout = options.idleTimeout = *headAndIdleTimeout;
        auto server = std::make_unique<CompanionServer>(0, store, folders, "0.3.0", false, options);
        server->start();
        return server;
    }

    // A request naming a foreign host is answered 403, so requests meant to get further need this
    // line. It ends its own line but not the head: the caller still adds the blank line.
    std::string hostLine(uint16_t port) const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

    TempDir home;
    TempDir music;
    // Shared with the server, so a test can read what the server saved, or change the stored state
    // before a start.
    std::shared_ptr<FileCompanionStore> store;
    std::shared_ptr<FlakyFolderProvider> folders;
    std::mutex logLock;
    std::vector<std::string> logLines;
};

int64_t nowMs()
{
    using namespace std::chrono;
    // The system clock, not the steady one, because the result is compared with a stored deadline
    // counted in milliseconds since the epoch.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

TEST_F(ServerFixture, StartsOnAnyPortAndStops)
{
    auto server = makeServer(0, true);
    server->start();
    // A copy taken while running; its port is still needed after stop(), when status() no longer
    // reports it.
    const CompanionStatus running = server->status();
    EXPECT_TRUE(running.running);
    EXPECT_NE(running.port, 0);
    EXPECT_TRUE(running.folderConfigured);
    EXPECT_FALSE(running.paired);
    EXPECT_TRUE(running.pairWindowOpen);
    const auto deadline = store->loadPairWindowUntil();
    ASSERT_TRUE(deadline);
    // The window lasts 60 s from the start. If 200 ms have passed since, the difference is 59800,
    // well inside the accepted 55000 to 65000.
    EXPECT_NEAR(static_cast<double>(*deadline - nowMs()), 60000.0, 5000.0);
    EXPECT_TRUE(std::regex_match(*store->loadToken(), std::regex("[0-9a-f]{64}")));

    const auto health = testsupport::request(running.port, "GET /health HTTP/1.1\r\n" + hostLine(running.port) + "\r\n");
    EXPECT_EQ(health.status, 200);

    server->stop();
    // After a stop the port is back to the 0 that was asked for and the pair window counts as
    // closed, while the folder stays configured because the provider still has one.
    EXPECT_EQ(server->status(), (CompanionStatus{false, 0, true, false, false, {}}));
    // The listening socket must really be gone, not just reported as stopped, so a new connection
    // to the old port has to fail.
    RawClient refused(running.port);
    EXPECT_FALSE(refused.connected());

    // A second start works again and keeps the stored token.
    const auto token = store->loadToken();
    // The same object can be started again after stop(). The stored token must survive, or
    // programs paired earlier would lose access.
    server->start();
    EXPECT_EQ(store->loadToken(), token);
    EXPECT_EQ(server->token(), *token);
}

TEST_F(ServerFixture, WithoutAutoPairNoWindowOpens)
{
    auto server = makeServer(0, false);
    server->start();
    // Checked in the store as well as in status(): no deadline may be left behind that a later
    // reader would take for an open window.
    EXPECT_EQ(store->loadPairWindowUntil(), std::nullopt);
    EXPECT_FALSE(server->status().pairWindowOpen);
    // The window can still be opened by hand on a running server, whatever autoPair was.
    server->openPairWindow();
    EXPECT_TRUE(server->status().pairWindowOpen);
}

TEST_F(ServerFixture, RefusesASecondOrOverlappingStart)
{
    auto server = makeServer();
    server->start();
    try {
        server->start();
        ADD_FAILURE() << "started twice";
    } catch (const CompanionError &error) {
        // Checks the exact error and its wording, since the description is text meant for people.
        EXPECT_EQ(error, CompanionError::alreadyRunning());
        EXPECT_EQ(error.description(), "The companion server is already running");
    }
    server->stop();

    // The stopped server is now started by eight threads at once. Checking for a running server
    // and claiming the start must be one step, or two threads could both pass the check.
    std::atomic<int> started{0}, refused{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&] {
            try {
                server->start();
                ++started;
            } catch (const CompanionError &error) {
                // Only this kind is counted, so a start that fails for another reason leaves the
                // sum short of 8 and the test fails.
                if (error.kind == CompanionError::Kind::alreadyRunning) ++refused;
            }
        });
    // Joining first makes both counters final and ends every use of the server by the racers.
    for (auto &t : racers) t.join();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(refused, 7);
}

TEST_F(ServerFixture, ReportsAPortInUse)
{
    // The address leaves sin_port at 0, so bind picks a free port and getsockname below reads it
    // back. This socket then holds the port for the whole attempt.
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(other, reinterpret_cast<sockaddr *>(&address), &length);
    const uint16_t port = ntohs(address.sin_port);

    auto server = makeServer(port);
    try {
        server->start();
        ADD_FAILURE() << "started on a busy port";
    } catch (const CompanionError &error) {
        EXPECT_EQ(error, CompanionError::portInUse(port));
        EXPECT_EQ(error.description(),
                  "Port " + std::to_string(port) + " is already in use (is the old Murvane companion running?)");
    }
    // A failed start leaves the server stopped, and it goes on reporting the port it was
    // configured with.
    EXPECT_FALSE(server->status().running);
    EXPECT_EQ(server->status().port, port);
    ::close(other);
}

TEST_F(ServerFixture, AFailingRandomGeneratorFailsStart)
{
    auto server = makeServer(0, false, [](uint8_t *into, size_t count) {
        // For a count of 32 this writes 16 bytes and reports failure. The result must be judged by
        // the return value, as the buffer already looks partly filled.
        std::fill(into, into + count / 2, uint8_t(7)); // half filled, then the generator gives up
        return false;
    });
    try {
        server->start();
        ADD_FAILURE() << "started without a token";
    } catch (const CompanionError &error) {
        EXPECT_EQ(error.kind, CompanionError::Kind::listenerFailed);
        // Searching backwards from position 0 can match only at index 0, so this is a test for the
        // prefix. The rest of the message is left open.
        EXPECT_EQ(error.description().rfind("Could not start the companion server: ", 0), 0u);
    }
    EXPECT_FALSE(server->status().running);
    // The half-filled bytes must not end up as a token, neither in the store nor in the server: a
    // token with half its bytes predictable would be worse than no start.
    EXPECT_EQ(store->loadToken(), std::nullopt);
    EXPECT_EQ(server->token(), "");
}

TEST_F(ServerFixture, EnsureTokenKeepsAStoredTokenAndReplacesAnEmptyOne)
{
    store->saveToken("kept");
    EXPECT_EQ(CompanionServer::ensureToken(*store), "kept");
    // Whitespace alone counts as no token, so ensureToken has to make a new one instead of
    // returning an empty string.
    testsupport::writeFile(home / ".murvane/token", "  \n");
    const auto made = CompanionServer::ensureToken(*store);
    ASSERT_TRUE(made);
    EXPECT_TRUE(std::regex_match(*made, std::regex("[0-9a-f]{64}")));
    // The new token must also be saved, or the next start would make a different one.
    EXPECT_EQ(store->loadToken(), made);
}

TEST_F(ServerFixture, StartsWhenTheTokenFileIsANamedPipe)
{
    // Nothing has been saved yet, so the directory has to be made before the pipe can be put where
    // the token file belongs.
    ASSERT_EQ(::mkdir((home / ".murvane").c_str(), 0700), 0);
    const std::string pipe = home / ".murvane/token";
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // will. A start that opened the token path in the plain way would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto server = makeServer();
    std::atomic<bool> done{false};
    // Runs start() on its own thread so that a hang shows up as a failed wait and not as a test
    // that never ends.
    std::thread starting([&] {
        server->start();
        done = true;
    });
    // An EXPECT, not an ASSERT: leaving the test here with the thread still joinable would end the
    // whole program in std::terminate.
    EXPECT_TRUE(testsupport::waitFor([&] { return done.load(); }, std::chrono::seconds(10))) << "start blocked on the pipe";
    while (!done) {
        // Releases a start that blocked, so that the test ends.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // The non-blocking open fails when no reader is waiting, giving a negative value. When it
        // succeeds, closing at once gives the blocked reader an end of file.
        if (writer >= 0) ::close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    starting.join();
    EXPECT_TRUE(server->status().running);
    EXPECT_TRUE(std::regex_match(server->token(), std::regex("[0-9a-f]{64}")));
    // Reading works now because the pipe has been replaced by a regular file holding the new
    // token, readable and writable by its owner only.
    EXPECT_EQ(testsupport::readFile(pipe), server->token()) << "a token file made anew";
    EXPECT_EQ(testsupport::modeOf(pipe), 0600u);
}

TEST_F(ServerFixture, AnswersMalformedRawRequests)
{
    auto server = startedServer();
    const uint16_t port = server->status().port;
    const std::string host = hostLine(port);
    // Each row is sent on a fresh connection. Refusals of a malformed head close, since the start
    // of the next request can no longer be found. A foreign host with no body keeps the
    // connection, but the same refusal with 1000 bytes announced and one sent closes it, because
    // the rest would otherwise be read as a request.
    const struct {
        const char *name;
        std::string bytes;
        bool closeWrite;
        int status; // 0: no answer at all
        const char *error;
        bool closes;
    } cases[] = {
        {"no version", "GET /\r\n\r\n", false, 400, "Bad request line", true},
        {"four parts", "GET / HTTP/1.1 x\r\n\r\n", false, 400, "Bad request line", true},
        {"bad header", "GET / HTTP/1.1\r\nnocolon\r\n\r\n", false, 400, "Bad header", true},
        {"head too large", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'x'), false, 431, "Header too large", true},
        {"truncated head", "GET /hea", true, 400, "Truncated request", true},
        {"bad length", "POST /health HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n", false, 400, "Bad Content-Length", true},
        {"negative length", "POST /health HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n", false, 400, "Bad Content-Length", true},
        {"foreign host", "GET /health HTTP/1.1\r\nHost: evil.example\r\n\r\n", false, 403, "Host not allowed", false},
        {"rebinding host with port", "GET /health HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n", false, 403,
         "Host not allowed", false},
        {"bad chunk size", "POST /files/upload HTTP/1.1\r\n" + host + "Authorization: Bearer " + server->token() +
                               "\r\nContent-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         false, 400, "Bad chunk size", true},
        // Refused, or open, with a body still to come: answered at once, the body never waited for.
        {"no token, a body barely begun", "POST /folder HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n{", false, 401,
         "Unauthorized", true},
        {"a wrong token, a body barely begun",
         "POST /folder HTTP/1.1\r\n" + host + "Authorization: Bearer nope\r\nContent-Length: 1000\r\n\r\n{", false, 401,
         "Unauthorized", true},
        {"a foreign host, a body barely begun", "POST /folder HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1000\r\n\r\n{", false,
         403, "Host not allowed", true},
        {"an open route, a body barely begun", "GET /health HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\nabc", false, 200,
         nullptr, true},
        {"connect and close", "", true, 0, "", true},
        {"only line breaks", "\r\n\r\n", true, 0, "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        client.send(c.bytes);
        // Ends only the sending half, so the server sees the end of the input while its answer can
        // still be read. In the other rows the answer has to come without that hint.
        if (c.closeWrite) client.shutdownWrite();
        // A peer that sent no request gets no answer: the server closes without writing a byte.
        if (c.status == 0) {
            EXPECT_EQ(client.readAll(), "");
            continue;
        }
        auto response = client.read();
        EXPECT_EQ(response.status, c.status);
        // Parsing without exceptions turns a body that is not JSON into a value that is no object,
        // so the error below stays null and the case fails with its name instead of throwing.
        const auto body = nlohmann::json::parse(response.body, nullptr, false);
        const nlohmann::json error = body.is_object() && body.contains("error") ? body["error"] : nlohmann::json();
        if (c.error) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_TRUE(error.is_null()) << response.body;
        }
        EXPECT_EQ(response.headers["content-type"], "application/json");
        // The header must announce what really happens next, which is why the close is waited for
        // as well.
        EXPECT_EQ(response.headers["connection"], c.closes ? "close" : "keep-alive");
        if (c.closes) {
            EXPECT_TRUE(client.waitClosed());
        }
    }
}

TEST_F(ServerFixture, KeepsConnectionsAliveAsAsked)
{
    auto server = startedServer();
    const uint16_t port = server->status().port;
    const std::string host = hostLine(port);
    // Covers the default of each HTTP version and the header that overrides it. The mixed case in
    // Close and Keep-Alive checks that the values are compared without regard to case, and the
    // last row that close beats keep-alive in one list.
    const struct {
        const char *name;
        std::string version, connection;
        bool kept;
    } cases[] = {
        {"1.1 default", "HTTP/1.1", "", true},
        {"1.1 close", "HTTP/1.1", "Connection: Close\r\n", false},
        {"1.0 default", "HTTP/1.0", "", false},
        {"1.0 keep-alive", "HTTP/1.0", "Connection: Keep-Alive\r\n", true},
        {"close wins", "HTTP/1.1", "Connection: keep-alive, close\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        client.send("GET /health " + c.version + "\r\n" + host + c.connection + "\r\n");
        auto first = client.read();
        EXPECT_EQ(first.status, 200);
        EXPECT_EQ(first.headers["connection"], c.kept ? "keep-alive" : "close");
        if (c.kept) {
            // Only a second request proves that the connection was kept; the header alone would be
            // a promise.
            client.send("GET /health HTTP/1.1\r\n" + host + "\r\n");
            EXPECT_EQ(client.read().status, 200) << "the next request is served on the same connection";
        } else {
            EXPECT_TRUE(client.waitClosed());
        }
    }
}

TEST_F(ServerFixture, SendsContinueBeforeAnyAnswer)
{
    auto server = startedServer();
    const uint16_t port = server->status().port;
    RawClient client(port);
    // No token is sent, yet the interim answer has to come first: a client that waits for it
    // before sending its body would otherwise see a different first answer than it expects.
    client.send("POST /files/mtimes HTTP/1.1\r\n" + hostLine(port) + "Expect: 100-Continue\r\nContent-Length: 2\r\n\r\n");
    const auto interim = client.read();
    // The interim answer is exactly a status line and a blank line. Any extra header or body would
    // shift the reading of the final answer.
    EXPECT_EQ(interim.head, "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("{}");
    EXPECT_EQ(client.read().status, 401) << "the final answer follows even when it is an error";
}

TEST_F(ServerFixture, DrainsSmallUnreadBodiesAndClosesOnLargeOnes)
{
    auto server = startedServer();
    const uint16_t port = server->status().port;
    // Both requests carry the token, unlike the refused ones in AnswersMalformedRawRequests, where
    // even 1000 outstanding bytes close the connection.
    const std::string auth = "Authorization: Bearer " + server->token() + "\r\n";
    {
        RawClient client(port);
        // The route does not exist, so nobody reads the 500000 bytes. The server has to read and
        // drop them before it keeps the connection, or the x's would be taken for the next request
        // line.
        client.send("POST /nowhere HTTP/1.1\r\n" + hostLine(port) + auth + "Content-Length: 500000\r\n\r\n" +
                    std::string(500000, 'x'));
        auto response = client.read();
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.headers["connection"], "keep-alive");
        client.send("GET /health HTTP/1.1\r\n" + hostLine(port) + "\r\n");
        EXPECT_EQ(client.read().status, 200);
    }
    {
        RawClient client(port);
        // 2000000 bytes are announced and none is sent. The server must answer without waiting for
        // them, and closing is then the only way to leave them unread.
        client.send("POST /nowhere HTTP/1.1\r\n" + hostLine(port) + auth + "Content-Length: 2000000\r\n\r\n");
        auto response = client.read();
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.headers["connection"], "close");
        EXPECT_TRUE(client.waitClosed());
    }
}

TEST_F(ServerFixture, UnexpectedFailuresAnswer500)
{
    auto server = startedServer();
    const uint16_t port = server->status().port;
    // Set after start(), so that only the request meets the failure.
    folders->failing = true;
    const auto response = testsupport::request(
        port, "GET /files HTTP/1.1\r\n" + hostLine(port) + "Authorization: Bearer " + server->token() + "\r\n\r\n");
    folders->failing = false;
    EXPECT_EQ(response.status, 500);
    // The client gets a fixed text; the words of the exception, "disk on fire", do not reach it.
    EXPECT_EQ(nlohmann::json::parse(response.body)["error"], "Internal server error");
}

TEST_F(ServerFixture, StopClosesIdleConnectionsWithinTwoSeconds)
{
    auto server = startedServer();
    const uint16_t port = server->status().port;
    RawClient a(port), b(port);
    // One answered request each makes sure both connections are kept alive and idle when stop()
    // comes, not still being set up.
    for (RawClient *client : {&a, &b}) {
        client->send("GET /health HTTP/1.1\r\n" + hostLine(port) + "\r\n");
        EXPECT_EQ(client->read().status, 200);
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return server->connectionCount() == 2; }, std::chrono::seconds(5)));
    const auto before = std::chrono::steady_clock::now();
    server->stop();
    // Nobody sends anything more, so stop() has to wake the connections itself and not wait for
    // their idle time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // Checked right after stop() with no waiting: it returns only once the connections are
    // finished.
    EXPECT_EQ(server->connectionCount(), 0u);
    EXPECT_TRUE(a.waitClosed());
    EXPECT_TRUE(b.waitClosed());
}

TEST_F(ServerFixture, FindsTheOwnerOfALoopbackPeer)
{
    auto server = startedServer();
    const uint16_t port = server->status().port;
    RawClient client(port);
    // Both ends of the connection as the client sees them. They are passed in swapped roles,
    // because tcpPeerOwner expects the server's own end first and the peer's end second.
    sockaddr_storage local{}, remote{};
    socklen_t l = sizeof local, r = sizeof remote;
    ::getsockname(client.fd(), reinterpret_cast<sockaddr *>(&local), &l);
    ::getpeername(client.fd(), reinterpret_cast<sockaddr *>(&remote), &r);
    // Seen from the server, our socket is the peer: its remote is our local end.
    EXPECT_EQ(tcpPeerOwner(remote, local), ::geteuid());

    // Rows in the layout of Linux's /proc/net/tcp, with ports in hexadecimal: 1F40 is 8000 and
    // C350 is 50000. The uid column holds the owner of the local end, so the row to find is the
    // one whose local address is the peer.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F40 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1234        0 1 1\n";
    // The IPv6 table shows IPv4 connections of a dual-stack socket as mapped addresses, the
    // FFFF0000 group standing before the IPv4 part. The lookup has to match such a row with a
    // plain IPv4 address.
    const std::string table6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
        "   0: 0000000000000000FFFF00000100007F:C351 0000000000000000FFFF00000100007F:1F40 01 00000000:00000000 00:00000000 00000000  4321 0 1 1\n";
    const auto v4 = [](uint16_t p) {
        sockaddr_storage s{};
        auto *a = reinterpret_cast<sockaddr_in *>(&s);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(p);
        return s;
    };
    // Our end is port C350 and the peer is 1F40, which is the row's local address, so the answer
    // is its uid 1234.
    EXPECT_EQ(tcpPeerOwnerIn(table, "", v4(0xC350), v4(0x1F40)), 1234u);
    // The IPv4 row has 1F40 as its local end, not as its remote one, so it must not match; the
    // peer C351 is found in the second table.
    EXPECT_EQ(tcpPeerOwnerIn(table, table6, v4(0x1F40), v4(0xC351)), 4321u) << "a mapped IPv6 peer";
    // No row has C352 as its local end. An unknown owner is reported as nullopt, not as some uid,
    // since 0 would mean root.
    EXPECT_EQ(tcpPeerOwnerIn(table, table6, v4(0x1F40), v4(0xC352)), std::nullopt);
}

TEST_F(ServerFixture, PairsOnlyWithTheSameUser)
{
    auto server = startedServer(true);
    const uint16_t port = server->status().port;
    // Built before the fork, so the child and the parent send the same bytes and differ only in
    // their user.
    const std::string request = "GET /pair HTTP/1.1\r\n" + hostLine(port) + "Origin: " + kSite + "\r\n\r\n";

    // Only root can take on another user's id, so under any other user this part is left out and
    // only the allowed pairing is tested.
    if (::geteuid() == 0) {
        // Another user of the machine sends the site's Origin header itself.
        const pid_t child = ::fork();
        // The child leaves through _exit on each path, so it does not run the test's destructors
        // or the rest of the test program. Its exit code tells the parent which step failed.
        if (child == 0) {
            // The group goes first: once the user id is given up, the process may no longer change
            // its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) ::_exit(91);
            if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) ::_exit(92);
            // The refusal says why: another user, not the origin or the address.
            const timeval limit{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            const std::string why = "Pairing only allowed from programs of the user running Murvane";
            std::string answer;
            char chunk[512];
            // One recv may return just part of the answer, so reading goes on until the reason is
            // found or the connection ends, fails or stays silent for 10 s.
            while (answer.find(why) == std::string::npos) {
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                answer.append(chunk, static_cast<size_t>(got));
            }
            // "HTTP/1.1 " is 9 characters, so the status code fills positions 9 to 11 and at least
            // 12 characters are needed to compare it.
            if (answer.size() < 12) ::_exit(93);
            if (answer.compare(9, 3, "403") != 0) ::_exit(94);
            ::_exit(answer.find(why) != std::string::npos ? 0 : 95);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The exit code means something only if the child exited by itself and was not killed by a
        // signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "another user was not refused, or not told why (94: not 403, 95: no reason)";
        EXPECT_TRUE(server->status().pairWindowOpen) << "the refusal leaves the window open";
    }

    // The same request from the server's own user succeeds, so the refusal above was about the
    // user alone.
    const auto paired = testsupport::request(port, request);
    EXPECT_EQ(paired.status, 200);
    EXPECT_EQ(nlohmann::json::parse(paired.body)["token"], server->token());
    EXPECT_TRUE(server->status().paired);
    // One pairing uses the window up, long before its 60 s are over.
    EXPECT_FALSE(server->status().pairWindowOpen);
}

TEST_F(ServerFixture, NeverLogsTheToken)
{
    testsupport::writeFile(music / "a.mp3", "abc");
    auto server = startedServer(true);
    const uint16_t port = server->status().port;
    const std::string token = server->token();
    // The two requests are the likely places for a leak: the answer here contains the token, and
    // the next request carries it in its query.
    testsupport::request(port, "GET /pair HTTP/1.1\r\n" + hostLine(port) + "Origin: " + kSite + "\r\n\r\n");
    const auto streamed = testsupport::request(port, "GET /files/a.mp3/stream?token=" + token + " HTTP/1.1\r\n" + hostLine(port) + "\r\n");
    EXPECT_EQ(streamed.status, 200);
    EXPECT_EQ(streamed.body, "abc");
    // Stops first so that the connections have ended before their log lines are examined.
    server->stop();
    std::lock_guard guard(logLock);
    bool sawStream = false;
    for (const std::string &line : logLines) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        // The path is logged without its query. Finding this line also shows that logging took
        // place; with an empty log the check on the token would pass for nothing.
        if (line.find("path=/files/a.mp3/stream status=200") != std::string::npos) sawStream = true;
    }
    EXPECT_TRUE(sawStream);
}

namespace {

// Milliseconds from `start` until the server closed the client's connection (-1: not within 10 s).
long long closedAfter(RawClient &client, std::chrono::steady_clock::time_point start)
{
    if (!client.waitClosed()) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(ServerFixture, SlowAndIdlePeersAreLetGoOnTime)
{
    CompanionServer::Options options;
    options.siteOrigin = kSite;
    // Short limits keep the test quick. The idle limit is longer than the head limit so that the
    // cases can tell them apart: a kept connection closed after 400 ms misses its lower bound of
    // 550.
    options.headTimeout = std::chrono::milliseconds(400);
    options.idleTimeout = std::chrono::milliseconds(600);
    options.stallTimeout = std::chrono::milliseconds(400);
    CompanionServer server(0, store, folders, "0.3.0", false, options);
    server.start();
    const uint16_t port = server.status().port;
    using Clock = std::chrono::steady_clock;

    const std::string token = server.token();
    // The lower bounds lie 50 ms under the time-outs, 350 for 400 and 550 for 600, to allow for
    // timer tolerance. The upper ones are wide for slow machines.
    const struct {
        const char *name;
        std::function<void(RawClient &)> act; // what the peer does before it falls silent
        long long atLeast, atMost;            // when the server must close, in ms from the start
    } cases[] = {
        {"idle from the start (the head time-out)", [](RawClient &) {}, 350, 2500},
        {"a head that trickles without end",
         [](RawClient &client) {
             // Each line arrives well within 400 ms of the last, but the blank line that would end
             // the head never comes.
             client.send("GET /health HTTP/1.1\r\n");
             for (int i = 0; i < 30; ++i) {
                 client.send("X: y\r\n");
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
             }
         },
         350, 2500},
        {"kept alive after one answer (the idle time-out)",
         [&](RawClient &client) {
             client.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
             EXPECT_EQ(client.read().status, 200);
         },
         550, 3000},
        {"a body that stops moving (the stall time-out)",
         [&](RawClient &client) {
             // Announces 100 bytes and sends 8. The token is needed: without it the request would
             // be refused at once and the body never waited for.
             client.send("POST /files/mtimes HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 100\r\n\r\n{\"files\"");
         },
         350, 2500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        // Taken before the peer acts, so its own activity counts too: the trickling head takes 30
        // times 50 ms, or 1500 ms, by itself.
        const auto start = Clock::now();
        c.act(client);
        const long long closed = closedAfter(client, start);
        EXPECT_GE(closed, c.atLeast);
        EXPECT_LE(closed, c.atMost);
    }
    EXPECT_TRUE(testsupport::waitFor([&] { return server.connectionCount() == 0; }, std::chrono::milliseconds(3000)));
}

TEST_F(ServerFixture, IdleConnectionsPastTheCapMakeRoomForANewRequest)
{
    auto server = cappedServer(8);
    const uint16_t port = server->status().port;
    // Many more idle peers than the cap, holding their connections open and silent.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Polls, since connections that are let go need a moment to end.
    EXPECT_TRUE(testsupport::waitFor([&] { return server->connectionCount() <= 8; }, std::chrono::milliseconds(3000)));
    // The cap may be filled with silent peers each time, so serving a request means letting one of
    // them go, and quickly, not after its time-out.
    for (int round = 0; round < 5; ++round) {
        const auto started = std::chrono::steady_clock::now();
        const auto health = testsupport::request(port, "GET /health HTTP/1.1\r\n" + hostLine(port) + "\r\n");
        EXPECT_EQ(health.status, 200) << "round " << round;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
    // The connection let go for the last request ends on its own task, a moment after the answer.
    EXPECT_TRUE(testsupport::waitFor([&] { return server->connectionCount() <= 8; }, std::chrono::milliseconds(3000)));
    // A request in the middle of being served is never the one let go.
    RawClient busy(port);
    // The length is 12: these 9 bytes now and the 3 bytes "[]}" later, so the server is left in
    // the middle of the body.
    busy.send("POST /files/mtimes HTTP/1.1\r\n" + hostLine(port) + "Authorization: Bearer " + server->token() +
              "\r\nContent-Length: 12\r\n\r\n{\"files\":");
    // Routed (its token seen, so the server counts as paired) and now reading the body.
    ASSERT_TRUE(testsupport::waitFor([&] { return server->status().paired; }, std::chrono::milliseconds(3000)));
    std::vector<std::unique_ptr<RawClient>> more;
    // Twenty newcomers press on a cap of 8 while the body is unfinished. The 200 below shows that
    // the busy connection was passed over.
    for (int i = 0; i < 20; ++i) more.push_back(std::make_unique<RawClient>(port));
    busy.send("[]}");
    const auto answer = busy.read();
    EXPECT_EQ(answer.status, 200);
}

TEST_F(ServerFixture, PeersTricklingBodiesWithoutATokenCannotLockTheCompanionOut)
{
    auto server = cappedServer(8);
    const uint16_t port = server->status().port;
    const std::string host = hostLine(port);
    // The peers of the attack waited 10 s between bytes; a shorter wait shows the same here.
    const int trickleIntervalMs = 100;
    const int peers = 20; // more than the cap

    // Each peer announces a large body without a token and sends it a byte at a time until the server
    // answers or closes. It asks for the interim answer only so that the test knows when the server
    // has read its head: the peers that fill the cap are started one after the other, each once the
    // one before was heard, so they are refused (not let go for a newcomer).
    enum Outcome { trickling, refused, letGo };
    std::atomic<bool> stopping{false};
    // Held by pointer because atomics cannot be moved and the threads keep references to them,
    // which must stay valid while the vectors grow.
    std::vector<std::unique_ptr<std::atomic<int>>> outcomes;
    std::vector<std::unique_ptr<std::atomic<bool>>> heard;
    std::vector<std::thread> tricklers;
    auto trickle = [&](std::atomic<int> &outcome, std::atomic<bool> &headRead) {
        RawClient client(port);
        client.send("POST /folder HTTP/1.1\r\n" + host +
                    "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 1000000\r\n\r\n");
        while (!stopping) {
            pollfd readable{client.fd(), POLLIN, 0};
            // The poll is both the pause between two bytes and the look for an answer: on a
            // time-out another byte is sent, otherwise the answer is read at once.
            if (::poll(&readable, 1, trickleIntervalMs) > 0) {
                auto answer = client.read();
                // The interim answer only marks the head as read; the final answer is still to
                // come, so the loop goes on.
                if (answer.status == 100 && !headRead) {
                    headRead = true;
                    continue;
                }
                const bool closed = client.waitClosed();
                // Refused needs all three: 401, the announced close and the real one. A close with
                // no answer at all is letGo. Anything else leaves the outcome at trickling, which
                // the count below reports as a failure.
                if (answer.status == 401 && answer.headers["connection"] == "close" && closed)
                    outcome = refused;
                else if (answer.status == 0 && answer.closed)
                    outcome = letGo;
                return;
            }
            client.send("{");
        }
    };
    for (int i = 0; i < peers; ++i) {
        outcomes.push_back(std::make_unique<std::atomic<int>>(trickling));
        heard.push_back(std::make_unique<std::atomic<bool>>(false));
        // std::thread copies its arguments, so std::ref is needed to pass the atomics themselves.
        tricklers.emplace_back(trickle, std::ref(*outcomes.back()), std::ref(*heard.back()));
        if (i < 8) {
            ASSERT_TRUE(testsupport::waitFor([&] { return heard.back()->load(); }, std::chrono::seconds(10)));
        }
    }
    const auto count = [&](int outcome) {
        // Reads the outcomes while the peers may still be running, which the atomics allow.
        return std::count_if(outcomes.begin(), outcomes.end(), [&](const auto &o) { return o->load() == outcome; });
    };
    EXPECT_TRUE(testsupport::waitFor([&] { return count(trickling) == 0; }, std::chrono::seconds(10)))
        << "every peer was answered or let go while its body still trickled";
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(outcomes[i]->load(), refused) << "peer " << i << " was answered 401 at once and its connection closed";
    }
    for (int round = 0; round < 3; ++round) {
        // After 20 such peers against a cap of 8, ordinary requests must still find a place.
        const auto health = testsupport::request(port, "GET /health HTTP/1.1\r\n" + host + "\r\n");
        EXPECT_EQ(health.status, 200) << "round " << round;
    }
    // Ends any peer still in its loop, so the joins return even if an expectation above has
    // failed.
    stopping = true;
    for (auto &t : tricklers) t.join();
    EXPECT_TRUE(testsupport::waitFor([&] { return server->connectionCount() == 0; }, std::chrono::seconds(10)));
}

TEST_F(ServerFixture, AtTheCapTheSlowestConnectionsWithoutATokenGoFirst)
{
    // Silent connections are not let go on time while the test runs.
    auto server = cappedServer(8, std::chrono::milliseconds(60000));
    const uint16_t port = server->status().port;
    const std::string health = "GET /health HTTP/1.1\r\n" + hostLine(port) + "\r\n";
    // Same kind of request as the one above but with the token, which is what makes its connection
    // count as the site's.
    const std::string listing = "GET /files HTTP/1.1\r\n" + hostLine(port) + "Authorization: Bearer " + server->token() + "\r\n\r\n";
    const struct {
        const char *name;
        std::string firstRequest; // sent by the connection that must stay
        bool beforeTheOthers;     // its request is made before the silent connections arrive
    } cases[] = {
        // It came first and has been idle longer than any other, but it showed the token.
        {"an idle connection of the site outlives the silent ones", listing, true},
        // It came first, but sent its request after the others arrived: they are the slower ones.
        {"a connection that sent bytes lately outlives older silent ones", health, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The connections of the case before may still be ending; counting up to 8 below is
        // reliable only from 0.
        ASSERT_TRUE(testsupport::waitFor([&] { return server->connectionCount() == 0; }, std::chrono::seconds(10)));
        // Opened before the silent ones, so by age alone it would be the first to go.
        RawClient kept(port);
        if (c.beforeTheOthers) {
            kept.send(c.firstRequest);
            ASSERT_EQ(kept.read().status, 200);
        }
        std::vector<std::unique_ptr<RawClient>> silent;
        for (int i = 0; i < 7; ++i) silent.push_back(std::make_unique<RawClient>(port));
        // The 7 silent ones and the kept one make exactly 8. Waiting for the count ensures that
        // the server has taken them all before the kept connection sends in the second case.
        ASSERT_TRUE(testsupport::waitFor([&] { return server->connectionCount() == 8; }, std::chrono::seconds(10)));
        if (!c.beforeTheOthers) {
            kept.send(c.firstRequest);
            ASSERT_EQ(kept.read().status, 200);
        }
        // Newcomers past the cap: each takes the place of another connection.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(testsupport::request(port, health).status, 200);
        EXPECT_TRUE(silent.front()->waitClosed()) << "the silent connection that came first went first";
        // Asks again on the same connection, since only an answer there proves that it is still
        // open.
        kept.send(c.firstRequest);
        EXPECT_EQ(kept.read().status, 200) << "the connection that had to stay was let go";
    }
}

// When the site's own requests fill the cap, none is cut for a newcomer: it waits until one of them
// has been answered, and then takes the place of that idle connection of the site.
TEST_F(ServerFixture, AtTheCapFullOfTheSitesRequestsANewConnectionWaits)
{
    CompanionServer::Options options;
    options.siteOrigin = kSite;
    options.maxConnections = 4;
    // The log line is the test's only sign that the newcomer has met the full cap, so this server
    // needs the callback.
    options.log = [this](const std::string &line) {
        std::lock_guard guard(logLock);
        logLines.push_back(line);
    };
    CompanionServer server(0, store, folders, "0.3.0", false, options);
    server.start();
    const uint16_t port = server.status().port;
    // Compared as a whole line, so it must match the server's wording exactly.
    const std::string waiting = "COMPANION every connection is busy with a request of the site: new ones wait";
    const auto logged = [&](const std::string &line) {
        std::lock_guard guard(logLock);
        return std::count(logLines.begin(), logLines.end(), line);
    };

    // Each request shows the token and is in the middle of its body; the interim answer says that
    // the server has read its head.
    std::vector<std::unique_ptr<RawClient>> site;
    for (int i = 0; i < 4; ++i) {
        site.push_back(std::make_unique<RawClient>(port));
        site.back()->send("POST /files/mtimes HTTP/1.1\r\n" + hostLine(port) + "Authorization: Bearer " + server.token() +
                          "\r\nExpect: 100-continue\r\nContent-Length: 12\r\n\r\n{\"files\":");
        // Each request is confirmed before the next is opened, so all four hold their places with
        // the token seen and 9 of 12 body bytes sent.
        ASSERT_EQ(site.back()->read().status, 100) << "request " << i;
    }
    RawClient newcomer(port);
    // A completed connect does not show that the server has taken the connection up, as the system
    // finishes handshakes for a listening socket by itself.
    ASSERT_TRUE(newcomer.connected());
    newcomer.send("GET /health HTTP/1.1\r\n" + hostLine(port) + "\r\n");
    ASSERT_TRUE(testsupport::waitFor([&] { return logged(waiting) == 1; }, std::chrono::seconds(10)))
        << "a request of the site was let go for the newcomer";
    for (size_t i = 0; i < site.size(); ++i) {
        // Finishing the first request frees a place, and the newcomer may take it from then on.
        // The others must still get their answers.
        site[i]->send("[]}");
        EXPECT_EQ(site[i]->read().status, 200) << "request " << i << " was cut";
    }
    EXPECT_EQ(newcomer.read().status, 200);
    // Waiting for a place must not repeat the message on each attempt, which would flood the log.
    EXPECT_EQ(logged(waiting), 1) << "said once";
}
