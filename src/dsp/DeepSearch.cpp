/*
 * Brings audio into the working format and cuts it to the signature window. load collects what the
 * decoder delivers and passes it through convert, which mixes channels at the source rate first
 * and changes the rate afterwards. An input that needs no work is returned itself, so a caller may
 * hold the very buffer it passed in. load and convert report failures as errors built by
 * makeError, whereas window falls back to its input.
 */
#include "DeepSearch.h"

#include "MediaDecoder.h"
#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace DeepSearch {

AudioError makeError(ErrorCode code, std::string detail)
{
    const char *message = "";
    switch (code) {
    // The buffer codes share one text, so only the number tells a failed load from a failed
    // conversion or render.
    case ErrorCode::loadNoBuffer:
    case ErrorCode::convertNoBuffer:
    case ErrorCode::renderNoBuffer:
        message = "cannot allocate buffer";
        break;
    case ErrorCode::noConverter:
        message = "no converter";
        break;
    case ErrorCode::renderFailed:
        message = "offline render failed";
        break;
    }
    return AudioError(kErrorDomain, static_cast<int>(code), message, std::move(detail));
}

PcmBufferPtr load(const std::string &path)
{
    auto decoder = MediaDecoder::open(path);

    // The decoder hands over the working format already, so the conversion step below finds
    // nothing to do. The container's duration is only an estimate: collect first, then size the
    // buffer exactly.
    std::vector<float> samples;
    // Frame counts are handed to PcmBuffer as 32-bit numbers, so longer audio has to be refused
    // before the casts below. At 44 100 Hz the limit is about 27 hours.
    constexpr std::uint64_t kMaximumFrames = std::numeric_limits<std::uint32_t>::max();
    try {
        const double estimate = decoder->metadata().durationSeconds * kWorkingSampleRate;
        // The estimate only reserves memory, with one second to spare: 10 s reserves 441 000 + 44
        // 100 floats. A zero, negative, NaN or huge estimate fails this test, and the vector
        // simply grows as chunks arrive.
        if (estimate > 0 && estimate < static_cast<double>(kMaximumFrames))
            samples.reserve(static_cast<std::size_t>(estimate) + static_cast<std::size_t>(kWorkingSampleRate));
        decoder->decode([&](const float *chunk, std::size_t frames) {
            // One float is one frame here because the working format is mono, so the vector's size
            // can be compared with a frame limit.
            if (samples.size() + frames > kMaximumFrames)
                throw makeError(ErrorCode::loadNoBuffer, "longer than a buffer can hold");
            samples.insert(samples.end(), chunk, chunk + frames);
            return true;
        });
    } catch (const std::bad_alloc &) {
        throw makeError(ErrorCode::loadNoBuffer);
    }

    PcmBufferPtr buffer = PcmBuffer::make(workingFormat, static_cast<std::uint32_t>(samples.size()));
    if (!buffer)
        throw makeError(ErrorCode::loadNoBuffer);
    buffer->append(samples.data(), static_cast<std::uint32_t>(samples.size()));
    return convert(buffer, workingFormat);
}

