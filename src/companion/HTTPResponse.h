#pragma once

#include "FileHandle.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The body of a response: bytes in memory, a byte range of an open file, or nothing.
struct ResponseBody {
    enum class Kind { data, file, none };
    Kind kind = Kind::none;
    std::string data;
    FileHandle handle;
    uint64_t offset = 0;
    uint64_t length = 0;

    static ResponseBody bytes(std::string content);
    static ResponseBody file(FileHandle handle, uint64_t offset, uint64_t length);
    static ResponseBody empty() { return {}; }
    uint64_t byteLength() const;
};

struct HTTPResponse {
    int64_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    ResponseBody body;

    // The first header of that name (any letter case), or nullptr.
    const std::string *header(const std::string &name) const;
};
