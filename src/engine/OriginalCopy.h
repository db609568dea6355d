#pragma once

#include <QString>

#include <memory>

// The kept copy of a file handed to the program: taken from a descriptor opened when the file is
// handed over (so the copy does not depend on the file still being there once decoding has shown
// that it is media), and written readable by the user only.
class OriginalCopy
{
public:
    // Opens `path` for reading: a regular file only, without waiting on a pipe or device of that
    // name. Nothing when it cannot be opened.
    static std::shared_ptr<OriginalCopy> open(const QString &path);
    ~OriginalCopy();
    OriginalCopy(const OriginalCopy &) = delete;
    OriginalCopy &operator=(const OriginalCopy &) = delete;

    // Copies the whole file into a new file `destination` (0600, never through a link). A file
    // that is there already is left as it is and counts as the copy. False when the copy failed;
    // a part copy is removed again.
    bool copyTo(const QString &destination) const;

private:
    explicit OriginalCopy(int fd);
    int m_fd;
};
