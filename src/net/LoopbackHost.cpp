/*
 * Compares the host with the local name, then parses it as IPv6 and finally as IPv4, without any
 * name lookup.
 */
#include "LoopbackHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

bool isLoopbackHost(std::string_view host)
{
    const std::string_view localhost = "localhost";
    // Both ends are given, so lengths must match too.
    if (std::equal(host.begin(), host.end(), localhost.begin(), localhost.end(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        return true;
    // Brackets hold an IPv6 address only.
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string text(bracketed ? host.substr(1, host.size() - 2) : host);
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && reinterpret_cast<const uint8_t *>(&v6)[12] == 127);
    in_addr v4 {};
    return !bracketed && ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}
