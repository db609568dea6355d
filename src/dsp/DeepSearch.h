#pragma once

#include "AudioError.h"
#include "DeepSearchVariant.h"
#include "PcmBuffer.h"

#include <string>

// The audio routines every identification path shares: loading and converting audio to the
// working format, the offline render of one tempo or speed variant, and the cut of the 12-second
// signature window. Stateless: every routine runs on the caller's thread, keeps nothing between
// calls and may run on several threads at once.
namespace DeepSearch {

inline constexpr const char *kErrorDomain = "DeepSearch";

enum class ErrorCode {
    loadNoBuffer = 1, // "cannot allocate buffer"
    noConverter = 2, // "no converter"
    convertNoBuffer = 3, // "cannot allocate buffer"
    renderNoBuffer = 4, // "cannot allocate buffer"
    renderFailed = 5, // "offline render failed"
};

AudioError makeError(ErrorCode code, std::string detail = {});

inline constexpr double kWindowSeconds = 12.0;
// Renders run in blocks of this many frames into one output of L + kRenderBlockFrames frames.
inline constexpr std::uint32_t kRenderBlockFrames = 4096;

// The whole audio file (its first audio track) as one buffer in the working format. Errors of
// decoding come through unchanged (the "FileIdentify" domain); code 1 when no buffer can hold it.
PcmBufferPtr load(const std::string &path);

// The buffer in the target format: the buffer itself when it has that format already. Rates are
// converted with libsoxr at high quality; channels are mixed down to mono by their average, a
// mono source is copied to every channel, otherwise channels map one to one and extra ones are
// silent. Code 2 for a format no converter can produce, code 3 when no output buffer can be had.
PcmBufferPtr convert(const PcmBufferPtr &buffer, const AudioFormat &format);

// The Rubber Band set-ups a tempo render can use: the R2 engine, the R3 engine, and R3 with its
// short window. Renders use R3 with the short window: on one core it is as fast as R2 (about
// 40 times real time here, R3 with its full window about 15) and, unlike R2, keeps the pitch of
// steady tones exact (R2 moves a 440 Hz tone by up to 1 %, enough to shift a spectral peak by
// half a bin). What the short window loses is resolution below about 200 Hz, where a landmark
// fingerprint finds few of its peaks.
enum class TempoEngine { faster, finer, finerShortWindow };
inline constexpr TempoEngine kTempoEngine = TempoEngine::finerShortWindow;

// The buffer played through the variant, in the buffer's own format, exactly
// L = trunc(frames / factor) frames long and aligned with the source from its first frame:
// tempo variants keep the pitch (Rubber Band, offline), speed variants move tempo and pitch
// together (libsoxr resampling by the factor). Code 4 when no output buffer can be had, code 5
// when the library fails or the factor is not a positive number.
PcmBufferPtr render(const PcmBufferPtr &buffer, const Variant &variant);
PcmBufferPtr render(const PcmBufferPtr &buffer, const Variant &variant, TempoEngine engine);

// The first 12 seconds (trunc(rate x 12) frames, every channel) as a new buffer; the buffer itself
// when it is not longer than that.
PcmBufferPtr window(const PcmBufferPtr &buffer);

} // namespace DeepSearch
