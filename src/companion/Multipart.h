#pragma once

#include "HTTPConnection.h"

#include <cstdint>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>

struct MultipartResult {
    std::map<std::string, std::string> fields; // first occurrence of a name wins
    std::optional<std::string> filename;       // the file part's name as sent
    int64_t size = 0;                          // bytes written to the file
};

// Reads a "multipart/form-data" body while it arrives: the part named "file" goes straight to disk,
// small text fields stay in memory.
namespace Multipart {

constexpr size_t kDelimiterLineLimit = 1024;
constexpr size_t kHeaderBlockLimit = 65536;
constexpr size_t kFieldLimit = 1048576;

std::optional<std::string> boundary(const std::string *contentType);
// Writes the file part into a new file at `filePath` (relative to the folder `directory` when it is
// not AT_FDCWD), created exclusively (never through an existing name or a link). Throws HTTPError 400
// "Bad multipart" / "Truncated multipart body", the body's errors, or std::system_error when the file
// cannot be created or written.
MultipartResult parse(RequestBody &body, const std::string &boundary, const std::string &filePath,
                      int directory = AT_FDCWD);

// The quoted value of `key` in one header line (exposed for tests).
std::optional<std::string> param(const std::string &key, const std::string &line);

} // namespace Multipart
