#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

// Finds the user that owns the socket at the other end of a loopback TCP connection, by reading the
// kernel's socket tables (/proc/net/tcp and /proc/net/tcp6): the peer's socket is the line whose
// local address is our remote address and whose remote address is our local address.
std::optional<uid_t> tcpPeerOwner(const sockaddr_storage &local, const sockaddr_storage &remote);

// The same search over the given table texts (the files' contents), for tests.
std::optional<uid_t> tcpPeerOwnerIn(const std::string &tcpTable, const std::string &tcp6Table,
                                    const sockaddr_storage &local, const sockaddr_storage &remote);
