#include "CompanionServer.h"

#include "HTTPConnection.h"
#include "Router.h"
#include "TextUtil.h"
#include "Transport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

std::string CompanionError::describe() const
{
    switch (kind) {
    case Kind::portInUse: return "Port " + std::to_string(port) + " is already in use (is the old Murvane companion running?)";
    case Kind::listenerFailed: return "Could not start the companion server: " + detail;
    case Kind::alreadyRunning: return "The companion server is already running";
    }
    return {};
}

namespace {

constexpr int64_t kKeepAliveDrainLimit = 1048576;

int64_t steadyNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// A socket descriptor that is closed when the last holder lets go, so that stop() can shut a
// connection down while its own thread may be finishing with it.
struct Socket {
    int fd;
    // Waiting for (or reading) a request head, or busy with a request that has not shown the token,
    // such a connection may be let go for a new one; busy with a request that showed the token, it
    // may not. One atomic, so that a connection is never let go while it turns into one that may not be.
    enum State { waiting, open, authorized, evicted };
    std::atomic<int> state{waiting};
    // Whether some request on it has shown the token: the site's own connections go last.
    std::atomic<bool> shownToken{false};
    // When a byte last arrived (the steady clock's count), or when the connection was taken.
    std::atomic<int64_t> lastReceived{steadyNow()};
    bool evict()
    {
        for (int seen = state.load(); seen == waiting || seen == open;) {
            if (state.compare_exchange_weak(seen, evicted)) {
                ::shutdown(fd, SHUT_RDWR);
                return true;
            }
        }
        return false;
    }
    explicit Socket(int fd_) : fd(fd_) {}
    ~Socket() { ::close(fd); }
};

struct Listener {
    int fd = -1;
    int wake = -1;
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::thread thread;
    ~Listener()
    {
        if (fd >= 0) ::close(fd);
        if (wake >= 0) ::close(wake);
    }
};

} // namespace

struct CompanionServer::Shared {
    mutable std::mutex lock;
    std::shared_ptr<Listener> listener;
    uint16_t boundPort = 0;
    bool running = false;
    bool starting = false;
    bool sawClient = false;
    uint64_t nextConnection = 0;
    std::map<uint64_t, std::shared_ptr<Socket>> connections;
    std::shared_ptr<Router> router;
    std::function<void(const std::string &)> log;
    CompanionServer::Options limits;

    // Threads still serving, so the server's end can wait for them.
    std::condition_variable threadsChanged;
    int liveThreads = 0;
};

