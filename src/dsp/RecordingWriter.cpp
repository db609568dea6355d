#include "RecordingWriter.h"

#include <sndfile.h>

#include <cmath>
#include <new>

namespace {

AudioError makeError(RecordingWriter::ErrorCode code, const std::string &detail)
{
    const char *message = code == RecordingWriter::ErrorCode::cannotCreate ? "Cannot create the recording"
                                                                            : "Cannot write the recording";
    return AudioError(RecordingWriter::kErrorDomain, static_cast<int>(code), message, detail);
}

SNDFILE *handle(void *file)
{
    return static_cast<SNDFILE *>(file);
}

} // namespace

RecordingWriter::RecordingWriter(void *file, const AudioFormat &format)
    : m_file(file)
    , m_format(format)
{
}

std::unique_ptr<RecordingWriter> RecordingWriter::open(const std::string &path, const AudioFormat &format)
{
    const double rate = format.sampleRate;
    if (!(rate >= 1.0 && rate <= 1'000'000.0) || std::trunc(rate) != rate || format.channelCount < 1
        || format.channelCount > 1024)
        throw makeError(ErrorCode::cannotCreate, "unsupported format");

    SF_INFO info {};
    info.samplerate = static_cast<int>(rate);
    info.channels = format.channelCount;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw makeError(ErrorCode::cannotCreate, sf_strerror(nullptr));
    // Rewrite the header after every append, so a recording cut short by a crash still says how
    // long it is.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    try {
        return std::unique_ptr<RecordingWriter>(new RecordingWriter(file, format));
    } catch (const std::bad_alloc &) {
        sf_close(file);
        throw makeError(ErrorCode::cannotCreate, "out of memory");
    }
}

RecordingWriter::~RecordingWriter()
{
    if (m_file)
        sf_close(handle(m_file));
}

void RecordingWriter::fail(ErrorCode code, const std::string &detail) const
{
    throw makeError(code, detail);
}

void RecordingWriter::append(const PcmBuffer &buffer)
{
    if (buffer.channelCount() != m_format.channelCount)
        fail(ErrorCode::cannotWrite, "the buffer's channel count is not the file's");
    std::vector<const float *> channels(static_cast<std::size_t>(buffer.channelCount()));
    for (int c = 0; c < buffer.channelCount(); ++c)
        channels[static_cast<std::size_t>(c)] = buffer.channel(c);
    append(channels.data(), buffer.frameLength());
}

void RecordingWriter::append(const float *const *channels, std::uint32_t frames)
{
    const auto count = static_cast<std::size_t>(m_format.channelCount);
    if (count == 1) {
        appendInterleaved(channels[0], frames);
        return;
    }
    try {
        m_interleaved.resize(static_cast<std::size_t>(frames) * count);
    } catch (const std::bad_alloc &) {
        fail(ErrorCode::cannotWrite, "out of memory");
    }
    for (std::size_t c = 0; c < count; ++c) {
        const float *source = channels[c];
        float *target = m_interleaved.data() + c;
        for (std::uint32_t i = 0; i < frames; ++i)
            target[i * count] = source[i];
    }
    appendInterleaved(m_interleaved.data(), frames);
}

void RecordingWriter::appendInterleaved(const float *samples, std::uint32_t frames)
{
    if (!m_file)
        fail(ErrorCode::cannotWrite, "the recording is closed");
    if (frames == 0)
        return;
    const sf_count_t written = sf_writef_float(handle(m_file), samples, frames);
    if (written > 0)
        m_framesWritten += static_cast<std::uint64_t>(written);
    if (written != static_cast<sf_count_t>(frames))
        fail(ErrorCode::cannotWrite, sf_strerror(handle(m_file)));
}

void RecordingWriter::close()
{
    if (!m_file)
        return;
    const int result = sf_close(handle(m_file));
    m_file = nullptr;
    if (result != 0)
        fail(ErrorCode::cannotWrite, sf_error_number(result));
}
