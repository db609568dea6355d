#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An open file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle() { close(); }

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void close();

private:
    int m_fd = -1;
};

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