namespace {

void logLine(const CompanionServer::Shared &shared, const std::string &line)
{
    if (shared.log) shared.log(line);
}

void writeError(HTTPConnection &connection, Router &router, const HTTPRequestHead *head, int64_t status,
                const std::string &message, const std::string &method)
{
    HTTPResponse response = Router::errorBody(status, message);
    router.addCorsHeaders(head, response);
    try {
        connection.write(response, method, false);
    } catch (...) {
    }
}

bool keepAliveWish(const HTTPRequestHead &head)
{
    bool wish = head.version == "HTTP/1.1";
    if (const std::string *value = head.header("connection")) {
        const std::string lowered = TextUtil::lower(*value);
        if (lowered.find("close") != std::string::npos)
            wish = false;
        else if (lowered.find("keep-alive") != std::string::npos)
            wish = true;
    }
    return wish;
}

void serve(HTTPConnection &connection, Router &router, CompanionServer::Shared &shared, Socket &socket)
{
    const Router::Peer peer{connection.remoteIsLoopback(), [&connection] { return connection.peerUid(); }};
    for (;;) {
        std::optional<HTTPRequestHead> head;
        for (int busy : {Socket::open, Socket::authorized}) {
            if (socket.state.compare_exchange_strong(busy, Socket::waiting)) break;
        }
        try {
            head = connection.readHead();
        } catch (const HTTPError &error) {
            writeError(connection, router, nullptr, error.status, error.message, "GET");
            return;
        } catch (...) {
            return;
        }
        if (!head) return;
        // Only a request that shows the token may keep its connection through a slow body.
        const bool authorized = router.isAuthorized(*head);
        if (authorized) socket.shownToken = true;
        int expected = Socket::waiting;
        if (!socket.state.compare_exchange_strong(expected, authorized ? Socket::authorized : Socket::open))
            return; // let go meanwhile

        const bool wish = keepAliveWish(*head);
        std::optional<RequestBody> body;
        try {
            body.emplace(connection.makeBody(*head));
        } catch (const HTTPError &error) {
            writeError(connection, router, &*head, error.status, error.message, head->method);
            return;
        }
        if (const std::string *expect = head->header("expect"); expect && TextUtil::lower(*expect) == "100-continue") {
            try {
                connection.send("HTTP/1.1 100 Continue\r\n\r\n");
            } catch (...) {
            }
        }

        HTTPResponse response;
        try {
            response = router.route(*head, *body, peer);
        } catch (const HTTPError &error) {
            response = Router::errorBody(error.status, error.message);
        } catch (...) {
            response = Router::errorBody(500, "Internal server error");
        }
        router.addCorsHeaders(&*head, response);

        // The unread rest of a body is waited for only when the request showed the token: a refused
        // request is answered at once and its connection closed, however slowly its body comes.
        const bool keep = wish && (body->finished() || (authorized && body->drain(kKeepAliveDrainLimit)));
        // The path alone is logged: a stream URL carries the token in its query.
        logLine(shared, "COMPANION request method=" + head->method + " path=" + head->path() +
                            " status=" + std::to_string(response.status));
        try {
            connection.write(response, head->method, keep);
        } catch (...) {
            return;
        }
        if (!keep) return;
    }
}

void connectionThread(std::shared_ptr<CompanionServer::Shared> shared, std::shared_ptr<Router> router,
                      std::shared_ptr<Socket> socket, uint64_t id)
{
    // A peer that went away must end this connection, not the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    {
        SocketTransport transport(socket->fd, shared->limits.stallTimeout);
        transport.reportReceivesTo(&socket->lastReceived);
        HTTPConnection connection(transport, {shared->limits.headTimeout, shared->limits.idleTimeout});
        serve(connection, *router, *shared, *socket);
    }
    ::shutdown(socket->fd, SHUT_RDWR);
    std::lock_guard guard(shared->lock);
    shared->connections.erase(id);
    socket.reset();
    --shared->liveThreads;
    shared->threadsChanged.notify_all();
}

// Whether one more connection may be taken, and why not.
enum class Room { made, threadsEnding, siteBusy };

// One more connection may be taken below the cap, or once another is let go. An idle or
// trickling peer must not keep others out: the one let go is the slowest of those that never showed
// the token (the one that has gone longest without sending a byte), and only when there is none,
// the slowest idle connection of the site; a request that showed the token is never cut.
Room makeRoom(CompanionServer::Shared &shared)
{
    std::lock_guard guard(shared.lock);
    const size_t cap = std::max<size_t>(1, shared.limits.maxConnections);
    size_t open = 0;
    for (const auto &[id, socket] : shared.connections)
        if (socket->state != Socket::evicted) ++open;
    // Threads of let-go connections end at once; they are bounded too.
    if (shared.liveThreads >= static_cast<int>(2 * cap)) return Room::threadsEnding;
    if (open < cap) return Room::made;
    std::vector<Socket *> candidates;
    for (const auto &[id, socket] : shared.connections) {
        const int state = socket->state;
        if (state == Socket::waiting || state == Socket::open) candidates.push_back(socket.get());
    }
    // Never shown the token first, then the longest silent; the map's order of arrival breaks ties.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Socket *a, const Socket *b) {
        const bool aShown = a->shownToken, bShown = b->shownToken;
        if (aShown != bShown) return !aShown;
        return a->lastReceived.load() < b->lastReceived.load();
    });
    for (Socket *socket : candidates)
        if (socket->evict()) return Room::made;
    return Room::siteBusy;
}

