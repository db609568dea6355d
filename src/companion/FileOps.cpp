#include "FileOps.h"

#include "ISODate.h"
#include "SecureRandom.h"
#include "TextUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FileOps {

const std::map<std::string, std::string> &mime()
{
    static const std::map<std::string, std::string> table = {
        {".mp3", "audio/mpeg"}, {".flac", "audio/flac"}, {".wav", "audio/wav"},  {".aiff", "audio/aiff"},
        {".aac", "audio/aac"},  {".ogg", "audio/ogg"},   {".m4a", "audio/mp4"},  {".png", "image/png"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".pdf", "application/pdf"}, {".webp", "image/webp"},
    };
    return table;
}

std::optional<std::string> realPath(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::optional<std::string> pathOf(int fd)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size() || target[0] != '/') return std::nullopt;
    target.resize(static_cast<size_t>(length));
    return target;
}

std::optional<std::string> plannedPath(const std::string &absolute)
{
    if (absolute.empty() || absolute[0] != '/') return std::nullopt;
    std::string existing = absolute;
    std::string rest;
    for (;;) {
        if (auto canonical = realPath(existing.empty() ? "/" : existing)) {
            if (rest.empty()) return canonical;
            return (*canonical == "/" ? "" : *canonical) + rest;
        }
        const auto slash = existing.rfind('/');
        if (slash == std::string::npos || existing.empty()) return std::nullopt;
        const std::string piece = existing.substr(slash + 1);
        // A missing component cannot be resolved, so one that would climb is not planned around.
        if (piece == "..") return std::nullopt;
        if (!piece.empty() && piece != ".") rest = "/" + piece + rest;
        existing.resize(slash);
    }
}

bool sameOrInside(const std::string &outer, const std::string &inner)
{
    const std::vector<std::string> a = TextUtil::split(outer, '/', false);
    const std::vector<std::string> b = TextUtil::split(inner, '/', false);
    auto meaningful = [](const std::vector<std::string> &pieces) {
        std::vector<std::string> kept;
        for (const std::string &piece : pieces)
            if (!piece.empty() && piece != ".") kept.push_back(piece);
        return kept;
    };
    const std::vector<std::string> x = meaningful(a), y = meaningful(b);
    return x.size() <= y.size() && std::equal(x.begin(), x.end(), y.begin());
}

bool isSafe(const std::string &rel)
{
    if (rel.empty() || rel[0] == '/' || rel[0] == '\\') return false;
    if (rel.find('\\') != std::string::npos || rel.find('\0') != std::string::npos) return false;
    for (const std::string &piece : TextUtil::split(rel, '/', true))
        if (piece.empty() || piece == "." || piece == "..") return false;
    return true;
}

namespace {

// Not an errno value: the resolution ended on the root itself.
constexpr int kIsRoot = -1;
// Links followed within one resolution, as the kernel allows.
constexpr int kLinkLimit = 40;

int rawOpenat2(int folder, const std::string &path, int flags)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags) | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how));
}

bool kernelResolves()
{
    static const bool works = [] {
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return false;
        const int fd = rawOpenat2(root, ".", O_PATH);
        const int error = errno;
        ::close(root);
        if (fd >= 0) ::close(fd);
        // ENOSYS: the kernel has no openat2; EPERM: a system-call filter forbids it.
        return fd >= 0 || (error != ENOSYS && error != EPERM);
    }();
    return works;
}

std::atomic<int> g_resolver{-1}; // -1: the default

Resolver currentResolver()
{
    const int chosen = g_resolver.load(std::memory_order_relaxed);
    return chosen < 0 ? defaultResolver() : static_cast<Resolver>(chosen);
}

FileHandle duplicate(int fd)
{
    FileHandle copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.isOpen()) throw FileError::posix(errno);
    return copy;
}

bool sameObject(int a, int b)
{
    struct stat x{}, y{};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::optional<std::string> linkText(int link)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(link, "", text.data(), text.size());
        if (length < 0) return std::nullopt;
        if (static_cast<size_t>(length) < text.size()) {
            text.resize(static_cast<size_t>(length));
            return text;
        }
        if (text.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        text.resize(text.size() * 2);
    }
}

// What one resolution answers: an opened target, or the folder and last name of a literal entry,
// or an errno value (kIsRoot when it ended on the root itself).
struct Walked {
    FileHandle target;
    Entry entry;
    int error = 0;
};

