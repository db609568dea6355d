/*
 * Turns one media file into a catalogue entry: the decoder's samples stream into the
 * fingerprinter, and the resulting ID and landmarks are joined with the tags and file details. The
 * ID also names the saved cover, so the artwork step has to follow the fingerprint.
 */
#include "FileIndexer.h"

#include "MediaDecoder.h"
#include "TrackFingerprinter.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Any other type, an empty one included, is saved as .jpg.
std::string extensionFor(const std::string &mimeType)
{
    if (mimeType == "image/png")
        return ".png";
    if (mimeType == "image/webp")
        return ".webp";
    if (mimeType == "image/gif")
        return ".gif";
    return ".jpg";
}

} // namespace

IndexedFile indexFile(const std::string &path, const std::string &artworkFolder)
{
    // Purely textual: /m/a/../b.mp3 becomes /m/b.mp3, but symbolic links are not resolved, so a
    // linked file keeps its own path.
    const fs::path file = fs::absolute(path).lexically_normal();
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto modified = fs::last_write_time(file, ec);

    std::unique_ptr<MediaDecoder> decoder = MediaDecoder::open(file.string());
    TrackFingerprinter fingerprinter;
    decoder->decode([&](const float *samples, std::size_t frames) {
        fingerprinter.append(samples, frames);
        return true;
    });
    TrackFingerprint fingerprint = fingerprinter.finish();

    IndexedFile out;
    const MediaMetadata &tags = decoder->metadata();
    TrackRecord &r = out.record;
    r.catalogueID = fingerprint.catalogueID;
    // Only the last extension goes: live.set.flac becomes live.set.
    r.title = tags.title.empty() ? file.stem().string() : tags.title;
    r.artist = tags.artist;
    r.album = tags.album;
    r.isrc = tags.isrc;
    r.path = file.string();
    r.fileSize = ec ? 0 : size;
    // Counted from the file clock's epoch, which need not be the Unix one, so compare it only with
    // values from the same clock.
    r.modifiedNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    r.durationSeconds = fingerprint.durationSeconds;
    // Taken before the landmarks are moved out below.
    r.landmarkCount = std::uint32_t(fingerprint.landmarks.size());
    if (const auto &picture = decoder->attachedPicture(); picture && !picture->bytes.empty()) {
        fs::create_directories(artworkFolder, ec);
        // Drops the ID's first four characters; a shorter ID would throw. Files with the same ID
        // and image extension share one cover, the latest.
        const fs::path target = fs::path(artworkFolder) / (fingerprint.catalogueID.substr(4) + extensionFor(picture->mimeType));
        // Written under a temporary name and renamed, so a reader never sees half an image.
        const fs::path partial = target.string() + ".partial";
        {
            // The inner scope closes the stream, flushing it before the rename.
            std::ofstream outFile(partial, std::ios::binary | std::ios::trunc);
            outFile.write(reinterpret_cast<const char *>(picture->bytes.data()), std::streamsize(picture->bytes.size()));
        }
        fs::rename(partial, target, ec);
        if (!ec)
            r.artworkPath = target.string();
    }
    out.landmarks = std::move(fingerprint.landmarks);
    out.decodedSeconds = fingerprint.durationSeconds;
    return out;
}
