/*
 * Gives the companion tests their surroundings: temporary folders and environment changes that
 * undo themselves, file helpers, an in-memory transport, a raw HTTP client, child processes and a
 * small web site on loopback. The objects acquire their resource in the constructor and release it
 * in the destructor, so a test that stops early still cleans up. Waiting is bounded by socket
 * time-outs or deadlines, so that a silent peer shows up as a failed check instead of a hanging
 * run. Both process starters put the program in a process group of its own, so that signals reach
 * its children as well.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program.
extern char **environ;

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "murvane-companion-XXXXXX").string();
    // The call replaces the X characters in place, so it needs a writable buffer.
    char *made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    // Canonical, so that tests can compare it with the server's resolved paths.
    m_path = std::filesystem::canonical(made).string();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken away the owner's rights to the folder, and without them its entries
    // could not be removed. Errors are ignored because a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

// A null value removes the variable for the lifetime of the object. The old value is kept only if
// there was one, so that the destructor can tell an unset variable from an empty one.
ScopedEnv::ScopedEnv(const char *name, const char *value) : m_name(name)
{
    if (const char *old = std::getenv(name)) m_old = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

// Replaces the content of an existing file. The parent folder must already exist, as it is not
// created and a failed open is not reported.
void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as an empty string, so check with exists where that
// difference matters.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool exists(const std::string &path)
{
    struct stat info{};
    // Looks at the entry itself and does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

// Returns the permission bits with the set-id and sticky bits, or 0 if the path is missing. For a
// link it is the mode of the link itself.
unsigned modeOf(const std::string &path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

MemoryTransport::MemoryTransport(std::string input, std::vector<size_t> readSizes)
    : m_input(std::move(input)), m_readSizes(std::move(readSizes))
{
}

size_t MemoryTransport::receive(uint8_t *into, size_t capacity)
{
    if (m_position >= m_input.size()) return 0;
    size_t want = capacity;
    // The sizes are used in rotation: with 1 and 5, the reads give at most 1, 5, 1, 5 bytes and so
    // on. A size of 0 would look like the end of the input. An empty list leaves the caller's
    // capacity as the limit.
    if (!m_readSizes.empty()) want = std::min(want, m_readSizes[m_readIndex++ % m_readSizes.size()]);
    want = std::min(want, m_input.size() - m_position);
    std::memcpy(into, m_input.data() + m_position, want);
    m_position += want;
    return want;
}

void MemoryTransport::sendAll(const uint8_t *bytes, size_t count)
{
    // One entry for each call, so a test can also check how the output was divided.
    messages.emplace_back(reinterpret_cast<const char *>(bytes), count);
}

std::string MemoryTransport::sent() const
{
    std::string all;
    for (const auto &m : messages) all += m;
    return all;
}

RawClient::RawClient(uint16_t port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_fd);
        // After a failed connect the other calls fail on the bad descriptor: send gives up and
        // read reports a closed connection.
        m_fd = -1;
        return;
    }
    // A receive that waits 10 seconds fails. Reading treats this like a closed connection, while
    // waitClosed tells the two apart.
    timeval timeout{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

RawClient::~RawClient()
{
    if (m_fd >= 0) ::close(m_fd);
}

void RawClient::send(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // The system may take just a part of the bytes, so the loop goes on from there. The flag
        // turns a write to a closed connection into an error, where the default signal would end
        // the test program.
        const ssize_t sent = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return;
        done += static_cast<size_t>(sent);
    }
}

// Ends the sending direction only, so the server sees the end of the stream while its answer can
// still be read.
void RawClient::shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

bool RawClient::fillSome()
{
    char chunk[65536];
    const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    m_pending.append(chunk, static_cast<size_t>(got));
    return true;
}

// Takes exactly one response from the connection. Bytes beyond it stay in the pending buffer for
// the next call, which is what makes several answers on one connection readable. Pass true for a
// HEAD request, since its Content-Length describes a body that never comes.
RawResponse RawClient::read(bool headRequest)
{
    RawResponse response;
    size_t end;
    while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
        if (!fillSome()) {
            response.closed = true;
            return response;
        }
    }
    response.head = m_pending.substr(0, end + 4);
    m_pending.erase(0, end + 4);
    std::istringstream lines(response.head);
    std::string line;
    std::getline(lines, line);
    // In "HTTP/1.1 200 OK" the status is the three characters from offset 9, so a usable line has
    // at least 12.
    if (line.size() >= 12) response.status = std::atoi(line.substr(9, 3).c_str());
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Names are stored in lower case, so look them up that way. If a header is repeated, the
        // last value stays.
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        response.headers[name] = value;
    }
    // The body is measured by Content-Length alone. Without that header it is left empty, and what
    // follows the head remains for read or readAll.
    size_t length = 0;
    if (auto it = response.headers.find("content-length"); it != response.headers.end() && !headRequest)
        length = std::stoul(it->second);
    // An interim answer has no body. It is returned by itself, and the final response needs
    // another call.
    if (response.status == 100) return response;
    while (m_pending.size() < length) {
        if (!fillSome()) {
            response.closed = true;
            break;
        }
    }
    // If the connection ended early, this is the part that arrived, with closed set.
    response.body = m_pending.substr(0, std::min(length, m_pending.size()));
    m_pending.erase(0, response.body.size());
    return response;
}

// Collects everything up to the close or the first 10 seconds of silence, including bytes that an
// earlier read left over.
std::string RawClient::readAll()
{
    while (fillSome()) {
    }
    std::string all = std::move(m_pending);
    m_pending.clear();
    return all;
}

bool RawClient::waitClosed()
{
    for (;;) {
        char chunk[4096];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got == 0) return true;
        // A reset also counts as closed. A time-out does not, so a server that keeps the
        // connection open gives false.
        if (got < 0) return errno == ECONNRESET;
    }
}

RawResponse request(uint16_t port, const std::string &raw, bool headRequest)
{
    RawClient client(port);
    client.send(raw);
    return client.read(headRequest);
}

// Runs a program to its end and returns what it wrote. Output goes to files instead of pipes, so a
// program that writes a lot never blocks on a full pipe while this function waits. The exit code
// is set only after a normal exit; a failed start, a signal or a time-out leaves its initial
// value.
RunResult run(const std::vector<std::string> &argv, std::chrono::seconds timeout,
              const std::map<std::string, std::string> &extraEnv)
{
    RunResult result;
    char outName[] = "/tmp/murvane-run-out-XXXXXX";
    char errName[] = "/tmp/murvane-run-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a time-out ends the program's children too.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group with the child's own process id, which is why the negative id
    // below addresses the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // An inherited entry is dropped when the caller gives the same name, so the child does not
        // see two values for it.
        if (!extraEnv.count(name)) envText.push_back(entry);
    }
    for (const auto &[name, value] : extraEnv) envText.push_back(name + "=" + value);
    std::vector<char *> envp, args;
    // These pointers lead into the strings of envText, so that vector must be complete before this
    // loop and stay unchanged until the start.
    for (auto &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto &a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    // Looks the program up in PATH and returns an error number, with 0 for success. Only then is
    // there a child to wait for.
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned == 0) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        for (;;) {
            // Asks without blocking every 20 milliseconds, because a blocking wait could not keep
            // the deadline.
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                result.timedOut = true;
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    ::close(outFd);
    ::close(errFd);
    // Opened again by name, so reading begins at the start of the file wherever the program's
    // writes ended.
    result.out = readFile(outName);
    result.err = readFile(errName);
    ::unlink(outName);
    ::unlink(errName);
    return result;
}

bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        // One last look after the deadline, so a condition that came true during the final sleep
        // still counts. Even a bound of zero checks at least once.
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The same count and seed give the same bytes on each run, so a failure can be repeated.
std::string bytePattern(size_t count, uint32_t seed)
{
    std::string bytes(count, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top eight bits are used because the lowest bits of such a generator repeat after
        // short periods; the lowest byte alone would repeat after at most 256 steps. Seed 0 starts
        // with state 1, then 1015568748, whose top byte is 60.
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string> &argv, const std::string &logPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so output 1 already is the log when error
    // output is pointed at it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> copy = argv;
    std::vector<char *> args;
    for (auto &a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    // A failed start is remembered as -1, which running reports as false.
    if (::posix_spawnp(&m_pid, args[0], &actions, &attributes, args.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

BackgroundProcess::~BackgroundProcess() { stop(); }

bool BackgroundProcess::running()
{
    if (m_pid <= 0) return false;
    int status = 0;
    // Asking also collects the exit status, so an ended program does not stay behind as a zombie.
    // Its id is then forgotten, and later calls answer false at once.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

void BackgroundProcess::stop()
{
    if (m_pid <= 0) return;
    ::kill(-m_pid, SIGTERM);
    // The program gets five seconds to end in its own way before it is killed.
    if (!waitFor([this] { return !running(); }, std::chrono::seconds(5))) {
        ::kill(-m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Helpers of the program that outlived it go too.
    ::kill(-m_pid, SIGKILL);
    m_pid = -1;
}

StandInSite::StandInSite()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(m_listen, 64);
    // The port was left at 0 for the system to choose, so the chosen one has to be read back.
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The accepting thread waits in poll without a time limit, and a byte in this pipe is what
    // wakes it for the shutdown.
    if (::pipe(m_wake) != 0) std::abort();
    m_thread = std::thread([this] {
        for (;;) {
            pollfd watched[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 && errno == EINTR) continue;
            if (watched[1].revents) return;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard guard(m_lock);
            // Each connection has its own thread, so a slow client does not hold up the others.
            // The list is shared with the destructor, hence the lock.
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    });
}

StandInSite::~StandInSite()
{
    [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], "x", 1);
    // The accepting thread must be gone first, since it could otherwise add a worker after the
    // list was taken.
    m_thread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(m_lock);
        // The threads are moved out under the lock but joined without it. A worker needs the same
        // lock to finish its answer, so joining while holding it would deadlock.
        workers.swap(m_workers);
    }
    for (auto &w : workers) w.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void StandInSite::page(const std::string &path, const std::string &html)
{
    std::lock_guard guard(m_lock);
    m_pages[path] = html;
}

std::vector<std::string> StandInSite::results()
{
    std::lock_guard guard(m_lock);
    // Returns a copy, as workers may add results once the lock is released.
    return m_results;
}

// Answers one request on its own thread and closes the connection. A client that goes silent
// before its head is complete gets no answer.
void StandInSite::serve(int fd)
{
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string data;
    char chunk[8192];
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            ::close(fd);
            return;
        }
        data.append(chunk, static_cast<size_t>(got));
    }
    const std::string head = data.substr(0, headEnd);
    std::string body = data.substr(headEnd + 4);
    size_t length = 0;
    std::string lowered = head;
    for (char &c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lowered copy has the same offsets as the original, and 15 is the length of the name with
    // its colon. The conversion skips the space and stops at the line end.
    if (const auto at = lowered.find("content-length:"); at != std::string::npos) length = std::stoul(head.substr(at + 15));
    while (body.size() < length) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        body.append(chunk, static_cast<size_t>(got));
    }
    const std::string method = head.substr(0, head.find(' '));
    const auto pathStart = head.find(' ') + 1;
    // The path is everything between the first two spaces, so a query is part of it and has to
    // match the registered page too.
    const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
    std::string status = "200 OK", type = "text/html; charset=utf-8", content;
    {
        // Held for the lookup only, so that sending to a slow client does not block the other
        // workers.
        std::lock_guard guard(m_lock);
        if (method == "POST" && path == "/result") {
            m_results.push_back(body);
            type = "text/plain";
        } else if (const auto it = m_pages.find(path); it != m_pages.end()) {
            content = it->second;
        } else {
            status = "404 Not Found";
        }
    }
    const std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                 std::to_string(content.size()) + "\r\nConnection: close\r\n\r\n" + content;
    ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// Builds a mono WAV file with 16-bit samples in memory. One second at a rate of 44100 has 88200
// bytes of samples after a 44-byte header, 88244 in all.
std::string sineWav(double seconds, double frequency, int rate)
{
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    const uint32_t dataBytes = samples * 2;
    std::string wav;
    // WAV numbers are little-endian, so the lowest byte is written first whatever the machine's
    // own order is.
    const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff); };
    const auto u16 = [&](uint16_t v) { wav += static_cast<char>(v & 0xff); wav += static_cast<char>(v >> 8); };
    wav += "RIFF";
    // Counts what follows this field: the 44-byte header less its first 8 bytes, plus the samples.
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    // The format block has 16 bytes: PCM, one channel, the rate, the bytes per second, 2 bytes per
    // sample frame and 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i) {
        const double v = 0.3 * std::sin(2 * 3.141592653589793 * frequency * i / rate);
        // The peak is 0.3 * 32767, cut to 9830. Going through the signed type matters, as
        // converting a negative double straight to an unsigned one is undefined.
        u16(static_cast<uint16_t>(static_cast<int16_t>(v * 32767)));
    }
    return wav;
}

} // namespace testsupport