Walked failed(int error)
{
    Walked walked;
    walked.error = error;
    return walked;
}

// Follows `rel` beneath `root` one component at a time. Each component is opened beneath the
// folder reached so far with O_NOFOLLOW, so nothing is followed that was not checked: a link is read
// through its own descriptor and its text followed by hand ("..", never above the root; an absolute
// text leads outside). With `literalLast` the last component is not opened.
Walked walkBeneath(int root, const std::string &rel, bool literalLast, int flags)
{
    std::vector<FileHandle> folders; // the folders below the root reached so far
    auto top = [&] { return folders.empty() ? root : folders.back().fd(); };
    const std::vector<std::string> pieces = TextUtil::split(rel, '/', true);
    std::deque<std::string> pending(pieces.begin(), pieces.end());
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (folders.empty()) return failed(EXDEV);
            folders.pop_back();
            continue;
        }
        const bool last = pending.empty();
        if (last && literalLast) {
            Walked walked;
            walked.entry = {duplicate(top()), name};
            return walked;
        }
        FileHandle node(::openat(top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!node.isOpen()) return failed(errno);
        struct stat info{};
        if (::fstat(node.fd(), &info) != 0) return failed(errno);
        if (S_ISLNK(info.st_mode)) {
            if (++links > kLinkLimit) return failed(ELOOP);
            const auto text = linkText(node.fd());
            if (!text) return failed(errno);
            if (text->empty()) return failed(ENOENT);
            if ((*text)[0] == '/') return failed(EXDEV);
            const std::vector<std::string> more = TextUtil::split(*text, '/', true);
            pending.insert(pending.begin(), more.begin(), more.end());
            continue;
        }
        if (!last) {
            if (!S_ISDIR(info.st_mode)) return failed(ENOTDIR);
            folders.push_back(std::move(node));
            continue;
        }
        if ((flags & O_DIRECTORY) && !S_ISDIR(info.st_mode)) return failed(ENOTDIR);
        Walked walked;
        if (flags & O_PATH) {
            walked.target = std::move(node);
            return walked;
        }
        // Opened again by name with O_NOFOLLOW: a link put there meanwhile fails instead of leading on.
        walked.target = FileHandle(::openat(top(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
        if (!walked.target.isOpen()) return failed(errno);
        return walked;
    }
    // The path ended on a folder reached through a link ("x -> sub/." or "x -> sub/..").
    if (folders.empty()) return failed(kIsRoot);
    Walked walked;
    walked.target = (flags & O_PATH) ? std::move(folders.back())
                                     : FileHandle(::openat(top(), ".", flags | O_CLOEXEC));
    if (!walked.target.isOpen()) return failed(errno);
    return walked;
}

Walked openBeneath(int root, const std::string &rel, int flags)
{
    if (currentResolver() == Resolver::kernel) {
        for (int attempt = 0;; ++attempt) {
            Walked walked;
            walked.target = FileHandle(rawOpenat2(root, rel, flags));
            if (walked.target.isOpen()) {
                if (sameObject(walked.target.fd(), root)) return failed(kIsRoot);
                return walked;
            }
            // The kernel asks for another try when a rename raced a ".." on the way.
            if (errno == EAGAIN && attempt < 64) continue;
            if (errno != ENOSYS && errno != EPERM) return failed(errno);
            break;
        }
    }
    return walkBeneath(root, rel, false, flags);
}

[[noreturn]] void throwResolution(int error)
{
    if (error == EXDEV || error == kIsRoot) throw FileError(FileError::Kind::invalidPath);
    if (error == EMFILE || error == ENFILE || error == ENOMEM) throw FileError::posix(error);
    throw FileError(FileError::Kind::notFound);
}

std::string parentOf(const std::string &rel)
{
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string lastOf(const std::string &rel)
{
    const auto slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

} // namespace

Resolver defaultResolver() { return kernelResolves() ? Resolver::kernel : Resolver::walk; }

bool resolverAvailable(Resolver resolver) { return resolver == Resolver::walk || kernelResolves(); }

void useResolver(Resolver resolver) { g_resolver.store(static_cast<int>(resolver), std::memory_order_relaxed); }

FileHandle openFolder(const std::string &path)
{
    FileHandle folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen()) return folder;
    if (errno == ENOENT || errno == ENOTDIR) throw FileError(FileError::Kind::notFound);
    throw FileError::posix(errno);
}

FileHandle resolve(int root, const std::string &rel, int flags)
{
    if (!isSafe(rel)) throw FileError(FileError::Kind::invalidPath);
    Walked walked = openBeneath(root, rel, flags);
    if (walked.error != 0) throwResolution(walked.error);
    return std::move(walked.target);
}

Entry resolveEntry(int root, const std::string &rel)
{
    if (!isSafe(rel)) throw FileError(FileError::Kind::invalidPath);
    const std::string parent = parentOf(rel);
    if (parent.empty()) return {duplicate(root), rel};
    Walked walked = openBeneath(root, parent, O_PATH | O_DIRECTORY);
    if (walked.error == kIsRoot) return {duplicate(root), lastOf(rel)}; // a link to the root is the root
    if (walked.error != 0) throwResolution(walked.error);
    return {std::move(walked.target), lastOf(rel)};
}

FileHandle ensureDirectory(int root, const std::string &relDir)
{
    FileHandle current = duplicate(root);
    std::string prefix;
    for (const std::string &piece : TextUtil::split(relDir, '/', false)) {
        prefix += (prefix.empty() ? "" : "/") + piece;
        struct stat info{};
        if (::fstatat(current.fd(), piece.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (::mkdirat(current.fd(), piece.c_str(), 0755) != 0 && errno != EEXIST) throw FileError::posix(errno);
        }
        // What is there now, followed beneath the root: a link may name a folder inside, never outside.
        Walked walked = openBeneath(root, prefix, O_PATH | O_DIRECTORY);
        if (walked.error == kIsRoot) {
            current = duplicate(root);
            continue;
        }
        if (walked.error == ENOTDIR) throw FileError::posix(ENOTDIR);
        if (walked.error == EMFILE || walked.error == ENFILE || walked.error == ENOMEM)
            throw FileError::posix(walked.error);
        if (walked.error != 0) throw FileError(FileError::Kind::invalidPath);
        current = std::move(walked.target);
    }
    return current;
}

void setTimes(int file, int64_t ms)
{
    int64_t seconds = ms / 1000;
    if (ms % 1000 != 0 && ms < 0) --seconds;
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>((ms - seconds * 1000) * 1000000);
    times[1] = times[0];
    int result = ::utimensat(file, "", times, AT_EMPTY_PATH);
    if (result != 0 && errno == EINVAL) {
        // A kernel without AT_EMPTY_PATH here: the descriptor's own name in /proc leads to the same object.
        const std::string self = "/proc/self/fd/" + std::to_string(file);
        result = ::utimensat(AT_FDCWD, self.c_str(), times, 0);
    }
    if (result != 0) {
        if (errno == ENOENT) throw FileError(FileError::Kind::notFound);
        throw FileError::posix(errno);
    }
}

std::string extname(const std::string &name)
{
    const auto slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot);
}

void renameNoReplace(int fromFolder, const std::string &from, int toFolder, const std::string &to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error == ENOENT) throw FileError(FileError::Kind::notFound);
    if (error == EEXIST) throw FileError(FileError::Kind::exists);
    if (error != EINVAL && error != ENOTSUP && error != ENOSYS) throw FileError::posix(error);
    // The file system has no exclusive rename: a hard link refuses an existing name in one step too.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) {
        if (errno == EEXIST) throw FileError(FileError::Kind::exists);
        if (errno == ENOENT) throw FileError(FileError::Kind::notFound);
        throw FileError::posix(errno);
    }
    if (::unlinkat(fromFolder, from.c_str(), 0) != 0) {
        const int unlinkError = errno;
        ::unlinkat(toFolder, to.c_str(), 0);
        throw FileError::posix(unlinkError);
    }
}

