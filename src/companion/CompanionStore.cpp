#include "CompanionStore.h"

#include "SecureRandom.h"
#include "TextUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- in memory ----

InMemoryCompanionStore::InMemoryCompanionStore(std::optional<std::string> token, std::optional<std::string> dataDir)
    : m_token(std::move(token)), m_dataDir(std::move(dataDir))
{
}

std::optional<std::string> InMemoryCompanionStore::loadToken()
{
    std::lock_guard guard(m_lock);
    return m_token;
}

void InMemoryCompanionStore::saveToken(const std::string &token)
{
    std::lock_guard guard(m_lock);
    m_token = token;
}

std::optional<std::string> InMemoryCompanionStore::loadDataDir()
{
    std::lock_guard guard(m_lock);
    return m_dataDir;
}

void InMemoryCompanionStore::saveDataDir(const std::string &path)
{
    std::lock_guard guard(m_lock);
    m_dataDir = path;
}

std::optional<int64_t> InMemoryCompanionStore::loadPairWindowUntil()
{
    std::lock_guard guard(m_lock);
    return m_pairUntil;
}

void InMemoryCompanionStore::savePairWindowUntil(std::optional<int64_t> deadline)
{
    std::lock_guard guard(m_lock);
    m_pairUntil = deadline;
}

bool InMemoryCompanionStore::takePairWindow(int64_t nowMs)
{
    std::lock_guard guard(m_lock);
    const bool open = m_pairUntil && nowMs < *m_pairUntil;
    m_pairUntil.reset();
    return open;
}

// ---- files ----

