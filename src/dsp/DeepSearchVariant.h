#pragma once

#include "AudioFormat.h"

#include <array>
#include <string>

namespace DeepSearch {

// The one format of all matching work: 32-bit float, 44 100 Hz, one channel, non-interleaved.
inline constexpr double kWorkingSampleRate = 44100.0;
inline constexpr int kWorkingChannelCount = 1;
inline constexpr AudioFormat workingFormat { kWorkingSampleRate, kWorkingChannelCount };

struct Variant {
    enum class Kind {
        tempo, // tempo changes, pitch stays
        speed, // tempo and pitch change together, as a faster or slower turntable
    };

    Kind kind = Kind::tempo;
    float factor = 1.0f;

    // "tempo ×1.04": the raw value of the kind, a blank, the multiplication sign and the factor
    // with two decimals. This text is what a match's variant holds and what log lines show.
    std::string description() const;

    friend bool operator==(const Variant &, const Variant &) = default;
};

// "tempo" or "speed".
std::string rawValue(Variant::Kind kind);

// The sixteen variants in their fixed index order: eight tempo variants, then the same eight
// factors as speed variants, alternating above and below 1 in steps of 0.04.
const std::array<Variant, 16> &variants();

} // namespace DeepSearch
