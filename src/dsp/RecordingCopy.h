#pragma once

#include "AudioError.h"

#include <string>

// A copy of a recording in a container the desktop's players read. Recordings are Core Audio
// Format files, which GStreamer (the media players' backend on Linux) has no demuxer for; a WAV
// copy of the same float samples, rate and channels plays everywhere. Errors throw AudioError in
// the "RecordingCopy" domain with libsndfile's reason in detail(); a failed copy leaves no file.
namespace RecordingCopy {

inline constexpr const char *kErrorDomain = "RecordingCopy";
enum class ErrorCode {
    cannotRead = 1, // "Cannot read the recording"
    cannotWrite = 2, // "Cannot write the copy"
};

// Whether the players of this desktop cannot read `path` as it is: a Core Audio Format file.
bool needsCopy(const std::string &path);
// Writes the audio of `from` into a new WAV file `to` (32-bit float, same rate and channels).
void toWav(const std::string &from, const std::string &to);

} // namespace RecordingCopy
