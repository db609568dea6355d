#pragma once

#include <QString>

// Whether `host` (as QUrl::host() gives it) names this machine: "localhost" or an address in
// 127.0.0.0/8, ::1 or an IPv4-mapped loopback address. A name that merely starts like an address
// ("127.0.0.1.example.com") is a name, not this machine. Plain http is accepted only towards such a
// host (the stand-in site and the developer's own servers).
bool isLoopbackHost(const QString &host);
