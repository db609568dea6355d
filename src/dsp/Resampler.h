#pragma once

#include <cstddef>
#include <optional>

// Whole-buffer resampling with libsoxr, shared by conversion and speed rendering. Not part of the
// module's interface.
namespace Resampler {

// Resamples `frames` frames of `channels` non-interleaved channels from `inputRate` to
// `outputRate` (only the ratio matters) into `output`, writing at most `capacity` frames, with the
// filter's delay removed so output frame 0 lines up with input frame 0. High quality (20-bit,
// linear phase), one thread. Returns the frames written, or nothing when libsoxr refuses; `error`
// then holds its reason.
std::optional<std::size_t> resample(const float *const *input, unsigned channels, std::size_t frames,
    double inputRate, double outputRate, float *const *output, std::size_t capacity, const char **error);

} // namespace Resampler
