/*
 * Decodes the opening stretch of a media file into one fixed-size buffer, cuts slices out of a
 * buffer and measures its level. loadAudio takes the decoder's chunks through a callback whose
 * return value tells the decoder whether to go on. slice answers with its whole input when it
 * cannot make a cut, so callers must not rely on getting the length they asked for.
 */
#include "FileIdentify.h"

#include "DeepSearchVariant.h"
#include "MediaDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace FileIdentify {

AudioError makeError(ErrorCode code, std::string detail)
{
    const char *message = "";
    switch (code) {
    case ErrorCode::noAudioTrack:
        message = "The file has no audio track";
        break;
    case ErrorCode::cannotRead:
        message = "Cannot read the file";
        break;
    case ErrorCode::outOfMemory:
        message = "Out of memory";
        break;
    case ErrorCode::emptyTrack:
        message = "The audio track is empty";
        break;
    case ErrorCode::interrupted:
        message = "Decoding was interrupted";
        break;
    }
    return AudioError(kErrorDomain, static_cast<int>(code), message, std::move(detail));
}

PcmBufferPtr loadAudio(const std::string &path, const Progress &progress)
{
    auto decoder = MediaDecoder::open(path);

    // The size does not depend on the file: 13 230 000 mono floats take about 53 MB even for a
    // short clip.
    PcmBufferPtr output = PcmBuffer::make(DeepSearch::workingFormat, kMaximumFrames);
    if (!output)
        throw makeError(ErrorCode::outOfMemory);

    double lastReported = 0.0;
    decoder->decode([&](const float *samples, std::size_t frames) {
        // The last chunk is cut to fit: with room for 1000 frames, a chunk of 4096 adds only its
        // first 1000.
        const auto room = static_cast<std::size_t>(output->frameCapacity() - output->frameLength());
        output->append(samples, static_cast<std::uint32_t>(std::min(frames, room)));
        const double seconds = output->frameLength() / DeepSearch::kWorkingSampleRate;
        // Progress gives the real position, not a multiple of the step: chunks of 3 s are reported
        // at 6 s and then at 12 s.
        if (seconds - lastReported >= kProgressStepSeconds) {
            if (progress)
                progress(seconds);
            lastReported = seconds;
        }
        // Once 300 s are in, the rest of the file is never read.
        return output->frameLength() < output->frameCapacity();
    });
    return output;
}

PcmBufferPtr slice(const PcmBufferPtr &buffer, double start, double seconds)
{
    if (!buffer)
        return buffer;
    const double rate = buffer->format().sampleRate;
    const std::uint32_t length = buffer->frameLength();
    // Out-of-range and non-finite positions are clamped rather than left to undefined casts.
    auto framesAt = [&](double time) -> std::uint64_t {
        const double frames = std::trunc(time * rate);
        // The negated test sends NaN to 0 together with negative times.
        if (!(frames > 0.0))
            return 0;
        if (frames >= static_cast<double>(length))
            return length;
        return static_cast<std::uint64_t>(frames);
    };
    const std::uint64_t first = framesAt(start);
    // first is at most length, so the subtraction cannot wrap. In a 10 s buffer, a start of 8 s
    // with 5 s asked for gives the remaining 2 s; a start of -2 s gives the first 5 s in full.
    const std::uint64_t count = std::min<std::uint64_t>(length - first, framesAt(seconds));
    // Reached by a start at or past the end, by a duration of zero, below zero or under one frame,
    // and by an empty buffer.
    if (count < 1)
        return buffer;
    PcmBufferPtr result = PcmBuffer::make(buffer->format(), static_cast<std::uint32_t>(count));
    if (!result)
        return buffer;
    for (int c = 0; c < buffer->channelCount(); ++c)
        std::memcpy(result->channel(c), buffer->channel(c) + first, count * sizeof(float));
    result->setFrameLength(static_cast<std::uint32_t>(count));
    return result;
}

float rms(const PcmBuffer &buffer) noexcept
{
    const std::uint32_t length = buffer.frameLength();
    if (length == 0 || buffer.channelCount() < 1)
        return 0.0f;
    const float *samples = buffer.channel(0);
    // Summed in double so that 13 million squares do not lose the small ones.
    double sum = 0.0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    // A constant 0.5 gives 0.5, and a full-scale sine about 0.707.
    return static_cast<float>(std::sqrt(sum / length));
}

} // namespace FileIdentify
