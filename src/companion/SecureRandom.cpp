/*
 * Turns bytes from the system generator into hexadecimal text or a UUID; both text functions
 * return an empty string when their source is missing or fails.
 */
#include "SecureRandom.h"

#include <cerrno>
#include <cstdio>
#include <sys/random.h>
#include <vector>

namespace SecureRandom {

bool fill(uint8_t *into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::getrandom(into + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may return fewer bytes than asked, so the loop goes on from there.
        done += static_cast<size_t>(got);
    }
    return true;
}

std::string hex(size_t count, const RandomSource &source)
{
    std::vector<uint8_t> bytes(count);
    if (!source || !source(bytes.data(), count)) return {};
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

std::string uuid(const RandomSource &source)
{
    uint8_t b[16];
    if (!source || !source(b, sizeof b)) return {};
    // Sets the version and variant bits: 0xff becomes 0x4f here and 0xbf in b[8], leaving 122
    // random bits.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

} // namespace SecureRandom
