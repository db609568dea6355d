#pragma once

#include <compare>

// The shape of PCM audio: 32-bit float samples, non-interleaved, at a rate with a channel count.
struct AudioFormat {
    double sampleRate = 44100.0;
    int channelCount = 1;

    friend bool operator==(const AudioFormat &, const AudioFormat &) = default;
};
