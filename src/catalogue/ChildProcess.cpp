/*
 * Forks a child to do the work and collects what it writes to a pipe until the pipe closes, then
 * reaps it and reports either its exit status or the signal that ended it.
 */
#include "ChildProcess.h"

#include "CatalogueError.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using CatalogueError::Code;

namespace ChildProcess {

Result run(const std::function<int(int fd)> &work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw CatalogueError::make(Code::unreadable, std::string("cannot check the catalogue: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw CatalogueError::make(Code::unreadable, std::string("cannot check the catalogue: ") + std::strerror(error));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // A crash of the check is its answer, not something to dump core for.
        ::signal(SIGPIPE, SIG_IGN);
        // Stays 2 when the work throws. The child leaves through _exit, so exit handlers and stdio
        // buffers copied from the parent do not run or flush twice.
        int status = 2;
        try {
            status = work(fds[1]);
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    // Read to the end before waiting: a child with more output than the pipe holds blocks until
    // someone reads. End of file comes only once the parent's own writing end is closed too.
    Result result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.output.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        result.crashed = true;
        result.signal = WTERMSIG(status);
    } else {
        // Only the low eight bits survive an exit, so work returning 256 shows up as 0.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
    return result;
}

void writeAll(int fd, const std::string &text)
{
    // A write may take only part: after 100 of 250 bytes, the next starts at byte 100.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

} // namespace ChildProcess
