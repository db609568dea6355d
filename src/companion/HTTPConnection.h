#pragma once

#include "HTTPError.h"
#include "HTTPRequestHead.h"
#include "HTTPResponse.h"
#include "Transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HTTPConnection;

// The body of one request, handed out in pieces so that large uploads stream to disk.
class RequestBody {
public:
    static constexpr size_t kPieceSize = 262144;

    // The next piece (1..262 144 bytes), or nullopt once the body is complete.
    std::optional<std::vector<uint8_t>> next();
    // Reads and drops the rest while the dropped total stays within `limit`; answers whether the body ended.
    bool drain(int64_t limit);

    bool finished() const { return m_finished; }
    bool chunked() const { return m_chunked; }
    int64_t remaining() const { return m_remaining; }

private:
    friend class HTTPConnection;
    RequestBody(HTTPConnection &connection, int64_t remaining, bool chunked, bool finished)
        : m_conn(&connection), m_remaining(remaining), m_chunked(chunked), m_finished(finished) {}

    std::optional<std::vector<uint8_t>> nextPiece();

    HTTPConnection *m_conn;
    // After a failed read the framing is lost: every later read fails the same way, at once.
    std::optional<HTTPError> m_failure;
    int64_t m_remaining = 0;
    bool m_chunked = false;
    int64_t m_chunkLeft = 0;
    bool m_finished = true;
};

// The request side and the response writer of one HTTP/1.1 connection over a Transport. Used by one
// thread at a time; it never closes the transport.
class HTTPConnection {
public:
    static constexpr size_t kReceiveSize = 262144;
    static constexpr size_t kFirstReceiveSize = 4096;
    // Above this, an emptied buffer is released rather than kept for the next request.
    static constexpr size_t kIdleBufferLimit = 65536;
    static constexpr size_t kHeadLimit = 65536;
    static constexpr size_t kLineLimit = 8192;

    // How long a peer may take over a request head: the first request's head must be complete
    // within `head` of the connection's start; a kept-alive connection may wait `idle` for the next
    // request, whose head must then be complete within `head` of its first byte. None: no limit.
    struct Timeouts {
        std::optional<std::chrono::milliseconds> head;
        std::optional<std::chrono::milliseconds> idle;
    };

    explicit HTTPConnection(Transport &transport) : m_transport(transport) {}
    HTTPConnection(Transport &transport, Timeouts timeouts) : m_transport(transport), m_timeouts(timeouts) {}

    // The next request head, or nullopt when the peer closed before a new request.
    std::optional<HTTPRequestHead> readHead();
    RequestBody makeBody(const HTTPRequestHead &head);
    bool remoteIsLoopback() const { return m_transport.remoteIsLoopback(); }
    std::optional<uid_t> peerUid() const { return m_transport.peerUid(); }
    void send(const std::string &bytes);

    // Writes a whole response; the body is left out for HEAD. Closes a file body in every case.
    void write(HTTPResponse &response, const std::string &method, bool keepAlive);
    static const char *reason(int64_t status);

    static HTTPRequestHead parseHead(const uint8_t *bytes, size_t count);
    // First occurrence of `pattern` (never empty) in `bytes` at or after `from`.
    static std::optional<size_t> find(const uint8_t *bytes, size_t count, const uint8_t *pattern,
                                      size_t patternLength, size_t from = 0);
    // The bytes received but not consumed, for tests.
    size_t buffered() const { return m_buffer.size() - m_start; }
    // The memory the connection holds for received bytes, for tests.
    size_t bufferCapacity() const { return m_buffer.capacity(); }

private:
    friend class RequestBody;

    bool fill();
    std::optional<std::vector<uint8_t>> take(size_t upTo);
    std::string takeLine();
    const uint8_t *data() const { return m_buffer.data() + m_start; }
    void consume(size_t count);
    void consumedAll();
    size_t nextReceiveSize(size_t wanted) const;
    void noteReceived(size_t got, size_t asked);

    Transport &m_transport;
    std::vector<uint8_t> m_buffer;
    size_t m_receiveSize = kFirstReceiveSize;
    Timeouts m_timeouts;
    bool m_servedOne = false;
    size_t m_start = 0;
    bool m_eof = false;
};
