#pragma once

#include <cstdint>

// One entry of the catalogue's index: the hash of a pair of spectral peaks and the time of its
// anchor peak, in analysis frames from the start of the track.
struct Landmark {
    std::uint32_t hash = 0;
    std::uint32_t frame = 0;

    friend bool operator==(const Landmark &, const Landmark &) = default;
    friend auto operator<=>(const Landmark &, const Landmark &) = default;
};
