#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Fills a buffer with bytes from the system's cryptographically secure generator; answers false when
// the buffer could not be filled completely.
using RandomSource = std::function<bool(uint8_t *into, size_t count)>;

namespace SecureRandom {

bool fill(uint8_t *into, size_t count);
// Lower-case hexadecimal text of `count` random bytes, or empty when the generator failed.
std::string hex(size_t count, const RandomSource &source = fill);
// A random UUID (version 4) in its 36-character upper-case form, or empty when the generator failed.
std::string uuid(const RandomSource &source = fill);

} // namespace SecureRandom