void listenerThread(std::shared_ptr<CompanionServer::Shared> shared, std::shared_ptr<Listener> listener,
                    std::shared_ptr<Router> router)
{
    bool toldSiteBusy = false;
    for (;;) {
        pollfd watched[2] = {{listener->fd, POLLIN, 0}, {listener->wake, POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (watched[1].revents & POLLIN)) break;
        if (!(watched[0].revents & POLLIN)) {
            if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // The listener failed while running: the status shows it, open connections go on.
                std::lock_guard guard(shared->lock);
                if (shared->listener == listener) {
                    shared->running = false;
                    shared->listener.reset();
                }
                break;
            }
            continue;
        }
        if (const Room room = makeRoom(*shared); room != Room::made) {
            // Every connection is in the middle of a request: new ones wait in the queue. Said once
            // each time it comes to that, so that the log tells why a new connection hangs meanwhile.
            if (room == Room::siteBusy && !toldSiteBusy) {
                logLine(*shared, "COMPANION every connection is busy with a request of the site: new ones wait");
                toldSiteBusy = true;
            }
            pollfd wake = {listener->wake, POLLIN, 0};
            if (::poll(&wake, 1, 20) > 0) break;
            continue;
        }
        toldSiteBusy = false;
        const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for now: give the open connections time to end.
                pollfd wake = {listener->wake, POLLIN, 0};
                if (::poll(&wake, 1, 50) > 0) break;
                continue;
            }
            std::lock_guard guard(shared->lock);
            if (shared->listener == listener) {
                shared->running = false;
                shared->listener.reset();
            }
            break;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto socket = std::make_shared<Socket>(fd);
        uint64_t id;
        {
            std::lock_guard guard(shared->lock);
            id = shared->nextConnection++;
            shared->connections.emplace(id, socket);
            ++shared->liveThreads;
        }
        try {
            std::thread(connectionThread, shared, router, socket, id).detach();
        } catch (const std::system_error &) {
            std::lock_guard guard(shared->lock);
            shared->connections.erase(id);
            --shared->liveThreads;
        }
    }
    std::lock_guard guard(listener->lock);
    listener->ended = true;
    listener->changed.notify_all();
}

} // namespace

CompanionServer::CompanionServer(uint16_t port, std::shared_ptr<CompanionStore> store,
                                 std::shared_ptr<FolderProvider> folderProvider, std::string version, bool autoPair,
                                 Options options)
    : m_requestedPort(port), m_store(std::move(store)), m_folders(std::move(folderProvider)),
      m_version(std::move(version)), m_autoPair(autoPair), m_options(std::move(options)),
      m_shared(std::make_shared<Shared>())
{
    m_shared->log = m_options.log;
    m_shared->limits = m_options;
}

CompanionServer::CompanionServer(uint16_t port, std::shared_ptr<CompanionStore> store,
                                 std::shared_ptr<FolderProvider> folderProvider, std::string version, bool autoPair)
    : CompanionServer(port, std::move(store), std::move(folderProvider), std::move(version), autoPair, Options())
{
}

CompanionServer::~CompanionServer()
{
    stop();
    // Connection threads hold what they use; waiting here only keeps them from outliving the process' main work.
    std::unique_lock guard(m_shared->lock);
    m_shared->threadsChanged.wait_for(guard, std::chrono::seconds(2), [this] { return m_shared->liveThreads == 0; });
}

std::optional<std::string> CompanionServer::ensureToken(CompanionStore &store, const RandomSource &random)
{
    if (auto saved = store.loadToken(); saved && !saved->empty()) return saved;
    // Never a token from unfilled bytes: a failing generator gives no token at all.
    const std::string made = SecureRandom::hex(32, random);
    if (made.size() != 64) return std::nullopt;
    store.saveToken(made);
    return made;
}

std::string CompanionServer::token() const { return ensureToken(*m_store, m_options.random).value_or(""); }

