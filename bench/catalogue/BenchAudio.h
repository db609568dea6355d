#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Audio helpers of the catalogue benchmark: decoding, WAV files for the command-line renderers,
// mixing at a signal-to-noise ratio.
namespace BenchAudio {

using Samples = std::vector<float>;

Samples decode(const std::string &path);
void writeWav(const std::string &path, const Samples &samples);
// Runs a command line made only of our own temporary paths and fixed words; false on failure.
bool run(const std::string &command);

Samples slice(const Samples &audio, std::size_t start, std::size_t frames);
// `signal` plus `noise` scaled to the SNR in dB (power over the whole signal).
Samples mix(const Samples &signal, const Samples &noise, double snrDb);
Samples pinkNoise(std::size_t frames, std::mt19937 &random);
double rms(const Samples &audio);

// How alike two passages (44 100 Hz mono) sound: the normalised cross-correlation of their
// log-band spectrograms (48 bands from 100 Hz to 5 kHz, 23 ms steps, each band's mean over time
// removed), the best over lags of `b` from `bStart - maxLag` to `bStart + maxLag` seconds. Unlike
// the waveforms', it stays high for the same music mixed, mastered or coded differently.
double spectralCorrelation(const Samples &a, const Samples &b, double bStart, double maxLag);

} // namespace BenchAudio
