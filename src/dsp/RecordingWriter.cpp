/*
 * Writes float audio to a Core Audio Format file through libsndfile, taking one array per channel
 * and interleaving it when there are several. Both ways of opening a file validate the format
 * first and finish in the same start step, which takes ownership of the handles. Appends then add
 * frames until close, after which a further append throws. A null file handle marks the closed
 * state, and a descriptor of -1 means there is none to close separately.
 */
#include "RecordingWriter.h"

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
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


SF_INFO fileInfo(const AudioFormat &format)
{
    const double rate = format.sampleRate;
    // The negated range test also rejects NaN, and it runs before the cast to int. A fractional
    // rate such as 44100.5 is refused because truncation would change it to 44100.
    if (!(rate >= 1.0 && rate <= 1'000'000.0) || std::trunc(rate) != rate || format.channelCount < 1
        || format.channelCount > 1024)
        throw makeError(RecordingWriter::ErrorCode::cannotCreate, "unsupported format");
    SF_INFO info {};
    info.samplerate = static_cast<int>(rate);
    info.channels = format.channelCount;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    return info;
}

} // namespace

RecordingWriter::RecordingWriter(void *file, const AudioFormat &format, int fd)
    : m_file(file)
    , m_fd(fd)
    , m_format(format)
{
}

// Takes over both handles: if allocating the writer fails, they are closed here, since no
// destructor will run for them.
std::unique_ptr<RecordingWriter> RecordingWriter::start(void *opened, const AudioFormat &format, int fd)
{
    SNDFILE *file = handle(opened);
    // Rewrite the header after every append, so a recording cut short by a crash still says how
    // long it is.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    try {
        return std::unique_ptr<RecordingWriter>(new RecordingWriter(file, format, fd));
    } catch (const std::bad_alloc &) {
        sf_close(file);
        if (fd >= 0)
            ::close(fd);
        throw makeError(ErrorCode::cannotCreate, "out of memory");
    }
}

// Replaces the contents of a file already at the path, unlike create. libsndfile opens and closes
// the file itself here, so no descriptor is kept.
std::unique_ptr<RecordingWriter> RecordingWriter::open(const std::string &path, const AudioFormat &format)
{
    SF_INFO info = fileInfo(format);
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw makeError(ErrorCode::cannotCreate, sf_strerror(nullptr));
    return start(file, format, -1);
}

// Returns null when the path already exists, leaving that file untouched. O_EXCL makes the check
// and the creation one atomic step, so two callers cannot both get the same name. Mode 0600 limits
// access to the owner.
std::unique_ptr<RecordingWriter> RecordingWriter::create(const std::string &path, const AudioFormat &format)
{
    SF_INFO info = fileInfo(format);
    int fd;
    do
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == EEXIST)
            return nullptr;
        throw makeError(ErrorCode::cannotCreate, std::strerror(errno));
    }
    // The descriptor stays ours (libsndfile does not close it), so it is closed exactly once.
    SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        const std::string reason = sf_strerror(nullptr);
        ::close(fd);
        ::unlink(path.c_str()); // the empty file this call made, nobody else's
        throw makeError(ErrorCode::cannotCreate, reason);
    }
    return start(file, format, fd);
}

// Closes whatever close() has not. The result of sf_close is dropped here, so a caller that must
// know the file was finished has to call close() first. The descriptor goes last because
// libsndfile may still write through it.
RecordingWriter::~RecordingWriter()
{
    if (m_file)
        sf_close(handle(m_file));
    if (m_fd >= 0)
        ::close(m_fd);
}

void RecordingWriter::fail(ErrorCode code, const std::string &detail) const
{
    throw makeError(code, detail);
}

void RecordingWriter::append(const PcmBuffer &buffer)
{
    // The other overload reads as many pointers as the file has channels, so a narrower buffer
    // would make it read past the array.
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
    // Mono samples are already in file order, so they are written straight from the caller's
    // memory.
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
        // Sample i of channel c lands at i * count + c: in stereo, frame 3 of channel 1 goes to
        // index 7.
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
    // Frames that did reach the file are counted before a short write throws, so the total
    // includes a partial append.
    if (written > 0)
        m_framesWritten += static_cast<std::uint64_t>(written);
    if (written != static_cast<sf_count_t>(frames))
        fail(ErrorCode::cannotWrite, sf_strerror(handle(m_file)));
}

// Does nothing on a second call. The members are cleared before any throw, so the destructor
// cannot close the same handles again.
void RecordingWriter::close()
{
    if (!m_file)
        return;
    const int result = sf_close(handle(m_file));
    m_file = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The handle is gone by now, so the text comes from the error number alone.
    if (result != 0)
        fail(ErrorCode::cannotWrite, sf_error_number(result));
}
