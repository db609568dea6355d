#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The error of the throwing file operations; the routes turn each case into their own answer.
struct FileError : std::exception {
    enum class Kind { posix, notFound, invalidPath, exists };
    Kind kind;
    int code = 0; // errno for posix

    explicit FileError(Kind kind_, int code_ = 0) : kind(kind_), code(code_) {}
    static FileError posix(int code) { return FileError(Kind::posix, code); }
    const char *what() const noexcept override { return "file operation failed"; }
};

// Operations over the served folder. Paths are "/"-separated text; `root` is always the folder's
// canonical path, and every answer stays inside it.
namespace FileOps {

struct ListEntry {
    std::string filename;
    int64_t size = 0;
    std::string createdAt;
    std::string modifiedAt;
    bool operator==(const ListEntry &) const = default;
};

struct CopyCounts {
    int copied = 0;
    int skipped = 0;
};

const std::map<std::string, std::string> &mime();

bool isSafe(const std::string &rel);
std::string resolve(const std::string &root, const std::string &rel, bool followFinal);
std::string ensureDirectory(const std::string &root, const std::string &relDir);
void setTimes(const std::string &path, int64_t ms);
std::string extname(const std::string &name);
// Renames without ever replacing an existing destination, in one step.
void renameNoReplace(const std::string &from, const std::string &to);
std::vector<ListEntry> listAll(const std::string &root);
CopyCounts copyTree(const std::string &src, const std::string &dest, const std::optional<std::set<std::string>> &allowList);
// The canonical form of a path (symbolic links resolved), or nullopt.
std::optional<std::string> realPath(const std::string &path);
// The canonical form an absolute path will have once its missing folders exist: its deepest existing
// ancestor resolved, the rest appended as written. Nothing is created.
std::optional<std::string> plannedPath(const std::string &absolute);
// Whether `inner` is `outer` or lies beneath it, compared component by component ("/" holds everything).
bool sameOrInside(const std::string &outer, const std::string &inner);

} // namespace FileOps