namespace {

int64_t millisOf(const timespec &t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

int64_t birthMillis(int folder, const std::string &name, const struct stat &info)
{
    struct statx extended{};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME))
        return static_cast<int64_t>(extended.stx_btime.tv_sec) * 1000 + extended.stx_btime.tv_nsec / 1000000;
    // Without a recorded birth time the last status change is the earliest time known.
    return std::min(millisOf(info.st_ctim), millisOf(info.st_mtim));
}

// The names in a folder, read through a descriptor of its own; empty when it cannot be read.
std::vector<std::string> entryNames(int folder, bool sorted)
{
    std::vector<std::string> names;
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return names;
    DIR *dir = ::fdopendir(readable);
    if (!dir) {
        ::close(readable);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    if (sorted) std::sort(names.begin(), names.end());
    return names;
}

// A sub-folder opened beneath its parent, never through a link.
FileHandle subFolder(int parent, const std::string &name)
{
    return FileHandle(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void walk(int folder, const std::string &prefix, std::vector<ListEntry> &out)
{
    for (const std::string &name : entryNames(folder, true)) {
        if (name[0] == '.') continue;
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        struct stat info{};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            const FileHandle sub = subFolder(folder, name);
            if (sub.isOpen()) walk(sub.fd(), rel, out);
        } else if (S_ISREG(info.st_mode)) {
            out.push_back({rel, static_cast<int64_t>(info.st_size), ISODate::format(birthMillis(folder, name, info)),
                           ISODate::format(millisOf(info.st_mtim))});
        }
    }
}

// The permission bits a copy is made with: the source's own, never the set-id or sticky bits. The
// process's umask narrows them further, so a copy is never readable by more users than its source.
mode_t copyMode(const struct stat &source)
{
    return source.st_mode & 0777;
}

// Copies one regular file through a temporary name beside the destination; a copy that fails half-way
// leaves nothing under the final name, and an existing file is never replaced.
bool copyFile(int fromFolder, const std::string &name, int toFolder)
{
    const FileHandle in(::openat(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info{};
    if (!in.isOpen() || ::fstat(in.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string suffix = SecureRandom::hex(8);
    if (suffix.empty()) suffix = std::to_string(::getpid());
    const std::string temporary = ".copy-" + suffix + ".part";
    // Created with the source's bits from the start: there is no moment in which others may read it.
    FileHandle out(::openat(toFolder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            copyMode(info)));
    if (!out.isOpen()) return false;
    bool ok = true;
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const ssize_t got = ::read(in.fd(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) { ok = false; break; }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out.fd(), buffer.data() + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) { ok = false; break; }
            done += written;
        }
        if (!ok) break;
    }
    if (ok) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out.fd(), times); // a failure keeps the copy
    }
    if (::close(out.release()) != 0) ok = false; // a failed close can mean lost data
    if (ok) {
        try {
            renameNoReplace(toFolder, temporary, toFolder, name);
            return true;
        } catch (const FileError &) {
        }
    }
    ::unlinkat(toFolder, temporary.c_str(), 0);
    return false;
}

// `dest` is -1 when the destination folder could not be made: its files then count as skipped.
void copyWalk(int src, int dest, int depth, const std::optional<std::set<std::string>> &allowList, CopyCounts &counts)
{
    for (const std::string &name : entryNames(src, false)) {
        if (depth == 0 && allowList && !allowList->count(name)) continue;
        struct stat info{};
        if (::fstatat(src, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            const FileHandle from = subFolder(src, name);
            struct stat source{};
            if (!from.isOpen() || ::fstat(from.fd(), &source) != 0) continue;
            FileHandle to;
            bool made = false;
            if (dest >= 0) {
                // Made with the source's bits, and the owner's too while it is filled; a folder that is
                // there already keeps its own. A failure shows when it is opened.
                made = ::mkdirat(dest, name.c_str(), copyMode(source) | S_IRWXU) == 0;
                to = made ? FileHandle(::openat(dest, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
                          : subFolder(dest, name);
            }
            copyWalk(from.fd(), to.isOpen() ? to.fd() : -1, depth + 1, allowList, counts);
            // Then narrowed to what the source allows its owner: no bit that the source lacks remains.
            struct stat filled{};
            if (made && to.isOpen() && ::fstat(to.fd(), &filled) == 0 && (filled.st_mode & ~copyMode(source) & 0777) != 0)
                ::fchmod(to.fd(), filled.st_mode & (07000 | copyMode(source)));
        } else if (S_ISREG(info.st_mode)) {
            struct stat existing{};
            if (dest < 0 || ::fstatat(dest, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 ||
                !copyFile(src, name, dest))
                ++counts.skipped;
            else
                ++counts.copied;
        }
    }
}

} // namespace

std::vector<ListEntry> listAll(int root)
{
    std::vector<ListEntry> entries;
    walk(root, "", entries);
    return entries;
}

CopyCounts copyTree(int src, int dest, const std::optional<std::set<std::string>> &allowList)
{
    CopyCounts counts;
    copyWalk(src, dest, 0, allowList, counts);
    return counts;
}

} // namespace FileOps
