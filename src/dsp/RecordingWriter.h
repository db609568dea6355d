#pragma once

#include "AudioError.h"
#include "AudioFormat.h"
#include "PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Writes a recording as a Core Audio Format file of 32-bit float samples, in the source's own
// rate and channel count. Not synchronised: the owner calls it from one thread (or one serial
// queue) at a time. Errors throw AudioError in the "RecordingWriter" domain, with libsndfile's
// reason in detail(); nothing here crashes on a failed open or write.
class RecordingWriter {
public:
    static constexpr const char *kErrorDomain = "RecordingWriter";
    enum class ErrorCode {
        cannotCreate = 1, // "Cannot create the recording"
        cannotWrite = 2, // "Cannot write the recording"
    };

    // Creates (or replaces) the file. The rate must be a whole, positive number of hertz.
    static std::unique_ptr<RecordingWriter> open(const std::string &path, const AudioFormat &format);
    // Creates the file only if no file of that name exists, in one step (never replacing another
    // recording), readable by its owner only (0600: a recording is of what the user listened
    // to): null when the name is taken; other failures throw as open() does.
    static std::unique_ptr<RecordingWriter> create(const std::string &path, const AudioFormat &format);
    // Closes the file if still open; a failure to close is not reported from here.
    ~RecordingWriter();

    RecordingWriter(const RecordingWriter &) = delete;
    RecordingWriter &operator=(const RecordingWriter &) = delete;

    const AudioFormat &format() const noexcept { return m_format; }
    std::uint64_t framesWritten() const noexcept { return m_framesWritten; }
    bool isOpen() const noexcept { return m_file != nullptr; }

    // Appends the buffer's frames; its channel count must be the file's.
    void append(const PcmBuffer &buffer);
    // Appends non-interleaved frames, one pointer per channel of the file.
    void append(const float *const *channels, std::uint32_t frames);
    // Appends interleaved frames (as a sound server delivers them).
    void appendInterleaved(const float *samples, std::uint32_t frames);

    // Finishes the file. Appending afterwards is an error; closing twice is not.
    void close();

private:
    RecordingWriter(void *file, const AudioFormat &format, int fd);
    static std::unique_ptr<RecordingWriter> start(void *file, const AudioFormat &format, int fd);
    [[noreturn]] void fail(ErrorCode code, const std::string &detail) const;

    void *m_file = nullptr; // SNDFILE*, kept opaque so the header does not need libsndfile's
    int m_fd = -1; // the descriptor the file was made on, closed after it (or -1)
    AudioFormat m_format;
    std::uint64_t m_framesWritten = 0;
    std::vector<float> m_interleaved;
};
