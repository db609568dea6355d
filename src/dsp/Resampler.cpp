/*
 * Streams whole non-interleaved buffers through one libsoxr resampler. The loop offers the unread
 * input until it is consumed, then flushes with null input until a call gives nothing or the
 * output is full.
 */
#include "Resampler.h"

#include <soxr.h>

#include <memory>
#include <vector>

namespace Resampler {

std::optional<std::size_t> resample(const float *const *input, unsigned channels, std::size_t frames,
    double inputRate, double outputRate, float *const *output, std::size_t capacity, const char **error)
{
    const char *ignored = nullptr;
    // Bound to the caller's pointer or to a local, so later writes need no null check.
    const char *&reason = error ? *error : ignored;
    reason = nullptr;

    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: renders already run side by side on the engine's workers.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t created = nullptr;
    std::unique_ptr<soxr, void (*)(soxr_t)> resampler(
        soxr_create(inputRate, outputRate, channels, &created, &io, &quality, &runtime), soxr_delete);
    if (!resampler || created) {
        reason = created ? created : "cannot create the resampler";
        return std::nullopt;
    }

    // Copies of the channel pointers, because each pass moves them on by the frames consumed and
    // written so far.
    std::vector<const float *> in(input, input + channels);
    std::vector<float *> out(output, output + channels);
    std::size_t consumed = 0;
    std::size_t written = 0;
    bool finished = false;
    // Every call either takes input or gives output until the flush runs dry; the bound only
    // guards against a library that stops doing either.
    for (int idle = 0; idle < 64 && written < capacity;) {
        for (unsigned c = 0; c < channels; ++c) {
            in[c] = input[c] + consumed;
            out[c] = output[c] + written;
        }
        // Null input tells libsoxr that the input has ended, which releases the samples its filter
        // still holds. With zero frames the first call flushes already.
        const bool flushing = consumed == frames;
        std::size_t taken = 0;
        std::size_t given = 0;
        const soxr_error_t failed = soxr_process(resampler.get(), flushing ? nullptr : in.data(),
            flushing ? 0 : frames - consumed, &taken, out.data(), capacity - written, &given);
        if (failed) {
            reason = failed;
            return std::nullopt;
        }
        consumed += taken;
        written += given;
        if (flushing && given == 0) {
            finished = true;
            break;
        }
        idle = (taken == 0 && given == 0) ? idle + 1 : 0;
    }
    // A full output counts as success even if input or filter tail remains; stopping with room
    // left and no finished flush is the failure.
    if (!finished && written < capacity) {
        reason = "the resampler stopped before the end of its input";
        return std::nullopt;
    }
    return written;
}

} // namespace Resampler
