#pragma once

#include <QString>
#include <cstdint>

// A file size as the desktop's file managers show it: decimal units (1 KB = 1000 bytes), whole
// kilobytes, one decimal for megabytes and two from gigabytes on, a zero fraction left out:
// "1 byte", "999 bytes", "2 KB", "1.2 MB", "4.07 GB". Zero gives "Zero KB".
QString byteCountText(std::int64_t bytes);
