#pragma once

#include "AudioError.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <functional>
#include <string>

// Decoding of a media file for identification, cutting slices of seconds, and the level measure
// the live analyzer uses to drop silent windows. Stateless; every routine runs on the caller's
// thread.
namespace FileIdentify {

inline constexpr const char *kErrorDomain = "FileIdentify";

enum class ErrorCode {
    noAudioTrack = 1, // "The file has no audio track"
    cannotRead = 2, // "Cannot read the file"
    outOfMemory = 3, // "Out of memory"
    emptyTrack = 4, // "The audio track is empty"
    interrupted = 5, // "Decoding was interrupted"
};

// The error of this family with its fixed message; `detail` carries the library's explanation.
AudioError makeError(ErrorCode code, std::string detail = {});

inline constexpr double kMaximumSeconds = 300.0;
// 44 100 x 300: the one buffer a decode fills, allocated whole before decoding starts.
inline constexpr std::uint32_t kMaximumFrames = 13'230'000;
inline constexpr double kProgressStepSeconds = 5.0;

// Receives the seconds decoded so far, on the decoding thread.
using Progress = std::function<void(double seconds)>;

// The first 300 s of the file's first audio track in the working format. Progress comes every 5 s
// of decoded audio (not for the last partial stretch); reading stops once 300 s are in.
// Throws AudioError in the "FileIdentify" domain.
PcmBufferPtr loadAudio(const std::string &path, const Progress &progress = {});

// `seconds` of audio from `start` (both at the buffer's own rate), every channel, as a new buffer
// of the same format; the input itself when nothing would be left. A negative start counts as 0.
PcmBufferPtr slice(const PcmBufferPtr &buffer, double start, double seconds);

// Root-mean-square level of the first channel; 0 for an empty buffer.
float rms(const PcmBuffer &buffer) noexcept;

} // namespace FileIdentify
