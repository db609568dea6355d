/*
 * Ties a store to the exact data file that was last checked, through a one-line text stamp kept in
 * the same folder. Both recording and matching build that line from a fresh stat of the data file,
 * so a stamp matches only while device, inode, size and modification time are all unchanged.
 */
#include "CheckedStamp.h"

#include "StoreLayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace CheckedStamp {

namespace {

std::string stateOf(const std::string &folder)
{
    struct stat st {};
    if (::stat((fs::path(folder) / StoreLayout::kDataFile).c_str(), &st) != 0)
        return {};
    // At most 94 characters: four numbers of up to 20, nine digits of nanoseconds and five
    // separators.
    char text[128];
    std::snprintf(text, sizeof text, "%llu %llu %lld %lld.%09ld\n", static_cast<unsigned long long>(st.st_dev),
        static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
        st.st_mtim.tv_nsec);
    return text;
}

} // namespace

void record(const std::string &folder)
{
    const std::string state = stateOf(folder);
    if (state.empty())
        return;
    const std::string path = (fs::path(folder) / StoreLayout::kCheckedStamp).string();
    // The rename replaces the old stamp in one step, so a reader never meets a half-written one.
    const std::string partial = path + ".partial";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool written = ::write(fd, state.data(), state.size()) == ssize_t(state.size());
    ::close(fd);
    if (!written || ::rename(partial.c_str(), path.c_str()) != 0)
        ::unlink(partial.c_str());
}

bool matches(const std::string &folder)
{
    std::ifstream in(fs::path(folder) / StoreLayout::kCheckedStamp);
    std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string state = stateOf(folder);
    // Without the empty check, a folder with neither data file nor stamp would compare equal and
    // count as checked.
    return !state.empty() && recorded == state;
}

} // namespace CheckedStamp
