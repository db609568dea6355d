#include "PcmBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

PcmBuffer::PcmBuffer(const AudioFormat &format, std::uint32_t frameCapacity)
    : m_format(format)
    , m_frameCapacity(frameCapacity)
{
}

PcmBufferPtr PcmBuffer::make(const AudioFormat &format, std::uint32_t frameCapacity) noexcept
{
    if (format.channelCount < 1 || !(format.sampleRate > 0.0))
        return nullptr;
    try {
        PcmBufferPtr buffer(new PcmBuffer(format, frameCapacity));
        buffer->m_channels.reserve(static_cast<std::size_t>(format.channelCount));
        for (int c = 0; c < format.channelCount; ++c) {
            // Zeroed so a buffer never exposes stale memory past what was written. calloc takes
            // large blocks as fresh zero pages from the system, so a 300 s buffer costs memory
            // only as it fills, and allocating it does not touch 53 MB first.
            void *samples = std::calloc(std::max<std::uint32_t>(frameCapacity, 1), sizeof(float));
            if (!samples)
                return nullptr;
            buffer->m_channels.emplace_back(static_cast<float *>(samples));
        }
        return buffer;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void PcmBuffer::FreeSamples::operator()(float *samples) const noexcept
{
    std::free(samples);
}

void PcmBuffer::setFrameLength(std::uint32_t frames) noexcept
{
    m_frameLength = std::min(frames, m_frameCapacity);
}

std::uint32_t PcmBuffer::append(const float *const *channels, std::uint32_t frames) noexcept
{
    const std::uint32_t fitting = std::min(frames, m_frameCapacity - m_frameLength);
    for (int c = 0; c < channelCount(); ++c)
        std::memcpy(m_channels[c].get() + m_frameLength, channels[c], fitting * sizeof(float));
    m_frameLength += fitting;
    return fitting;
}

std::uint32_t PcmBuffer::append(const float *samples, std::uint32_t frames) noexcept
{
    return append(&samples, frames);
}
