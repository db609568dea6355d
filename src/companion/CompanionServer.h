#pragma once

#include "CompanionStore.h"
#include "FolderProvider.h"
#include "SecureRandom.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct CompanionError : std::exception {
    enum class Kind { portInUse, listenerFailed, alreadyRunning };
    Kind kind;
    uint16_t port = 0;
    std::string detail;

    static CompanionError portInUse(uint16_t port) { return {Kind::portInUse, port, {}}; }
    static CompanionError listenerFailed(std::string text) { return {Kind::listenerFailed, 0, std::move(text)}; }
    static CompanionError alreadyRunning() { return {Kind::alreadyRunning, 0, {}}; }

    CompanionError(Kind kind_, uint16_t port_, std::string detail_)
        : kind(kind_), port(port_), detail(std::move(detail_)), m_description(describe()) {}
    bool operator==(const CompanionError &other) const
    {
        return kind == other.kind && port == other.port && detail == other.detail;
    }
    const std::string &description() const { return m_description; }
    const char *what() const noexcept override { return m_description.c_str(); }

private:
    std::string describe() const;
    std::string m_description;
};

struct CompanionStatus {
    bool running = false;
    uint16_t port = 0;
    bool folderConfigured = false;
    bool paired = false;
    bool pairWindowOpen = false;
    // While running: why the configured folder is not served (it breaks the folder rule), else empty.
    std::string folderRefusal;
    bool operator==(const CompanionStatus &) const = default;
};

// The companion's HTTP server on 127.0.0.1: one listener, one thread per connection (at most
// maxConnections of them), keep-alive with time-outs, the pairing token and window. Safe to use
// from any thread.
class CompanionServer {
public:
    static constexpr uint16_t defaultPort = 5006;
    static constexpr double pairWindowSeconds = 60;

    struct Options {
        RandomSource random = SecureRandom::fill;         // the token's bytes
        std::function<void(const std::string &)> log;      // one line per request; never carries the token
        std::string siteOrigin;                            // empty: the build setting or MURVANE_SITE_URL
        // A connection's first head must be complete within headTimeout; a kept-alive connection
        // closes after idleTimeout without a new request; a peer that sends or takes nothing for
        // stallTimeout in the middle of a request ends it.
        std::chrono::milliseconds headTimeout{10000};
        std::chrono::milliseconds idleTimeout{30000};
        std::chrono::milliseconds stallTimeout{30000};
        // At most this many connections are open at once. Past it, a new connection takes the place
        // of one that is waiting for a request or busy with one that did not show the token: one
        // that never showed the token first, the one silent longest; when every one is in the middle
        // of a request that showed the token, new ones wait to be accepted.
        size_t maxConnections = 128;
    };

    CompanionServer(uint16_t port, std::shared_ptr<CompanionStore> store, std::shared_ptr<FolderProvider> folderProvider,
                    std::string version, bool autoPair, Options options);
    CompanionServer(uint16_t port, std::shared_ptr<CompanionStore> store, std::shared_ptr<FolderProvider> folderProvider,
                    std::string version, bool autoPair);
    ~CompanionServer();
    CompanionServer(const CompanionServer &) = delete;
    CompanionServer &operator=(const CompanionServer &) = delete;

    // Brings the listener up; throws CompanionError. A second call while running or starting is refused.
    void start();
    // Closes the listener and every open connection; blocks for at most 2 s.
    void stop();
    CompanionStatus status() const;
    // The pairing token, made and saved first when the store has none; empty when the generator failed.
    std::string token() const;
    void openPairWindow();
    size_t connectionCount() const;

    static std::optional<std::string> ensureToken(CompanionStore &store, const RandomSource &random = SecureRandom::fill);

    struct Shared;

private:
    uint16_t m_requestedPort;
    std::shared_ptr<CompanionStore> m_store;
    std::shared_ptr<FolderProvider> m_folders;
    std::string m_version;
    bool m_autoPair;
    Options m_options;
    std::shared_ptr<Shared> m_shared;
};
