#pragma once

#include <functional>
#include <string>

// Work that may crash on bad input (reading a damaged store) done in a child process, so that it
// cannot take this one down; the child writes its answer to a pipe.
namespace ChildProcess {

struct Result {
    std::string output; // what the child wrote
    bool crashed = false;
    int signal = 0;
    int status = 0;
};

// Runs `work` in a forked child with the writing end of a pipe; its return value is the child's
// exit status. Throws unreadable when no child can be made.
Result run(const std::function<int(int fd)> &work);

// Writes all of `text` to `fd` (a broken pipe ends it quietly).
void writeAll(int fd, const std::string &text);

} // namespace ChildProcess
