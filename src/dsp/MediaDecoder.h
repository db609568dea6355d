#pragma once

#include "AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Tags of a media file, read from the container and from its first audio stream.
struct MediaMetadata {
    std::string title;
    std::string artist;
    std::string album;
    std::string isrc;
    // The container's estimate in seconds; 0 when it gives none. The decoded length is the truth.
    double durationSeconds = 0.0;

    friend bool operator==(const MediaMetadata &, const MediaMetadata &) = default;
};

// Cover art embedded in a media file (an ID3 picture frame, a FLAC or Vorbis picture block, an
// MP4 cover atom): the image bytes as stored, and their MIME type.
struct AttachedPicture {
    std::vector<std::uint8_t> bytes;
    std::string mimeType;

    friend bool operator==(const AttachedPicture &, const AttachedPicture &) = default;
};

// Streams the first audio track of any audio or video file FFmpeg reads, converted to the working
// format (32-bit float, 44 100 Hz, one channel), in chunks pushed to a consumer. Memory stays
// bounded whatever the file's length, so an hour-long file can be indexed.
//
// Failures throw AudioError in the "FileIdentify" domain (see FileIdentify.h for the codes):
// no audio track 1, cannot open or read 2, out of memory 3, no frame decoded 4, decoding failed
// part-way 5; the FFmpeg explanation, when there is one, is in AudioError::detail().
class MediaDecoder {
public:
    // Decoding gives up with "The audio track is empty" once this much input has been read without
    // one decoded frame, so that input with no audio costs bounded memory and time.
    static constexpr std::int64_t kNoAudioInputLimit = 32 << 20;

    // Receives the next chunk of mono samples at 44 100 Hz; the pointer is valid during the call
    // only. Returning false stops decoding (the rest of the file is not read).
    using Consumer = std::function<bool(const float *samples, std::size_t frames)>;

    // Opens a local file and finds its first audio stream. Only plain files are opened: never a
    // network address, a device or a pipe, whatever the path text looks like.
    static std::unique_ptr<MediaDecoder> open(const std::string &path);
    ~MediaDecoder();

    MediaDecoder(const MediaDecoder &) = delete;
    MediaDecoder &operator=(const MediaDecoder &) = delete;

    const MediaMetadata &metadata() const noexcept;
    const std::optional<AttachedPicture> &attachedPicture() const noexcept;
    // Rate and channel count of the audio stream as stored in the file.
    AudioFormat sourceFormat() const noexcept;

    // Decodes from the start to the end of the track (or until the consumer returns false) and
    // returns the number of frames delivered. Throws code 4 when the track yields no frame at all
    // and code 5 when reading fails part-way. Packets the decoder rejects as corrupt are skipped.
    // Decodes once: a second call throws code 2.
    std::uint64_t decode(const Consumer &consume);

private:
    struct State;
    explicit MediaDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
