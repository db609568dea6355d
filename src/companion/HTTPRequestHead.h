#pragma once

#include <map>
#include <string>

// One parsed request head. Header names are lower case; repeated headers are joined with ", ".
struct HTTPRequestHead {
    std::string method;  // upper case
    std::string target;  // as sent, not decoded
    std::string version; // as sent, e.g. "HTTP/1.1"
    std::map<std::string, std::string> headers;

    // The target before the first "?", not percent-decoded.
    std::string path() const;
    // Decoded query parameters; the first value of a name wins.
    std::map<std::string, std::string> queryItems() const;
    // The header's value, or nullptr.
    const std::string *header(const std::string &lowerName) const;
};

// Percent-decodes text; answers false on an invalid escape or a decoded NUL-free rule violation.
bool percentDecode(const std::string &text, std::string &out);
