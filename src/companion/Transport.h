#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/socket.h>
#include <sys/types.h>

// A byte stream the HTTP layer reads requests from and writes responses to. The server uses a TCP
// socket; tests and fuzz targets feed bytes from memory.
class Transport {
public:
    virtual ~Transport() = default;

    // Reads 1..capacity bytes; answers 0 at end of stream. Throws NetworkError on failure.
    virtual size_t receive(uint8_t *into, size_t capacity) = 0;
    // Sends every byte or throws NetworkError.
    virtual void sendAll(const uint8_t *bytes, size_t count) = 0;
    // Sends up to `count` bytes of the open file `fd` from `offset`; answers how many were sent,
    // 0 when the file has no byte at `offset`. Throws NetworkError (send) or std::system_error (read).
    virtual size_t sendFile(int fd, uint64_t offset, size_t count);

    // Until changed, a receive that has no byte by `deadline` fails (NetworkError ETIMEDOUT) and
    // the deadline takes the place of the transport's own limit on a stalled peer.
    virtual void setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { (void)deadline; }

    virtual bool remoteIsLoopback() const { return false; }
    // The user id owning the peer's end of the connection, when it can be found.
    virtual std::optional<uid_t> peerUid() const { return std::nullopt; }
};

// Whether an address is the loopback host the companion accepts: 127.0.0.1, ::1 or ::ffff:127.0.0.1.
bool isLoopbackAddress(const sockaddr_storage &address);

// A connected stream socket. It does not own the descriptor.
class SocketTransport final : public Transport {
public:
    explicit SocketTransport(int fd);
    // A peer that sends or takes nothing for `stalled` ends the connection (receives and sends).
    SocketTransport(int fd, std::chrono::milliseconds stalled);

    size_t receive(uint8_t *into, size_t capacity) override;
    void setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override { m_deadline = deadline; }
    void sendAll(const uint8_t *bytes, size_t count) override;
    size_t sendFile(int fd, uint64_t offset, size_t count) override;
    bool remoteIsLoopback() const override;
    std::optional<uid_t> peerUid() const override;
    // Each receive that brings bytes stores the steady clock's count there (the server tells how
    // slow a peer is by it).
    void reportReceivesTo(std::atomic<int64_t> *clock) { m_lastReceived = clock; }

private:
    int m_fd;
    std::atomic<int64_t> *m_lastReceived = nullptr;
    std::optional<std::chrono::milliseconds> m_stalled;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};
