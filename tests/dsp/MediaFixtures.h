#pragma once

// Test fixtures made on the fly with the ffmpeg command line, in a private temporary folder, and
// a frequency measure that looks at the spectrum rather than at sample values.

#include "PcmBuffer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace MediaFixtures {

// A fresh folder under the system's temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const noexcept { return m_path; }
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// Runs a program with an argument list (no shell), its output discarded; returns its exit status.
int run(const std::vector<std::string> &arguments);

// ffmpeg -y -loglevel error <arguments>; true when it succeeded.
bool ffmpeg(const std::vector<std::string> &arguments);

// Encodes `seconds` of a sine at `frequency` Hz into `path` with the encoder arguments given
// (for example {"-c:a", "libmp3lame"}); `rate` and `channels` are the source's.
bool makeTone(const std::string &path, double seconds, const std::vector<std::string> &encoder,
    double frequency = 440.0, int rate = 44100, int channels = 1);

// Writes `bytes` bytes of `source` (or all of it when shorter) to `target`.
void copyPrefix(const std::string &source, const std::string &target, std::uintmax_t bytes);

// Strongest frequency of channel 0 in Hz, from a Hann-windowed, zero-padded FFT with parabolic
// interpolation of the peak; `skipSeconds` at both ends are left out (onsets, edges).
double dominantFrequency(const PcmBuffer &buffer, double skipSeconds = 0.25);

// A buffer holding a sine, every channel the same.
PcmBufferPtr sine(double frequency, std::uint32_t frames, const AudioFormat &format, float amplitude = 0.5f);

} // namespace MediaFixtures
