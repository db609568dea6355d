#include "FileHandle.h"

#include <unistd.h>

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileHandle::close()
{
    if (m_fd >= 0) ::close(m_fd); // a failure to close changes nothing for the reader
    m_fd = -1;
}
