/*
 * Reduces a web address to its origin in one normal form, so that origins can be compared as text.
 * split cuts the address into lower-case scheme, host and port, originOf joins them again, and
 * current applies this to the environment setting or, when that is missing or refused, to the
 * built-in address.
 */
#include "SiteOrigin.h"

#include "LoopbackHost.h"
#include "TextUtil.h"

#include <cstdint>
#include <cstdlib>

#ifndef MURVANE_SITE_URL
#define MURVANE_SITE_URL "https://murvane.app"
#endif

namespace SiteOrigin {

namespace {

struct Parts {
    std::string scheme, host, port;
};

bool split(const std::string &url, Parts &parts)
{
    const auto separator = url.find("://");
    if (separator == std::string::npos) return false;
    parts.scheme = TextUtil::lower(url.substr(0, separator));
    if (parts.scheme != "http" && parts.scheme != "https") return false;
    std::string authority = url.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // What stands before the last @ is dropped: "a@b" names host b.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return false;
        // The brackets stay with the host: "[::1]:8080" gives "[::1]" and "8080".
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    // A scheme's default port is dropped, as browsers do, so https with port 443 and https without
    // a port give the same origin.
    if ((parts.scheme == "http" && port == "80") || (parts.scheme == "https" && port == "443")) port.clear();
    parts.host = TextUtil::lower(host);
    parts.port = port;
    return true;
}

} // namespace

std::string originOf(const std::string &url)
{
    Parts parts;
    if (!split(url, parts)) return {};
    return parts.scheme + "://" + parts.host + (parts.port.empty() ? "" : ":" + parts.port);
}

std::string current()
{
    if (const char *override = std::getenv("MURVANE_SITE_URL"); override && *override) {
        Parts parts;
        if (split(override, parts) && (parts.scheme == "https" || isLoopbackHost(parts.host))) return originOf(override);
    }
    return originOf(MURVANE_SITE_URL);
}

} // namespace SiteOrigin
