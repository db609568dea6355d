#include "ServedFolderRule.h"

#include "FileOps.h"
#include "FolderProvider.h"
#include "TextUtil.h"

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kRootOrHome[] = "The folder cannot be the root folder, the home folder or a folder holding it";
const char kHidden[] = "The folder cannot be a hidden folder or lie inside one";
const char kSystem[] = "The folder cannot be a system folder or lie inside one";
const char kOtherUser[] = "The folder belongs to another user";

// The system's own folders: neither they nor anything inside them is a music folder, whoever runs
// the program (root included).
const char *const kSystemFolders[] = {
    "/bin",  "/boot", "/dev",  "/efi", "/etc",  "/lib", "/lib32", "/lib64", "/libx32", "/lost+found",
    "/opt",  "/proc", "/root", "/run", "/sbin", "/snap", "/srv",  "/sys",  "/usr",   "/var",
};
// Folders that hold the folders of users and disks: they themselves are refused, what is inside
// them is judged like any other folder.
const char *const kSharedFolders[] = {"/tmp", "/home", "/media", "/mnt"};

std::vector<std::string> componentsOf(const std::string &path)
{
    std::vector<std::string> pieces;
    for (const std::string &piece : TextUtil::split(path, '/', false))
        if (!piece.empty() && piece != ".") pieces.push_back(piece);
    return pieces;
}

// Whether a component of `path` past its first `skipped` ones names a hidden entry.
bool hasHiddenComponent(const std::string &path, size_t skipped = 0)
{
    const std::vector<std::string> pieces = componentsOf(path);
    for (size_t i = skipped; i < pieces.size(); ++i)
        if (pieces[i][0] == '.') return true;
    return false;
}

} // namespace

namespace ServedFolderRule {

std::optional<std::string> pathRefusal(const std::string &canonical, const std::string &home)
{
    if (FileOps::sameOrInside(canonical, "/") || FileOps::sameOrInside(canonical, home)) return kRootOrHome;
    if (FileOps::sameOrInside(home, canonical)) {
        // The home folder may itself lie in a hidden or system folder: only what is below it counts.
        if (hasHiddenComponent(canonical, componentsOf(home).size())) return kHidden;
        return std::nullopt;
    }
    if (hasHiddenComponent(canonical)) return kHidden;
    for (const char *system : kSystemFolders)
        if (FileOps::sameOrInside(system, canonical)) return kSystem;
    for (const char *shared : kSharedFolders)
        if (FileOps::sameOrInside(canonical, shared)) return kSystem;
    return std::nullopt;
}

std::optional<std::string> folderRefusal(int folder, const std::string &home)
{
    const auto path = FileOps::pathOf(folder);
    if (!path) return "Cannot create folder: the path cannot be resolved";
    if (auto refusal = pathRefusal(*path, home)) return refusal;
    struct stat info{};
    if (::fstat(folder, &info) != 0 || info.st_uid != ::geteuid()) return kOtherUser;
    return std::nullopt;
}

std::string canonicalHome()
{
    const std::string home = FolderProvider::homeFolder();
    return FileOps::realPath(home).value_or(home);
}

} // namespace ServedFolderRule
