#include "AudioFiles.h"
#include "Shown.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace AudioFiles {

namespace {

// Why a path given on the command line cannot be read, in the user's words.
std::string whyNotReadable(const fs::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == EACCES ? "permission denied" : errno == ENOENT || errno == ENOTDIR ? "no such file or folder" : std::strerror(errno);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return "not a regular file";
    return "permission denied";
}

using FolderIdentity = std::pair<dev_t, ino_t>;

std::optional<FolderIdentity> folderIdentity(const fs::path &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderIdentity { st.st_dev, st.st_ino };
}

bool isUnder(const fs::path &path, const std::vector<fs::path> &folders)
{
    const std::string text = path.string() + '/';
    for (const fs::path &folder : folders) {
        const std::string prefix = folder.string() == "/" ? "/" : folder.string() + '/';
        if (text.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// One walk over the folders given: the folders read so far (by device and inode) and where the
// given folders really are.
struct Walk {
    std::set<FolderIdentity> read;
    std::vector<fs::path> givenReally;
    std::vector<std::string> files;
    std::vector<Skipped> notFollowed;

    // Reads `folder` (its own path kept, links and all) and what lies under it, in name order so
    // that which of two links to one folder is followed never changes between runs. Folders that
    // cannot be listed are passed over; the walk goes on. A folder read already (a given folder
    // inside another, a folder mounted inside itself) is not read again.
    void folder(const fs::path &folder)
    {
        const auto identity = folderIdentity(folder);
        if (!identity || !read.insert(*identity).second)
            return;
        std::error_code ec;
        std::vector<fs::path> entries;
        for (auto it = fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            entries.push_back(it->path());
        std::sort(entries.begin(), entries.end());
        for (const fs::path &entry : entries) {
            const fs::file_status status = fs::status(entry, ec);
            if (fs::is_directory(status)) {
                if (fs::is_symlink(fs::symlink_status(entry, ec)) && !follows(entry))
                    continue;
                this->folder(entry);
            } else if (fs::is_regular_file(status) && isAudioName(entry)) {
                files.push_back(entry.lexically_normal().string());
            }
        }
    }

    // Whether a linked folder is read under the link: not when it leads into a folder given or to
    // one read already (a loop leads to a folder it lies in, which is read already).
    bool follows(const fs::path &link)
    {
        std::error_code ec;
        const fs::path target = fs::canonical(link, ec);
        const auto identity = folderIdentity(link);
        if (ec || !identity)
            return false;
        if (isUnder(target, givenReally)) {
            notFollowed.push_back({ link.string(), "it leads to " + shown(target.string()) + ", which is read as it is" });
            return false;
        }
        if (read.count(*identity)) {
            notFollowed.push_back({ link.string(), "it leads to " + shown(target.string()) + ", which is read already" });
            return false;
        }
        return true;
    }
};

} // namespace

bool isAudioName(const fs::path &path)
{
    static const std::set<std::string> extensions = { ".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".m4b", ".mp4",
        ".aac", ".wav", ".wave", ".aif", ".aiff", ".aifc", ".caf", ".wma", ".wv", ".ape", ".mka", ".webm", ".mkv", ".mov",
        ".ac3", ".dts", ".amr", ".au", ".snd", ".mpc", ".tta", ".mp2", ".spx", ".3gp" };
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extensions.count(ext) > 0;
}

std::vector<std::string> collect(const std::vector<std::string> &paths, std::vector<Skipped> &skipped,
    std::vector<Skipped> *notFollowed)
{
    Walk walk;
    std::vector<fs::path> folders;
    for (const std::string &given : paths) {
        std::error_code ec;
        const fs::path path = fs::absolute(given).lexically_normal();
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            folders.push_back(path);
            walk.givenReally.push_back(fs::canonical(path, ec));
        } else if (fs::is_regular_file(status) && ::access(path.c_str(), R_OK) == 0) {
            walk.files.push_back(path.string());
        } else {
            skipped.push_back({ given, whyNotReadable(path) });
        }
    }
    for (const fs::path &folder : folders)
        walk.folder(folder);
    if (notFollowed)
        *notFollowed = std::move(walk.notFollowed);
    std::vector<std::string> files = std::move(walk.files);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

std::string folderPrefix(const std::string &folder)
{
    std::string prefix = fs::absolute(folder).lexically_normal().string();
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return prefix;
}

} // namespace AudioFiles
