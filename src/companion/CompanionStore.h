#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>

// The companion's three persistent values: the pairing token, the served folder and the deadline of
// the pairing window (milliseconds since 1970). Loads answer nullopt when nothing can be read; saves
// fail silently.
class CompanionStore {
public:
    virtual ~CompanionStore() = default;
    virtual std::optional<std::string> loadToken() = 0;
    virtual void saveToken(const std::string &token) = 0;
    virtual std::optional<std::string> loadDataDir() = 0;
    virtual void saveDataDir(const std::string &path) = 0;
    virtual std::optional<int64_t> loadPairWindowUntil() = 0;
    virtual void savePairWindowUntil(std::optional<int64_t> deadline) = 0;
    // Closes the pairing window and answers whether it was open at `nowMs`, as one step: of several
    // concurrent callers within one window only one is answered true.
    virtual bool takePairWindow(int64_t nowMs) = 0;
};

class InMemoryCompanionStore final : public CompanionStore {
public:
    InMemoryCompanionStore(std::optional<std::string> token, std::optional<std::string> dataDir);

    std::optional<std::string> loadToken() override;
    void saveToken(const std::string &token) override;
    std::optional<std::string> loadDataDir() override;
    void saveDataDir(const std::string &path) override;
    std::optional<int64_t> loadPairWindowUntil() override;
    void savePairWindowUntil(std::optional<int64_t> deadline) override;
    bool takePairWindow(int64_t nowMs) override;

private:
    std::mutex m_lock;
    std::optional<std::string> m_token;
    std::optional<std::string> m_dataDir;
    std::optional<int64_t> m_pairUntil;
};

// One small text file per value in a private folder (by default ~/.murvane, created 0700). Files
// are written under a temporary name created exclusively and renamed into place, so a reader never
// sees a half-written token and a planted symbolic link is replaced, never written through. Only a
// regular file is read, opened without blocking or following links; anything else at a file's name
// (a named pipe, a link, a folder, a socket) reads as missing and is set aside as
// "<name>.unreadable-<random>", so that the value is made anew.
class FileCompanionStore final : public CompanionStore {
public:
    explicit FileCompanionStore(std::optional<std::string> directory);

    const std::string &directory() const { return m_directory; }
    static std::string defaultDirectory();

    std::optional<std::string> loadToken() override;
    void saveToken(const std::string &token) override;
    std::optional<std::string> loadDataDir() override;
    void saveDataDir(const std::string &path) override;
    std::optional<int64_t> loadPairWindowUntil() override;
    void savePairWindowUntil(std::optional<int64_t> deadline) override;
    bool takePairWindow(int64_t nowMs) override;

private:
    std::optional<std::string> read(const char *name) const;
    // Moves the entry `seen` at `name` (not a regular file) to "<name>.unreadable-<random>".
    void setAside(const char *name, const struct stat &seen) const;
    void write(const char *name, const std::string &text, unsigned mode) const;
    int openDirectory(bool create) const;

    std::string m_directory;
};

// JavaScript's parseInt with base 10, integer result: the leading signed decimal digits.
namespace JSNumber {
std::optional<int64_t> parseInt(const std::string &text);
}
