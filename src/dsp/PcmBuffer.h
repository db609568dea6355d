#pragma once

#include "AudioFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

class PcmBuffer;
using PcmBufferPtr = std::shared_ptr<PcmBuffer>;

// A block of float PCM audio, one array per channel (non-interleaved), with a fixed capacity in
// frames and a frame length that grows as audio is written. Routines pass buffers by shared
// pointer, so "returns the buffer itself" means the same object, not a copy.
class PcmBuffer {
public:
    // Allocates the whole capacity at once; returns null when the memory cannot be had.
    static PcmBufferPtr make(const AudioFormat &format, std::uint32_t frameCapacity) noexcept;

    const AudioFormat &format() const noexcept { return m_format; }
    std::uint32_t frameCapacity() const noexcept { return m_frameCapacity; }
    std::uint32_t frameLength() const noexcept { return m_frameLength; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames) noexcept;

    int channelCount() const noexcept { return m_format.channelCount; }
    float *channel(int index) noexcept { return m_channels[index].get(); }
    const float *channel(int index) const noexcept { return m_channels[index].get(); }

    // Appends frames to every channel from non-interleaved sources (one pointer per channel);
    // returns how many frames fitted.
    std::uint32_t append(const float *const *channels, std::uint32_t frames) noexcept;
    // Appends mono frames (only valid for one-channel buffers); returns how many fitted.
    std::uint32_t append(const float *samples, std::uint32_t frames) noexcept;

    double duration() const noexcept { return m_frameLength / m_format.sampleRate; }

private:
    PcmBuffer(const AudioFormat &format, std::uint32_t frameCapacity);

    AudioFormat m_format;
    std::uint32_t m_frameCapacity = 0;
    std::uint32_t m_frameLength = 0;
    struct FreeSamples {
        void operator()(float *samples) const noexcept;
    };
    std::vector<std::unique_ptr<float, FreeSamples>> m_channels;
};
