/*
 * Decides by leading bytes whether a recording needs converting, and streams its audio through
 * libsndfile into a float WAV file. The copy moves block by block, so its memory use does not grow
 * with the recording's length. Read and write errors both end the loop and meet in one cleanup
 * step that closes and deletes the partial output before throwing.
 */
#include "RecordingCopy.h"

#include <sndfile.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace RecordingCopy {

namespace {

struct FileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using File = std::unique_ptr<SNDFILE, FileCloser>;

[[noreturn]] void fail(ErrorCode code, const std::string &detail)
{
    throw AudioError(kErrorDomain, static_cast<int>(code),
        code == ErrorCode::cannotRead ? "Cannot read the recording" : "Cannot write the copy", detail);
}

} // namespace

bool needsCopy(const std::string &path)
{
    // By content, not by name: the "caff" file type at the start.
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    // A file that cannot be opened or holds fewer than four bytes gives false, not an error.
    return in.read(magic, 4) && std::string(magic, 4) == "caff";
}

void toWav(const std::string &from, const std::string &to)
{
    SF_INFO inInfo {};
    File in(sf_open(from.c_str(), SFM_READ, &inInfo));
    if (!in)
        fail(ErrorCode::cannotRead, sf_strerror(nullptr));
    SF_INFO outInfo {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    File out(sf_open(to.c_str(), SFM_WRITE, &outInfo));
    if (!out)
        fail(ErrorCode::cannotWrite, sf_strerror(nullptr));

    constexpr sf_count_t kFrames = 8192;
    std::vector<float> block(static_cast<std::size_t>(kFrames * inInfo.channels));
    std::string failure;
    bool readFailed = false;
    for (;;) {
        // With 20000 frames the reads return 8192, 8192, 3616 and then 0. Zero can also mean an
        // error, so the handle's error state tells the two apart.
        const sf_count_t got = sf_readf_float(in.get(), block.data(), kFrames);
        if (got <= 0) {
            if (sf_error(in.get()) != SF_ERR_NO_ERROR) {
                failure = sf_strerror(in.get());
                readFailed = true;
            }
            break;
        }
        if (sf_writef_float(out.get(), block.data(), got) != got) {
            failure = sf_strerror(out.get());
            break;
        }
    }
    // Closing can fail too, so its result counts. release() gives up ownership first, which
    // prevents a second close; after an earlier failure it is skipped and reset() closes instead.
    const bool closed = failure.empty() && sf_close(out.release()) == 0;
    if (!closed) {
        out.reset();
        std::remove(to.c_str());
        fail(readFailed ? ErrorCode::cannotRead : ErrorCode::cannotWrite,
            failure.empty() ? std::string("cannot finish the file") : failure);
    }
}

} // namespace RecordingCopy
