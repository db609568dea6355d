/*
 * Moves bytes over a connected socket and tells who is at the other end. Interrupted calls are
 * repeated, and failed socket transfers are thrown as NetworkError, while a peer address that
 * cannot be read gives false or nullopt. File contents go out through sendfile, with the
 * read-and-send version of the base class as the fallback.
 */
#include "Transport.h"

#include "HTTPError.h"
#include "PeerOwner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/sendfile.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// Reads one piece into memory and sends it through sendAll. The buffer is as large as count, and
// the result is smaller than count when the file ends early, 0 at its end.
size_t Transport::sendFile(int fd, uint64_t offset, size_t count)
{
    std::vector<uint8_t> piece(count);
    ssize_t got;
    do {
        got = ::pread(fd, piece.data(), count, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw std::system_error(errno, std::generic_category(), "read");
    sendAll(piece.data(), static_cast<size_t>(got));
    return static_cast<size_t>(got);
}

bool isLoopbackAddress(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        return ntohl(v4->sin_addr.s_addr) == INADDR_LOOPBACK;
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            uint32_t v4;
            std::memcpy(&v4, reinterpret_cast<const uint8_t *>(&v6->sin6_addr) + 12, 4);
            return ntohl(v4) == INADDR_LOOPBACK;
        }
    }
    return false;
}

SocketTransport::SocketTransport(int fd) : m_fd(fd) {}

SocketTransport::SocketTransport(int fd, std::chrono::milliseconds stalled) : m_fd(fd), m_stalled(stalled)
{
    // Sends (and sendfile) that make no progress for that long fail with EAGAIN.
    timeval limit{};
    // 1500 ms becomes 1 second and 500000 microseconds.
    limit.tv_sec = static_cast<time_t>(stalled.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((stalled.count() % 1000) * 1000);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

size_t SocketTransport::receive(uint8_t *into, size_t capacity)
{
    using namespace std::chrono;
    // With neither limit set, recv below simply blocks.
    if (m_stalled || m_deadline) {
        // Waits for the first byte until the deadline when there is one, else within the stall limit.
        const auto until = m_deadline ? *m_deadline : steady_clock::now() + *m_stalled;
        for (;;) {
            const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
            if (left <= 0) throw NetworkError(ETIMEDOUT);
            pollfd watched{m_fd, POLLIN, 0};
            // The cast above cuts off part of a millisecond; adding one keeps poll from waking
            // just before the limit. The cap makes the value fit an int, and the loop then waits
            // again for what is left.
            const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left + 1, 60000)));
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) throw NetworkError(errno);
        }
    }
    for (;;) {
        const ssize_t got = ::recv(m_fd, into, capacity, 0);
        if (got > 0 && m_lastReceived) m_lastReceived->store(steady_clock::now().time_since_epoch().count());
        // 0 means that the peer has closed its side; it is returned, not thrown, and does not
        // update m_lastReceived.
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) throw NetworkError(errno);
    }
}

void SocketTransport::sendAll(const uint8_t *bytes, size_t count)
{
    while (count > 0) {
        // MSG_NOSIGNAL turns a closed connection into an EPIPE error instead of a SIGPIPE that
        // would end the process. A send may take fewer bytes than offered, so the loop continues
        // with the rest.
        const ssize_t sent = ::send(m_fd, bytes, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            throw NetworkError(errno);
        }
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
}

size_t SocketTransport::sendFile(int fd, uint64_t offset, size_t count)
{
    // sendfile cannot tell a send failure from a read failure; the connection ends either way.
    off_t position = static_cast<off_t>(offset);
    size_t total = 0;
    while (total < count) {
        const ssize_t sent = ::sendfile(m_fd, fd, &position, count - total);
        if (sent < 0) {
            if (errno == EINTR) continue;
            // Where sendfile does not support the descriptors, the copy goes on after the bytes
            // already sent, so nothing is sent twice.
            if (errno == EINVAL || errno == ENOSYS) return total + Transport::sendFile(fd, offset + total, count - total);
            throw NetworkError(errno);
        }
        if (sent == 0) break; // end of file
        total += static_cast<size_t>(sent);
    }
    return total;
}

bool SocketTransport::remoteIsLoopback() const
{
    sockaddr_storage remote{};
    socklen_t length = sizeof remote;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&remote), &length) != 0) return false;
    return isLoopbackAddress(remote);
}

// Both ends of the connection are needed to look up its owner, so failing to read either address
// gives nullopt.
std::optional<uid_t> SocketTransport::peerUid() const
{
    sockaddr_storage local{}, remote{};
    socklen_t localLength = sizeof local, remoteLength = sizeof remote;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0) return std::nullopt;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&remote), &remoteLength) != 0) return std::nullopt;
    return tcpPeerOwner(local, remote);
}
