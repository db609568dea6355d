// murvane-exchange: puts a staged folder in place of the installed one in a single step.
// The swap script runs it as `murvane-exchange NEW INSTALLED` (two absolute paths on one file
// system). The kernel exchanges the two names atomically, so the installed path names the whole
// old folder or the whole new one at every instant, whenever the swap is killed or the power
// goes; afterwards NEW names the old folder, which the script removes.
//
// Exit status: 0 exchanged; 75 this file system (or kernel) cannot exchange, nothing changed,
// the script falls back to moving the folders; 64 bad arguments; 1 any other failure, nothing
// changed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr int kExchanged = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 64;
constexpr int kCannotExchange = 75;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || argv[1][0] != '/' || argv[2][0] != '/') {
        std::fputs("usage: murvane-exchange /absolute/new /absolute/installed\n", stderr);
        return kUsage;
    }
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0)
        return kExchanged;
    const int error = errno;
    std::fprintf(stderr, "murvane-exchange: %s\n", std::strerror(error));
    // EINVAL: the file system does not offer the exchange; ENOSYS: the kernel has no renameat2.
    return (error == EINVAL || error == ENOSYS) ? kCannotExchange : kFailed;
}
