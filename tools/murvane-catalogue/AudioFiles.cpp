#include "AudioFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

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

std::vector<std::string> collect(const std::vector<std::string> &paths, std::vector<Skipped> &skipped)
{
    std::vector<std::string> files;
    for (const std::string &given : paths) {
        std::error_code ec;
        const fs::path path = fs::absolute(given).lexically_normal();
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) {
            std::vector<std::string> inside;
            for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file(ec) && isAudioName(it->path()))
                    inside.push_back(it->path().lexically_normal().string());
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else if (fs::is_regular_file(status) && ::access(path.c_str(), R_OK) == 0) {
            files.push_back(path.string());
        } else {
            skipped.push_back({ given, whyNotReadable(path) });
        }
    }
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
