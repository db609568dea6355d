#pragma once

#include "Landmark.h"
#include "Signature.h"

#include <cstdint>
#include <vector>

// Landmark hashes: pairs of spectral peaks, an anchor and a later target near it in time and
// frequency. The hash holds the anchor's frequency on a logarithmic scale in steps of 1/32 octave,
// the target's frequency as a ratio to the anchor's (1/48 octave steps), and the time from anchor
// to target on a logarithmic scale (2.2 % steps): 22 bits, so that a key of a catalogue of 10 000
// songs holds a few dozen postings, not a few hundred. A change of speed multiplies every
// frequency and divides every time by the same factor, and a change of tempo only scales the
// times: the ratio does not move at all. A query asks first for the pairs as they are (the plain
// keys); only when they find nothing does it ask them under scale hypotheses out to 4 % either
// side, for tempo (times only) and for speed (times and frequencies together).
namespace Landmarks {

// Hash bits: 8 anchor band, 7 ratio, 7 time step.
inline constexpr int kHashBits = 22;
inline constexpr std::uint32_t kHashCount = 1u << kHashBits;

// Pairs kept per second of audio at most, whatever the music.
inline constexpr int kMaximumPerSecond = 96;

// The catalogue's landmarks of a track from all its peaks: sparse anchors, each paired with the
// first few sparse targets in its zone, at most kMaximumPerSecond in any second (the strongest).
// In time order.
std::vector<Landmark> forCatalogue(const std::vector<SpectralPeak> &peaks);

// One key a query looks up, with the time of the pair's anchor in the query.
struct Probe {
    std::uint32_t hash = 0;
    float frame = 0.0f;

    friend bool operator==(const Probe &, const Probe &) = default;
};

enum class Hypotheses {
    plain, // the query as it is: the keys an unchanged recording gives
    scaled, // the three scale hypotheses of each quantity (a tempo or speed change up to ~4 %)
};

// The keys of a query: every peak as anchor, every peak in its zone as target, each pair under the
// hypotheses. Duplicate keys of one anchor are asked once.
std::vector<Probe> forQuery(const std::vector<SpectralPeak> &peaks, Hypotheses hypotheses = Hypotheses::scaled);

} // namespace Landmarks
