#include "RecordingSink.h"

#include <QFile>
#include <sndfile.h>
#include <vector>

namespace {

// Float samples in the source's own rate and channel count, as Core Audio Format.
class CafRecording : public RecordingSink {
public:
    CafRecording(SNDFILE *file, int channels)
        : m_file(file)
        , m_channels(channels)
    { }
    ~CafRecording() override { sf_close(m_file); }

    bool write(const PcmBuffer &buffer) override
    {
        if (buffer.channelCount() != m_channels)
            return false;
        const std::uint32_t frames = buffer.frameLength();
        const float *data = buffer.channel(0);
        if (m_channels > 1) {
            m_interleaved.resize(static_cast<std::size_t>(frames) * m_channels);
            for (int c = 0; c < m_channels; ++c) {
                const float *channel = buffer.channel(c);
                for (std::uint32_t f = 0; f < frames; ++f)
                    m_interleaved[static_cast<std::size_t>(f) * m_channels + c] = channel[f];
            }
            data = m_interleaved.data();
        }
        return sf_writef_float(m_file, data, frames) == static_cast<sf_count_t>(frames);
    }

private:
    SNDFILE *m_file;
    int m_channels;
    std::vector<float> m_interleaved;
};

} // namespace

std::unique_ptr<RecordingSink> openCafRecording(const QString &path, const AudioFormat &format)
{
    if (format.channelCount < 1 || !(format.sampleRate >= 1.0))
        return nullptr;
    SF_INFO info {};
    info.samplerate = static_cast<int>(format.sampleRate);
    info.channels = format.channelCount;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return nullptr;
    // No peak chunk: it is rewritten at every close and some readers do not know it.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return std::make_unique<CafRecording>(file, format.channelCount);
}
