#pragma once

#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <memory>
#include <vector>

struct soxr;

// Streams captured buffers of one input format into the working format (44 100 Hz, one channel):
// channels are averaged, then resampled by one resampler that keeps its state from buffer to
// buffer, so that buffer edges leave no clicks in the ring.
class LiveConverter {
public:
    // Null when no resampler can be made for the format.
    static std::unique_ptr<LiveConverter> make(const AudioFormat &input);
    ~LiveConverter();
    LiveConverter(const LiveConverter &) = delete;
    LiveConverter &operator=(const LiveConverter &) = delete;

    const AudioFormat &inputFormat() const { return m_input; }

    // Appends the converted frames of `buffer` (which must be in the input format) to `out`;
    // false on a conversion error, when nothing is appended.
    bool convert(const PcmBuffer &buffer, std::vector<float> &out);

private:
    explicit LiveConverter(const AudioFormat &input);

    AudioFormat m_input;
    soxr *m_resampler = nullptr;
    std::vector<float> m_mono;
    std::vector<float> m_output;
};
