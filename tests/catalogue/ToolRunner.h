#pragma once

// Runs the murvane-catalogue tool as a user runs it: an argument vector (no shell), stdout and
// stderr into files, optionally as another user or inside a small file system of its own.
#include <sys/mount.h>
#include <sys/wait.h>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ToolRunner {

struct Run {
    int status = -1; // exit status; -1 when it ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

inline std::string readAll(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `prepare` runs in the child before the tool starts (dropping privileges, mounting); a false
// result ends the child with status 126.
inline Run run(const std::string &tool, const std::filesystem::path &work, const std::vector<std::string> &arguments,
    const std::function<bool()> &prepare = {})
{
    const std::filesystem::path out = work / "stdout.txt";
    const std::filesystem::path err = work / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        if (prepare && !prepare())
            ::_exit(126);
        std::vector<char *> argv;
        std::string program = tool;
        argv.push_back(program.data());
        std::vector<std::string> copy = arguments;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run result;
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = readAll(out);
    result.err = readAll(err);
    return result;
}

// For `prepare`: run as the unprivileged user "nobody" when the tests run as root, since root
// passes every permission check.
inline bool asUnprivilegedUser()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// For `prepare`: a private tmpfs of `bytes` mounted at `folder`, seen by this process only.
inline bool withSmallDisk(const std::string &folder, std::size_t bytes)
{
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (::unshare(flags) != 0)
        return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

} // namespace ToolRunner
