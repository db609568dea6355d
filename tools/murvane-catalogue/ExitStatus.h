#pragma once

// What murvane-catalogue's exit status says.
namespace ExitStatus {

inline constexpr int ok = 0;
inline constexpr int skipped = 1; // some files or paths were left out
inline constexpr int usage = 2;
inline constexpr int failure = 3; // the catalogue cannot be read or written

} // namespace ExitStatus
