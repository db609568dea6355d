#include "FileOps.h"

#include "ISODate.h"
#include "SecureRandom.h"
#include "TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

std::string prefixOf(const std::string &root) { return !root.empty() && root.back() == '/' ? root : root + "/"; }

bool inside(const std::string &root, const std::string &path) { return path.rfind(prefixOf(root), 0) == 0; }

} // namespace

std::string resolve(const std::string &root, const std::string &rel, bool followFinal)
{
    if (!isSafe(rel)) throw FileError(FileError::Kind::invalidPath);
    const std::string joined = root + "/" + rel;
    if (followFinal) {
        const auto canonical = realPath(joined);
        if (!canonical) throw FileError(FileError::Kind::notFound);
        if (*canonical == root || !inside(root, *canonical)) throw FileError(FileError::Kind::invalidPath);
        return *canonical;
    }
    const auto slash = joined.rfind('/');
    const std::string parent = joined.substr(0, slash);
    const std::string last = joined.substr(slash + 1);
    const auto canonicalParent = realPath(parent);
    if (!canonicalParent) throw FileError(FileError::Kind::notFound);
    if (*canonicalParent != root && !inside(root, *canonicalParent)) throw FileError(FileError::Kind::invalidPath);
    return *canonicalParent + "/" + last;
}

std::string ensureDirectory(const std::string &root, const std::string &relDir)
{
    std::string current = root;
    for (const std::string &piece : TextUtil::split(relDir, '/', false)) {
        current += "/" + piece;
        struct stat info{};
        if (::lstat(current.c_str(), &info) != 0) {
            if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) throw FileError::posix(errno);
            continue;
        }
        const auto canonical = realPath(current);
        if (!canonical) throw FileError(FileError::Kind::invalidPath);
        if (*canonical != root && !inside(root, *canonical)) throw FileError(FileError::Kind::invalidPath);
        if (::stat(canonical->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) throw FileError::posix(ENOTDIR);
        current = *canonical;
    }
    return current;
}

void setTimes(const std::string &path, int64_t ms)
{
    int64_t seconds = ms / 1000;
    if (ms % 1000 != 0 && ms < 0) --seconds;
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>((ms - seconds * 1000) * 1000000);
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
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

void renameNoReplace(const std::string &from, const std::string &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error == ENOENT) throw FileError(FileError::Kind::notFound);
    if (error == EEXIST) throw FileError(FileError::Kind::exists);
    if (error != EINVAL && error != ENOTSUP && error != ENOSYS) throw FileError::posix(error);
    // The file system has no exclusive rename: a hard link refuses an existing name in one step too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) throw FileError(FileError::Kind::exists);
        if (errno == ENOENT) throw FileError(FileError::Kind::notFound);
        throw FileError::posix(errno);
    }
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        throw FileError::posix(unlinkError);
    }
}

namespace {

int64_t millisOf(const timespec &t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

int64_t birthMillis(const std::string &path, const struct stat &info)
{
    struct statx extended{};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME))
        return static_cast<int64_t>(extended.stx_btime.tv_sec) * 1000 + extended.stx_btime.tv_nsec / 1000000;
    // Without a recorded birth time the last status change is the earliest time known.
    return std::min(millisOf(info.st_ctim), millisOf(info.st_mtim));
}

std::vector<std::string> entryNames(const std::string &folder, bool sorted)
{
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    if (sorted) std::sort(names.begin(), names.end());
    return names;
}

void walk(const std::string &folder, const std::string &prefix, std::vector<ListEntry> &out)
{
    for (const std::string &name : entryNames(folder, true)) {
        if (name[0] == '.') continue;
        const std::string full = folder + "/" + name;
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        struct stat info{};
        if (::lstat(full.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            walk(full, rel, out);
        } else if (S_ISREG(info.st_mode)) {
            out.push_back({rel, static_cast<int64_t>(info.st_size), ISODate::format(birthMillis(full, info)),
                           ISODate::format(millisOf(info.st_mtim))});
        }
    }
}

void makeDirectories(const std::string &path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

// Copies one regular file through a temporary name beside the destination; a copy that fails half-way
// leaves nothing under the final name, and an existing file is never replaced.
bool copyFile(const std::string &from, const std::string &to, const struct stat &info)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    const auto slash = to.rfind('/');
    std::string suffix = SecureRandom::hex(8);
    if (suffix.empty()) suffix = std::to_string(::getpid());
    const std::string temporary = to.substr(0, slash + 1) + ".copy-" + suffix + ".part";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) { ok = false; break; }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) { ok = false; break; }
            done += written;
        }
        if (!ok) break;
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (ok) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat(AT_FDCWD, temporary.c_str(), times, 0); // a failure keeps the copy
        try {
            renameNoReplace(temporary, to);
            return true;
        } catch (const FileError &) {
            ok = false;
        }
    }
    ::unlink(temporary.c_str());
    return false;
}

void copyWalk(const std::string &src, const std::string &dest, int depth,
              const std::optional<std::set<std::string>> &allowList, CopyCounts &counts)
{
    DIR *probe = ::opendir(src.c_str());
    if (!probe) return;
    ::closedir(probe);
    const std::vector<std::string> names = entryNames(src, false);
    makeDirectories(dest);
    for (const std::string &name : names) {
        if (depth == 0 && allowList && !allowList->count(name)) continue;
        const std::string from = src + "/" + name;
        const std::string to = dest + "/" + name;
        struct stat info{};
        if (::lstat(from.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            copyWalk(from, to, depth + 1, allowList, counts);
        } else if (S_ISREG(info.st_mode)) {
            struct stat existing{};
            if (::lstat(to.c_str(), &existing) == 0 || !copyFile(from, to, info))
                ++counts.skipped;
            else
                ++counts.copied;
        }
    }
}

} // namespace

std::vector<ListEntry> listAll(const std::string &root)
{
    std::vector<ListEntry> entries;
    walk(root, "", entries);
    return entries;
}

CopyCounts copyTree(const std::string &src, const std::string &dest, const std::optional<std::set<std::string>> &allowList)
{
    CopyCounts counts;
    copyWalk(src, dest, 0, allowList, counts);
    return counts;
}

} // namespace FileOps