namespace {

const char kTokenFile[] = "token";
const char kDataDirFile[] = "data-dir";
const char kPairWindowFile[] = "pair-window-until";

std::string homeDirectory()
{
    if (const char *home = std::getenv("HOME"); home && *home) return home;
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::optional<std::string> readAll(int fd)
{
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(chunk, static_cast<size_t>(got));
        if (content.size() > (1 << 20)) return std::nullopt; // these files hold a few bytes
    }
    return content;
}

std::optional<std::string> trimmedText(std::optional<std::string> content)
{
    if (!content || !TextUtil::isValidUtf8(*content)) return std::nullopt;
    std::string trimmed = TextUtil::trimWhitespace(*content);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Renames `from` in `dir` to "<name>.unreadable-<random>", never over an existing entry; answers the new name.
std::optional<std::string> moveAside(int dir, const std::string &from, const char *name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string suffix = SecureRandom::hex(8);
        if (suffix.empty()) suffix = std::to_string(::getpid()) + "-" + std::to_string(attempt);
        std::string aside = std::string(name) + ".unreadable-" + suffix;
        if (::renameat2(dir, from.c_str(), dir, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

void makeDirectories(const std::string &path)
{
    // Every folder this store creates is private to the user.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

} // namespace

FileCompanionStore::FileCompanionStore(std::optional<std::string> directory)
    : m_directory(directory ? *directory : defaultDirectory())
{
}

std::string FileCompanionStore::defaultDirectory()
{
    std::string home = homeDirectory();
    if (home.empty() || home.back() != '/') home += '/';
    return home + ".murvane";
}

int FileCompanionStore::openDirectory(bool create) const
{
    if (create) makeDirectories(m_directory);
    // A symbolic link in place of the folder is not followed.
    return ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<std::string> FileCompanionStore::read(const char *name) const
{
    // Only a regular file holds a value. A named pipe put at the name would block the open until
    // someone writes to it, so the entry is looked at first, opened without blocking and without
    // following a link, and checked again once open. Anything else is moved out of the way, so that
    // the value is made anew in a file of its own.
    const std::string path = m_directory + "/" + name;
    struct stat seen{};
    if (::lstat(path.c_str(), &seen) != 0) return std::nullopt;
    if (!S_ISREG(seen.st_mode)) {
        setAside(name, seen);
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto content = readAll(fd);
    ::close(fd);
    return trimmedText(std::move(content));
}

void FileCompanionStore::setAside(const char *name, const struct stat &seen) const
{
    const int dir = openDirectory(false);
    if (dir < 0) return;
    const auto aside = moveAside(dir, name, name);
    // A value written meanwhile by another process goes back to its name.
    struct stat moved{};
    if (aside && ::fstatat(dir, aside->c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
        (moved.st_dev != seen.st_dev || moved.st_ino != seen.st_ino))
        ::renameat2(dir, aside->c_str(), dir, name, RENAME_NOREPLACE);
    ::close(dir);
}

void FileCompanionStore::write(const char *name, const std::string &text, unsigned mode) const
{
    const int dir = openDirectory(true);
    if (dir < 0) return;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        std::string suffix = SecureRandom::hex(8);
        if (suffix.empty()) suffix = std::to_string(::getpid()) + "-" + std::to_string(attempt);
        temporary = std::string(".") + name + ".tmp-" + suffix;
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        ::close(dir);
        return;
    }
    bool ok = ::fchmod(fd, mode) == 0; // the umask may have narrowed it further than asked
    const char *bytes = text.data();
    size_t left = text.size();
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        bytes += written;
        left -= static_cast<size_t>(written);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename replaces whatever stands at the name, a symbolic link included, without following it;
    // only a folder there cannot be replaced, and is set aside first.
    bool placed = ok && ::renameat(dir, temporary.c_str(), dir, name) == 0;
    struct stat there{};
    if (ok && !placed && ::fstatat(dir, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(there.st_mode)) {
        setAside(name, there);
        placed = ::renameat(dir, temporary.c_str(), dir, name) == 0;
    }
    if (!placed) ::unlinkat(dir, temporary.c_str(), 0);
    ::close(dir);
}

std::optional<std::string> FileCompanionStore::loadToken() { return read(kTokenFile); }
void FileCompanionStore::saveToken(const std::string &token) { write(kTokenFile, token, 0600); }
std::optional<std::string> FileCompanionStore::loadDataDir() { return read(kDataDirFile); }
void FileCompanionStore::saveDataDir(const std::string &path) { write(kDataDirFile, path, 0644); }

std::optional<int64_t> FileCompanionStore::loadPairWindowUntil()
{
    const auto text = read(kPairWindowFile);
    if (!text) return std::nullopt;
    return JSNumber::parseInt(*text);
}

void FileCompanionStore::savePairWindowUntil(std::optional<int64_t> deadline)
{
    if (deadline) {
        write(kPairWindowFile, std::to_string(*deadline), 0644);
        return;
    }
    ::unlink((m_directory + "/" + kPairWindowFile).c_str());
}

bool FileCompanionStore::takePairWindow(int64_t nowMs)
{
    // Renaming the file away is the atomic claim: of concurrent claimers only one rename succeeds.
    const int dir = openDirectory(false);
    if (dir < 0) return false;
    std::string suffix = SecureRandom::hex(8);
    if (suffix.empty()) suffix = std::to_string(::getpid());
    const std::string claimed = std::string(".") + kPairWindowFile + ".claim-" + suffix;
    if (::renameat(dir, kPairWindowFile, dir, claimed.c_str()) != 0) {
        ::close(dir);
        return false;
    }
    std::optional<std::string> content;
    struct stat seen{};
    if (::fstatat(dir, claimed.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(seen.st_mode)) {
        // Not a deadline: set aside like any such entry, and the window is closed.
        if (!moveAside(dir, claimed, kPairWindowFile)) ::unlinkat(dir, claimed.c_str(), 0);
        ::close(dir);
        return false;
    }
    const int fd = ::openat(dir, claimed.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat opened{};
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) content = readAll(fd);
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir, claimed.c_str(), 0);
    ::close(dir);
    const auto text = trimmedText(std::move(content));
    const auto deadline = text ? JSNumber::parseInt(*text) : std::nullopt;
    return deadline && nowMs < *deadline;
}

// ---- JSNumber ----

namespace {

// Length of a Unicode space separator or tab at `i` (UTF-8), or 0; line breaks are not included.
size_t horizontalSpaceAt(const std::string &t, size_t i)
{
    const auto b = [&](size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0u; };
    const unsigned c = b(i);
    if (c == ' ' || c == '\t') return 1;
    if (c == 0xc2 && b(i + 1) == 0xa0) return 2;
    if (c == 0xe1 && b(i + 1) == 0x9a && b(i + 2) == 0x80) return 3;
    if (c == 0xe2 && b(i + 1) == 0x80 && ((b(i + 2) >= 0x80 && b(i + 2) <= 0x8a) || b(i + 2) == 0xaf)) return 3;
    if (c == 0xe2 && b(i + 1) == 0x81 && b(i + 2) == 0x9f) return 3;
    if (c == 0xe3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;
    return 0;
}

} // namespace

std::optional<int64_t> JSNumber::parseInt(const std::string &text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t n = horizontalSpaceAt(text, begin);
        if (n == 0) break;
        begin += n;
    }
    // Trailing spaces never reach the collected prefix, so only the front needs trimming.
    std::string prefix;
    for (size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if ((i == begin && (c == '-' || c == '+')) || (c >= '0' && c <= '9')) {
            prefix += c;
            continue;
        }
        break;
    }
    long long value = 0;
    if (!TextUtil::parseInt64(prefix, 10, value)) return std::nullopt;
    return value;
}