void CompanionServer::start()
{
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->running || m_shared->starting) throw CompanionError::alreadyRunning();
        m_shared->starting = true;
    }
    struct ClearStarting {
        Shared &shared;
        ~ClearStarting()
        {
            std::lock_guard guard(shared.lock);
            shared.starting = false;
        }
    } clearStarting{*m_shared};

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_requestedPort);

    if (m_requestedPort != 0) {
        // Something that accepts connections there already (perhaps an older companion).
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0) {
            const bool answered = ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(probe);
            if (answered) throw CompanionError::portInUse(m_requestedPort);
        }
    }

    const auto token = ensureToken(*m_store, m_options.random);
    if (!token) throw CompanionError::listenerFailed("the system's random generator failed");

    auto listener = std::make_shared<Listener>();
    listener->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener->fd < 0) throw CompanionError::listenerFailed(std::strerror(errno));
    const int one = 1;
    ::setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listener->fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener->fd, SOMAXCONN) != 0) {
        if (errno == EADDRINUSE) throw CompanionError::portInUse(m_requestedPort);
        throw CompanionError::listenerFailed(std::strerror(errno));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener->fd, reinterpret_cast<sockaddr *>(&bound), &length);
    const uint16_t port = ntohs(bound.sin_port);
    listener->wake = ::eventfd(0, EFD_CLOEXEC);
    if (listener->wake < 0) throw CompanionError::listenerFailed(std::strerror(errno));

    std::weak_ptr<Shared> weak = m_shared;
    Router::Options routerOptions;
    routerOptions.port = port;
    routerOptions.siteOrigin = m_options.siteOrigin;
    auto router = std::make_shared<Router>(m_store, m_folders, *token, m_version,
                                           [weak] {
                                               if (auto shared = weak.lock()) {
                                                   std::lock_guard guard(shared->lock);
                                                   shared->sawClient = true;
                                               }
                                           },
                                           routerOptions);
    try {
        listener->thread = std::thread(listenerThread, m_shared, listener, router);
    } catch (const std::system_error &error) {
        throw CompanionError::listenerFailed(error.what());
    }
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->listener = listener;
        m_shared->boundPort = port;
        m_shared->running = true;
        m_shared->router = router;
        m_shared->sawClient = false;
    }
    logLine(*m_shared, "COMPANION start port=" + std::to_string(port));
    if (m_autoPair) openPairWindow();
}

void CompanionServer::stop()
{
    std::shared_ptr<Listener> listener;
    std::map<uint64_t, std::shared_ptr<Socket>> connections;
    {
        std::lock_guard guard(m_shared->lock);
        listener = std::move(m_shared->listener);
        m_shared->listener.reset();
        connections.swap(m_shared->connections);
        m_shared->running = false;
        m_shared->router.reset();
    }
    if (listener) {
        const uint64_t signal = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(listener->wake, &signal, sizeof signal);
        std::unique_lock guard(listener->lock);
        const bool ended = listener->changed.wait_for(guard, std::chrono::seconds(2), [&] { return listener->ended; });
        guard.unlock();
        if (listener->thread.joinable()) {
            if (ended && listener->thread.get_id() != std::this_thread::get_id())
                listener->thread.join();
            else
                listener->thread.detach();
        }
        logLine(*m_shared, "COMPANION stop");
    }
    // Each loop then fails at its next read or write and ends.
    for (auto &[id, socket] : connections) ::shutdown(socket->fd, SHUT_RDWR);
}

CompanionStatus CompanionServer::status() const
{
    CompanionStatus status;
    std::shared_ptr<Router> router;
    {
        std::lock_guard guard(m_shared->lock);
        status.running = m_shared->running;
        status.port = m_shared->running ? m_shared->boundPort : m_requestedPort;
        status.paired = m_shared->sawClient;
        status.pairWindowOpen = m_shared->running && m_shared->router && m_shared->router->pairWindowOpen();
        if (m_shared->running) router = m_shared->router;
    }
    // Judged outside the server's lock: it may open the folder.
    if (router) status.folderRefusal = router->servedFolderRefusal().value_or("");
    status.folderConfigured = m_folders->folderURL().has_value() && status.folderRefusal.empty();
    return status;
}

void CompanionServer::openPairWindow()
{
    using namespace std::chrono;
    const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    m_store->savePairWindowUntil(now + static_cast<int64_t>(pairWindowSeconds * 1000));
}

size_t CompanionServer::connectionCount() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->connections.size();
}
