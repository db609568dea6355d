#include "DeepSearch.h"

#include "Resampler.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <vector>

namespace DeepSearch {

namespace {

// Speed: play the buffer as if its rate were factor times higher, resampled back to its rate; the
// resampler's delay is removed by libsoxr itself.
std::size_t renderSpeed(const PcmBuffer &source, double factor, PcmBuffer &output)
{
    const int channels = source.channelCount();
    std::vector<const float *> input(static_cast<std::size_t>(channels));
    std::vector<float *> targets(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        input[c] = source.channel(c);
        targets[c] = output.channel(c);
    }
    const char *reason = nullptr;
    const auto written = Resampler::resample(input.data(), static_cast<unsigned>(channels), source.frameLength(),
        factor, 1.0, targets.data(), output.frameCapacity(), &reason);
    if (!written)
        throw makeError(ErrorCode::renderFailed, reason ? reason : "");
    return *written;
}

// Tempo: Rubber Band in offline mode studies the whole input first, then stretches it; offline
// mode pads the start and drops its own delay, so output frame 0 lines up with input frame 0.
std::size_t renderTempo(const PcmBuffer &source, double factor, TempoEngine engine, PcmBuffer &output)
{
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher::Options options
        = RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionThreadingNever;
    switch (engine) {
    case TempoEngine::faster:
        options |= RubberBandStretcher::OptionEngineFaster;
        break;
    case TempoEngine::finer:
        options |= RubberBandStretcher::OptionEngineFiner;
        break;
    case TempoEngine::finerShortWindow:
        options |= RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort;
        break;
    }
    const auto rate = static_cast<std::size_t>(std::lround(source.format().sampleRate));
    const auto channels = static_cast<std::size_t>(source.channelCount());
    RubberBandStretcher stretcher(rate, channels, options, 1.0 / factor, 1.0);
    stretcher.setExpectedInputDuration(source.frameLength());
    stretcher.setMaxProcessSize(kRenderBlockFrames);

    const std::uint32_t frames = source.frameLength();
    std::vector<const float *> input(channels);
    auto at = [&](std::uint32_t position) {
        for (std::size_t c = 0; c < channels; ++c)
            input[c] = source.channel(static_cast<int>(c)) + position;
        return input.data();
    };

    for (std::uint32_t position = 0; position < frames;) {
        const std::uint32_t block = std::min(kRenderBlockFrames, frames - position);
        stretcher.study(at(position), block, position + block == frames);
        position += block;
    }

    std::vector<float *> targets(channels);
    std::vector<std::vector<float>> overflow(channels, std::vector<float>(kRenderBlockFrames));
    std::vector<float *> overflowTargets(channels);
    for (std::size_t c = 0; c < channels; ++c)
        overflowTargets[c] = overflow[c].data();
    std::size_t written = 0;
    // Takes what the stretcher has ready; past the output's capacity the frames are dropped.
    auto collect = [&]() {
        for (int available = stretcher.available(); available > 0; available = stretcher.available()) {
            const std::size_t room = output.frameCapacity() - written;
            if (room == 0) {
                stretcher.retrieve(overflowTargets.data(),
                    std::min<std::size_t>(static_cast<std::size_t>(available), kRenderBlockFrames));
                continue;
            }
            for (std::size_t c = 0; c < channels; ++c)
                targets[c] = output.channel(static_cast<int>(c)) + written;
            const std::size_t got
                = stretcher.retrieve(targets.data(), std::min<std::size_t>(static_cast<std::size_t>(available), room));
            if (got == 0)
                break;
            written += got;
        }
    };

    for (std::uint32_t position = 0; position < frames;) {
        const std::uint32_t block = std::min(kRenderBlockFrames, frames - position);
        stretcher.process(at(position), block, position + block == frames);
        position += block;
        collect();
    }
    collect();
    return written;
}

} // namespace

PcmBufferPtr render(const PcmBufferPtr &buffer, const Variant &variant)
{
    return render(buffer, variant, kTempoEngine);
}

PcmBufferPtr render(const PcmBufferPtr &buffer, const Variant &variant, TempoEngine engine)
{
    const double factor = variant.factor; // the single-precision factor, widened
    if (!buffer || !std::isfinite(factor) || factor <= 0.0)
        throw makeError(ErrorCode::renderFailed, "the factor is not a positive number");

    const double expected = std::trunc(buffer->frameLength() / factor);
    if (expected + kRenderBlockFrames > std::numeric_limits<std::uint32_t>::max())
        throw makeError(ErrorCode::renderNoBuffer);
    const auto length = static_cast<std::uint32_t>(expected);
    PcmBufferPtr output = PcmBuffer::make(buffer->format(), length + kRenderBlockFrames);
    if (!output)
        throw makeError(ErrorCode::renderNoBuffer);
    if (length == 0)
        return output;

    try {
        if (variant.kind == Variant::Kind::speed)
            renderSpeed(*buffer, factor, *output);
        else
            renderTempo(*buffer, factor, engine, *output);
    } catch (const AudioError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw makeError(ErrorCode::renderNoBuffer);
    } catch (const std::exception &error) {
        throw makeError(ErrorCode::renderFailed, error.what());
    }
    // The libraries land within a few frames of L; the output is exactly L frames whatever they
    // gave, and any frames they fell short by at the very end stay silent.
    output->setFrameLength(length);
    return output;
}

} // namespace DeepSearch
