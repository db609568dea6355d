#pragma once

#include "HTTPConnection.h"
#include "Transport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable (or unsets it, for a null value) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
bool exists(const std::string &path);
unsigned modeOf(const std::string &path);

// Bytes fed from memory in the given read sizes; everything sent is recorded, one message per send.
class MemoryTransport final : public Transport {
public:
    explicit MemoryTransport(std::string input, std::vector<size_t> readSizes = {});
    size_t receive(uint8_t *into, size_t capacity) override;
    void sendAll(const uint8_t *bytes, size_t count) override;

    std::string sent() const;
    std::vector<std::string> messages;
    bool loopback = true;
    std::optional<uid_t> uid;
    bool remoteIsLoopback() const override { return loopback; }
    std::optional<uid_t> peerUid() const override { return uid; }

private:
    std::string m_input;
    size_t m_position = 0;
    std::vector<size_t> m_readSizes;
    size_t m_readIndex = 0;
};

// A raw HTTP response as read from the wire.
struct RawResponse {
    int status = 0;
    std::string head;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    bool closed = false; // the server closed after it
};

// A blocking TCP client for 127.0.0.1 with a receive time-out, for raw requests.
class RawClient {
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    bool connected() const { return m_fd >= 0; }
    void send(const std::string &bytes);
    void shutdownWrite();
    // Reads one response (head and Content-Length body); status 0 when none arrived in time.
    RawResponse read(bool headRequest = false);
    // Everything until the server closes (or the time-out).
    std::string readAll();
    // Whether the server closed the connection within the time-out.
    bool waitClosed();
    int fd() const { return m_fd; }

private:
    bool fillSome();
    int m_fd = -1;
    std::string m_pending;
};

RawResponse request(uint16_t port, const std::string &raw, bool headRequest = false);

struct RunResult {
    int exitCode = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs a program with an argument list (no shell), capturing its output, killed after the time-out.
RunResult run(const std::vector<std::string> &argv, std::chrono::seconds timeout,
              const std::map<std::string, std::string> &extraEnv = {});

// Waits until `condition` holds, checking every 10 ms, for at most `bound`.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds bound);

std::string bytePattern(size_t count, uint32_t seed);

// A program started in the background in its own process group; ended (with its children) on destruction.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string> &argv, const std::string &logPath);
    ~BackgroundProcess();
    bool started() const { return m_pid > 0; }
    bool running();
    void stop();

private:
    pid_t m_pid = -1;
};

// A tiny stand-in of the product web site on a free loopback port: serves fixed pages and keeps what
// pages POST to /result.
class StandInSite {
public:
    StandInSite();
    ~StandInSite();
    uint16_t port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void page(const std::string &path, const std::string &html);
    std::vector<std::string> results();

private:
    void serve(int fd);
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::map<std::string, std::string> m_pages;
    std::vector<std::string> m_results;
    std::vector<std::thread> m_workers;
};

// A mono 16-bit PCM WAV file holding a sine tone.
std::string sineWav(double seconds, double frequency, int rate = 44100);

} // namespace testsupport
