/*
 * Turns both socket addresses of a connection and the text of the kernel's tables into one
 * comparable form, then looks for the line that describes the peer's end and returns its uid.
 * Addresses from either source become a 16-byte value plus a host-order port, so IPv4 and IPv6
 * entries compare with plain equality. The IPv4 table is searched first and the IPv6 table only if
 * that gives nothing. An address or line that cannot be read yields no owner rather than an error.
 */
#include "PeerOwner.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>

namespace {

// One end of a TCP connection as the tables write it: an IPv6 address (IPv4 mapped into it) and a port.
struct Endpoint {
    std::array<uint8_t, 16> address{};
    uint16_t port = 0;
    bool operator==(const Endpoint &) const = default;
};

// Gives nullopt for a family other than IPv4 or IPv6. An IPv4 address becomes ::ffff:a.b.c.d, the
// form in which an IPv6 socket carrying IPv4 traffic appears in the tcp6 table, so such a peer
// still matches there.
std::optional<Endpoint> endpointOf(const sockaddr_storage &storage)
{
    Endpoint endpoint;
    if (storage.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&storage);
        endpoint.address[10] = 0xff;
        endpoint.address[11] = 0xff;
        std::memcpy(endpoint.address.data() + 12, &v4->sin_addr, 4);
        endpoint.port = ntohs(v4->sin_port);
        return endpoint;
    }
    if (storage.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&storage);
        std::memcpy(endpoint.address.data(), &v6->sin6_addr, 16);
        endpoint.port = ntohs(v6->sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "HHHHHHHH:PPPP" (IPv4) or 32 hex digits and ":PPPP" (IPv6). The address is written as 32-bit
// words in the kernel's byte order; on every Linux target these are the native words, so copying the
// parsed words back in native order gives the network-order bytes.
std::optional<Endpoint> parseTableEndpoint(const std::string &text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string addressText = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    // At most four hex digits are accepted, so the port built below cannot exceed 0xFFFF and the
    // cast to uint16_t loses nothing.
    if ((addressText.size() != 8 && addressText.size() != 32) || portText.empty() || portText.size() > 4)
        return std::nullopt;
    Endpoint endpoint;
    const size_t words = addressText.size() / 8;
    std::array<uint8_t, 16> bytes{};
    for (size_t w = 0; w < words; ++w) {
        uint32_t word = 0;
        for (size_t i = 0; i < 8; ++i) {
            const int v = hexValue(addressText[w * 8 + i]);
            if (v < 0) return std::nullopt;
            word = (word << 4) | static_cast<uint32_t>(v);
        }
        // On a little-endian machine "0100007F" parses to 0x0100007F, whose bytes in memory are 7F
        // 00 00 01, that is 127.0.0.1.
        std::memcpy(bytes.data() + w * 4, &word, 4);
    }
    if (words == 1) {
        endpoint.address[10] = 0xff;
        endpoint.address[11] = 0xff;
        std::memcpy(endpoint.address.data() + 12, bytes.data(), 4);
    } else {
        endpoint.address = bytes;
    }
    // The port is plain hex with the high digit first, so it needs no byte swap: "1F90" gives
    // 8080.
    unsigned port = 0;
    for (char c : portText) {
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        port = (port << 4) | static_cast<unsigned>(v);
    }
    endpoint.port = static_cast<uint16_t>(port);
    return endpoint;
}

// Both endpoints must match, seen from the peer's side. A line that is short or malformed is
// skipped and the search goes on.
std::optional<uid_t> searchTable(const std::string &table, const Endpoint &peerLocal, const Endpoint &peerRemote)
{
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uidText;
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uidText))
            continue;
        const auto local = parseTableEndpoint(localText);
        const auto remote = parseTableEndpoint(remoteText);
        if (!local || !remote || !(*local == peerLocal) || !(*remote == peerRemote)) continue;
        try {
            size_t used = 0;
            const unsigned long uid = std::stoul(uidText, &used, 10);
            // stoul stops at the first non-digit, so the length check rejects a value such as
            // "1000x"; text it cannot convert at all throws and is passed over as well.
            if (used == uidText.size()) return static_cast<uid_t>(uid);
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

// A file that cannot be opened gives an empty string, which searchTable treats as a table without
// entries.
std::string readWhole(const char *path)
{
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace

std::optional<uid_t> tcpPeerOwnerIn(const std::string &tcpTable, const std::string &tcp6Table,
                                    const sockaddr_storage &local, const sockaddr_storage &remote)
{
    const auto ours = endpointOf(local);
    const auto theirs = endpointOf(remote);
    if (!ours || !theirs) return std::nullopt;
    // The peer's socket sees the connection the other way round.
    if (auto uid = searchTable(tcpTable, *theirs, *ours)) return uid;
    return searchTable(tcp6Table, *theirs, *ours);
}

std::optional<uid_t> tcpPeerOwner(const sockaddr_storage &local, const sockaddr_storage &remote)
{
    return tcpPeerOwnerIn(readWhole("/proc/net/tcp"), readWhole("/proc/net/tcp6"), local, remote);
}