namespace {

bool usable(const AudioFormat &format)
{
    // The finite test is needed for infinity, which would pass the comparison with 0; NaN fails
    // either way.
    return std::isfinite(format.sampleRate) && format.sampleRate > 0 && format.channelCount >= 1;
}

// Channel layout of the output at the source rate: an average for mono, copies of a mono source,
// otherwise one to one with extra channels left silent. Writes into `mixed`, one array per
// output channel.
void mixChannels(const PcmBuffer &source, int channels, std::vector<std::vector<float>> &mixed)
{
    const std::uint32_t frames = source.frameLength();
    // The zeros serve twice: as the start of the mono sum and as the silence of channels the
    // source does not have.
    mixed.assign(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
    if (channels == 1) {
        // Each sample is scaled before it is added, so stereo samples 0.8 and 0.4 give 0.4 + 0.2 =
        // 0.6 and the mix cannot exceed the loudest input channel.
        const float scale = 1.0f / static_cast<float>(source.channelCount());
        for (int c = 0; c < source.channelCount(); ++c) {
            const float *in = source.channel(c);
            for (std::uint32_t i = 0; i < frames; ++i)
                mixed[0][i] += in[i] * scale;
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        // Stereo to four channels copies 0 and 1 and leaves 2 and 3 silent; four channels to
        // stereo drops the last two. A mono source feeds every output from channel 0.
        const int from = source.channelCount() == 1 ? 0 : c;
        if (from < source.channelCount())
            std::memcpy(mixed[static_cast<std::size_t>(c)].data(), source.channel(from), frames * sizeof(float));
    }
}

} // namespace

PcmBufferPtr convert(const PcmBufferPtr &buffer, const AudioFormat &format)
{
    // A null buffer comes back as null rather than as an error.
    if (!buffer || buffer->format() == format)
        return buffer;
    if (!usable(format) || !usable(buffer->format()))
        throw makeError(ErrorCode::noConverter);

    const double ratio = format.sampleRate / buffer->format().sampleRate;
    // The 1024 extra frames leave room for a resampler that gives slightly more than the truncated
    // length: 1000 frames from 22 050 to 44 100 Hz get 2000 + 1024. The size stays a double until
    // it is checked, since casting one beyond 32 bits would be undefined.
    const double capacity = std::trunc(ratio * buffer->frameLength()) + 1024.0;
    if (capacity > std::numeric_limits<std::uint32_t>::max())
        throw makeError(ErrorCode::convertNoBuffer);
    PcmBufferPtr output = PcmBuffer::make(format, static_cast<std::uint32_t>(capacity));
    if (!output)
        throw makeError(ErrorCode::convertNoBuffer);

    std::vector<std::vector<float>> mixed;
    try {
        if (format.channelCount != buffer->channelCount())
            mixChannels(*buffer, format.channelCount, mixed);
    } catch (const std::bad_alloc &) {
        throw makeError(ErrorCode::convertNoBuffer);
    }
    std::vector<const float *> input(static_cast<std::size_t>(format.channelCount));
    std::vector<float *> targets(static_cast<std::size_t>(format.channelCount));
    for (int c = 0; c < format.channelCount; ++c) {
        // mixed stays empty when the channel counts agree, and the source's channels are then read
        // directly without a copy.
        input[c] = mixed.empty() ? buffer->channel(c) : mixed[static_cast<std::size_t>(c)].data();
        targets[c] = output->channel(c);
    }

    // With equal rates the ratio is 1, so the capacity exceeds the source length by 1024 and the
    // plain copy fits.
    if (format.sampleRate == buffer->format().sampleRate) {
        for (int c = 0; c < format.channelCount; ++c)
            std::memcpy(targets[c], input[c], buffer->frameLength() * sizeof(float));
        output->setFrameLength(buffer->frameLength());
        return output;
    }

    const char *reason = nullptr;
    const auto written = Resampler::resample(input.data(), static_cast<unsigned>(format.channelCount),
        buffer->frameLength(), buffer->format().sampleRate, format.sampleRate, targets.data(),
        output->frameCapacity(), &reason);
    if (!written)
        throw makeError(ErrorCode::noConverter, reason ? reason : "");
    output->setFrameLength(static_cast<std::uint32_t>(*written));
    return output;
}

PcmBufferPtr window(const PcmBufferPtr &buffer)
{
    if (!buffer)
        return buffer;
    const double frames = std::trunc(buffer->format().sampleRate * kWindowSeconds);
    // Written as a negation so that a NaN frame count also returns the input. Past this test the
    // count is below a 32-bit length, which makes the cast safe; at 44 100 Hz it is 529 200.
    if (!(frames >= 0) || buffer->frameLength() <= frames)
        return buffer;
    const auto length = static_cast<std::uint32_t>(frames);
    PcmBufferPtr result = PcmBuffer::make(buffer->format(), length);
    // Without memory the full-length buffer is returned, so callers must not take a result of at
    // most 12 seconds for granted.
    if (!result)
        return buffer;
    for (int c = 0; c < buffer->channelCount(); ++c)
        std::memcpy(result->channel(c), buffer->channel(c), length * sizeof(float));
    result->setFrameLength(length);
    return result;
}

} // namespace DeepSearch
