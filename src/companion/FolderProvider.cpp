/*
 * Works out which folder is served and keeps it as a path. At start an explicit path wins over the
 * stored one. Later changes take two steps: prepareFolder creates and canonicalises a folder but
 * leaves the current one alone, and commitFolder makes its argument current and then stores it.
 */
#include "FolderProvider.h"

#include "FileOps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

std::string FolderProvider::homeFolder()
{
    // A HOME set to an empty string counts as unset.
    if (const char *value = std::getenv("HOME"); value && *value) return value;
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

namespace {

// Removes "." and ".." components and a trailing "/", without touching the disk.
std::string standardized(const std::string &path)
{
    // Works on the text alone: "/a/link/../b" becomes "/a/b" even when link leads elsewhere.
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

} // namespace

std::string PathFolderProvider::expandTilde(const std::string &path)
{
    if (path == "~") return homeFolder();
    if (path.rfind("~/", 0) == 0) return homeFolder() + path.substr(1);
    return path;
}

std::string FolderProvider::absoluteFolder(const std::string &path) const
{
    std::string folder = PathFolderProvider::expandTilde(path);
    if (folder.empty() || folder[0] != '/') folder = std::filesystem::current_path().string() + "/" + folder;
    return standardized(folder);
}

PathFolderProvider::PathFolderProvider(std::optional<std::string> initial, std::shared_ptr<CompanionStore> store)
    : m_store(std::move(store))
{
    std::optional<std::string> start = std::move(initial);
    if (!start && m_store) {
        if (auto saved = m_store->loadDataDir()) start = expandTilde(*saved);
    }
    if (!start) return;
    // A failure here does not stop the start: realPath then finds nothing and the path is kept as
    // written.
    std::error_code ignored;
    std::filesystem::create_directories(*start, ignored);
    m_current = FileOps::realPath(*start).value_or(*start);
}

std::optional<std::string> PathFolderProvider::folderURL() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

std::string PathFolderProvider::prepareFolder(const std::string &path)
{
    const std::string folder = absoluteFolder(path);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw FolderError("The folder “" + folder + "” couldn’t be created: " + error.message());
    return FileOps::realPath(folder).value_or(folder);
}

void PathFolderProvider::commitFolder(const std::string &folder)
{
    {
        // The lock covers the assignment only, so folderURL never waits for the store to save.
        std::lock_guard guard(m_lock);
        m_current = folder;
    }
    if (m_store) m_store->saveDataDir(folder);
}
