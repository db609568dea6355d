#pragma once

#include <string_view>

// Whether `host` names this machine: "localhost" (in any case) or an address in 127.0.0.0/8, ::1
// or an IPv4-mapped loopback address, with or without the brackets a URL puts around an IPv6
// address. A name that merely starts like an address ("127.0.0.1.example.com") is a name, not this
// machine. Plain http is accepted only towards such a host (the stand-in site and the developer's
// own servers).
bool isLoopbackHost(std::string_view host);
