#pragma once

#include "FileHandle.h"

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

// Operations over the served folder. The folder is one open descriptor, taken once (`openFolder`);
// every relative path is resolved beneath that descriptor and acted on through descriptors, never
// through the path again, so entries renamed or replaced by links while a request runs cannot lead
// it outside the folder, and neither can the folder itself being replaced after it was taken.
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

// An entry beneath the served folder named by the folder that holds it (a descriptor) and its last
// name, taken literally: it may be missing, or be a link that is not followed.
struct Entry {
    FileHandle folder;
    std::string name;
};

// How a path is resolved beneath a folder: by the kernel (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS), or, where the kernel has no openat2 or a filter forbids it, by a walk of
// one component at a time, each opened with O_NOFOLLOW and each link read and followed by hand.
enum class Resolver { kernel, walk };
Resolver defaultResolver();
bool resolverAvailable(Resolver resolver);
// Chooses the resolver for the whole process (tests run every case both ways).
void useResolver(Resolver resolver);

const std::map<std::string, std::string> &mime();

bool isSafe(const std::string &rel);
// Opens a folder to serve, following the links of `path` once, now. Throws notFound or posix.
FileHandle openFolder(const std::string &path);
// `rel` beneath `root`, every link on the way followed while it stays beneath (the last one
// included), opened with `flags` (O_PATH for a descriptor that only names it). The root itself is
// never a target. Throws invalidPath (outside, or the root), notFound, or posix.
FileHandle resolve(int root, const std::string &rel, int flags);
// `rel` beneath `root` with its last component taken literally. Throws invalidPath or notFound.
Entry resolveEntry(int root, const std::string &rel);
// Creates the missing folders of `relDir` beneath `root` (0755) and answers the last one's
// descriptor (a copy of `root` when there are none). Folders made before a failure stay.
FileHandle ensureDirectory(int root, const std::string &relDir);
// Sets the access and modification times of what the descriptor names (O_PATH descriptors too).
void setTimes(int file, int64_t ms);
std::string extname(const std::string &name);
// Renames without ever replacing an existing destination, in one step.
void renameNoReplace(int fromFolder, const std::string &from, int toFolder, const std::string &to);
std::vector<ListEntry> listAll(int root);
CopyCounts copyTree(int src, int dest, const std::optional<std::set<std::string>> &allowList);
// The canonical form of a path (symbolic links resolved), or nullopt.
std::optional<std::string> realPath(const std::string &path);
// The path an open descriptor names now, or nullopt.
std::optional<std::string> pathOf(int fd);
// The canonical form an absolute path will have once its missing folders exist: its deepest existing
// ancestor resolved, the rest appended as written. Nothing is created.
std::optional<std::string> plannedPath(const std::string &absolute);
// Whether `inner` is `outer` or lies beneath it, compared component by component ("/" holds everything).
bool sameOrInside(const std::string &outer, const std::string &inner);

} // namespace FileOps
