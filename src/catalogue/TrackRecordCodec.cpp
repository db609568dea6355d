/*
 * Packs a track record into one flat run of bytes and reads it back, strictly for a normal lookup
 * or leniently when only paths are to be rescued. The readers share one bounds-checked cursor that
 * remembers a failure, so they walk the fields first and judge the result at the end. The field
 * order exists only as the sequence of calls, so a change to the encoder has to be repeated in the
 * readers.
 */
#include "TrackRecordCodec.h"

#include "CatalogueError.h"
#include "PostingSegment.h"

#include <cstring>

namespace TrackRecordCodec {

namespace {

constexpr std::uint32_t kRecordLayout = 2;

// Numbers are copied in the host's byte order. A text is its byte count and then its bytes, so
// "abc" takes 7 bytes and an empty text 4.
void putU32(std::string &out, std::uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }
void putU64(std::string &out, std::uint64_t v) { out.append(reinterpret_cast<const char *>(&v), 8); }
void putText(std::string &out, const std::string &text)
{
    putU32(out, std::uint32_t(text.size()));
    out += text;
}

// Once a read overruns, ok stays false even if a later, smaller read fits; values obtained after
// that are meaningless until ok has been checked.
struct Reader {
    const char *at;
    const char *end;
    bool ok = true;
    template <typename T>
    T number()
    {
        T v {};
        if (std::size_t(end - at) < sizeof v) {
            ok = false;
            return v;
        }
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
        return v;
    }
    std::string text()
    {
        const auto n = number<std::uint32_t>();
        if (!ok || std::size_t(end - at) < n) {
            ok = false;
            return {};
        }
        std::string s(at, n);
        at += n;
        return s;
    }
};

std::uint32_t checksumOf(const void *data, std::size_t size) { return PostingSegment::crc32c(0, data, size); }

} // namespace

std::string encode(const TrackRecord &r)
{
    std::string out;
    putU32(out, kRecordLayout);
    putText(out, r.catalogueID);
    putText(out, r.title);
    putText(out, r.artist);
    putText(out, r.album);
    putText(out, r.isrc);
    putText(out, r.path);
    putU64(out, r.fileSize);
    putU64(out, std::uint64_t(r.modifiedNanoseconds));
    putText(out, r.artworkPath);
    std::uint64_t duration;
    std::memcpy(&duration, &r.durationSeconds, 8);
    putU64(out, duration);
    putU32(out, r.landmarkCount);
    // The checksum is computed before its own four bytes are appended, so it covers all that
    // precedes it.
    putU32(out, checksumOf(out.data(), out.size()));
    return out;
}

TrackRecord decode(std::uint32_t number, const void *data, std::size_t size)
{
    Reader in { static_cast<const char *>(data), static_cast<const char *>(data) + size };
    TrackRecord r;
    r.number = number;
    const auto layout = in.number<std::uint32_t>();
    r.catalogueID = in.text();
    r.title = in.text();
    r.artist = in.text();
    r.album = in.text();
    r.isrc = in.text();
    r.path = in.text();
    r.fileSize = in.number<std::uint64_t>();
    r.modifiedNanoseconds = std::int64_t(in.number<std::uint64_t>());
    r.artworkPath = in.text();
    const auto duration = in.number<std::uint64_t>();
    std::memcpy(&r.durationSeconds, &duration, 8);
    r.landmarkCount = in.number<std::uint32_t>();
    const std::size_t covered = std::size_t(in.at - static_cast<const char *>(data));
    const auto checksum = in.number<std::uint32_t>();
    // Bytes left over after the checksum are refused too, so the record must fill the given size
    // exactly.
    if (!in.ok || layout != kRecordLayout || in.at != in.end || checksum != checksumOf(data, covered))
        throw CatalogueError::make(CatalogueError::Code::damaged, "track record " + std::to_string(number));
    return r;
}

void findIn(const void *data, std::size_t size, const std::function<void(const std::string &path)> &found)
{
    const char *bytes = static_cast<const char *>(data);
    // A record may start at any offset, so the search moves one byte at a time, even after a hit;
    // a path is reported once for each whole copy found.
    for (std::size_t at = 0; at + 4 <= size; ++at) {
        std::uint32_t layout;
        std::memcpy(&layout, bytes + at, 4);
        if (layout != kRecordLayout)
            continue;
        Reader in { bytes + at, bytes + size };
        in.number<std::uint32_t>();
        for (int i = 0; i < 5; ++i)
            in.text();
        std::string path = in.text();
        in.number<std::uint64_t>();
        in.number<std::uint64_t>();
        in.text();
        in.number<std::uint64_t>();
        in.number<std::uint32_t>();
        const std::size_t covered = std::size_t(in.at - (bytes + at));
        const auto checksum = in.number<std::uint32_t>();
        // Most matches of the layout number are chance; the bounds and the checksum weed them out.
        if (in.ok && checksum == checksumOf(bytes + at, covered) && !path.empty())
            found(path);
    }
}

std::optional<std::string> pathIn(const void *data, std::size_t size)
{
    Reader in { static_cast<const char *>(data), static_cast<const char *>(data) + size };
    // The layout number is skipped unjudged and no checksum is compared, so only the bounds up to
    // the path decide. An empty path comes back as an empty string, not as nothing.
    in.number<std::uint32_t>();
    for (int i = 0; i < 5; ++i)
        in.text();
    std::string path = in.text();
    if (!in.ok)
        return std::nullopt;
    return path;
}

} // namespace TrackRecordCodec
