/*
 * Brings captured buffers to one channel at the working rate. make() checks the format and creates
 * a resampler only if the rates differ; convert() then mixes to mono, resamples if needed and
 * appends to the caller's vector. The resampler carries state between calls, so buffers must
 * arrive in stream order.
 */
#include "LiveConverter.h"

#include "DeepSearchVariant.h"

#include <cmath>
#include <soxr.h>

LiveConverter::LiveConverter(const AudioFormat &input)
    : m_input(input)
{ }

LiveConverter::~LiveConverter()
{
    if (m_resampler)
        soxr_delete(m_resampler);
}

std::unique_ptr<LiveConverter> LiveConverter::make(const AudioFormat &input)
{
    // The negated comparison also turns away a NaN rate, which a plain "<= 0" test would let
    // through.
    if (input.channelCount < 1 || !(input.sampleRate > 0.0) || !std::isfinite(input.sampleRate))
        return nullptr;
    std::unique_ptr<LiveConverter> converter(new LiveConverter(input));
    // At the working rate m_resampler stays null, which convert() takes as the sign to copy
    // samples straight through.
    if (input.sampleRate != DeepSearch::kWorkingSampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        converter->m_resampler = soxr_create(
            input.sampleRate, DeepSearch::kWorkingSampleRate, 1, &error, &io, &quality, nullptr);
        if (error || !converter->m_resampler)
            return nullptr;
    }
    return converter;
}

bool LiveConverter::convert(const PcmBuffer &buffer, std::vector<float> &out)
{
    const std::uint32_t frames = buffer.frameLength();
    if (frames == 0 || !(buffer.format() == m_input))
        return false;

    const float *mono = buffer.channel(0);
    if (buffer.channelCount() > 1) {
        m_mono.assign(buffer.channel(0), buffer.channel(0) + frames);
        for (int c = 1; c < buffer.channelCount(); ++c) {
            const float *channel = buffer.channel(c);
            for (std::uint32_t f = 0; f < frames; ++f)
                m_mono[f] += channel[f];
        }
        const float scale = 1.0f / static_cast<float>(buffer.channelCount());
        for (float &sample : m_mono)
            sample *= scale;
        mono = m_mono.data();
    }

    if (!m_resampler) {
        out.insert(out.end(), mono, mono + frames);
        return true;
    }

    // Room for the expected output plus 256 spare samples: 480 frames at 48 000 Hz give 441 + 256
    // = 697.
    const auto capacity
        = static_cast<std::size_t>(DeepSearch::kWorkingSampleRate * frames / m_input.sampleRate)
        + 256;
    m_output.resize(capacity);
    std::size_t consumed = 0;
    // One call may take only part of the input, so the rest is offered again.
    while (consumed < frames) {
        std::size_t taken = 0;
        std::size_t made = 0;
        const soxr_error_t error = soxr_process(m_resampler, mono + consumed, frames - consumed,
            &taken, m_output.data(), m_output.size(), &made);
        if (error)
            return false;
        out.insert(
            out.end(), m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(made));
        consumed += taken;
        // Without progress in either direction the loop would never end.
        if (taken == 0 && made == 0)
            break;
    }
    return true;
}
