#pragma once

#include <string>

// The origin (scheme, host and port, as a browser writes an Origin header) of the product web site:
// the build setting MURVANE_SITE_URL, overridden at run time by the environment variable of the same
// name. Plain http is accepted only for loopback hosts; anything else falls back to the build setting.
namespace SiteOrigin {

std::string current();
// The origin of a base address, or empty when it is not an http(s) address.
std::string originOf(const std::string &url);

} // namespace SiteOrigin
