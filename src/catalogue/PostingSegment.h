#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

// One immutable file of the landmark index: for every key, the postings (track number, anchor
// frame) of the tracks that hold it, sorted by track and frame and packed as variable-length deltas
// (about 3 bytes a posting instead of a tree entry of 10 or more). Keys are found through a
// directory of their top bits and one byte of their low bits, so a lookup reads one small table
// entry and the list itself.
//
// A file is written once, under a temporary name, and renamed into place when complete; the
// catalogue's manifest names the files that are part of it. A checksum over the whole file (after
// the header) lets a writer find a damaged file before it builds on it, and a reader before it
// answers from it; readers also check every offset and length they follow against the file's
// size, so even a file damaged after it was checked never makes them read outside the mapping.
namespace PostingSegment {

// Bits of a key: the landmark hash.
inline constexpr int kLowBits = 8;

struct Posting {
    std::uint32_t hash = 0;
    std::uint32_t track = 0;
    std::uint32_t frame = 0;
    friend auto operator<=>(const Posting &, const Posting &) = default;
};

struct Summary {
    std::uint64_t bytes = 0;
    std::uint32_t checksum = 0;
    std::uint64_t postings = 0;
    std::uint32_t keys = 0;
};

// CRC-32C (Castagnoli) of the bytes, continuing from `crc`.
std::uint32_t crc32c(std::uint32_t crc, const void *data, std::size_t size);

// Writes keys in increasing order, each with its postings in (track, frame) order.
class Writer {
public:
    // Creates `path` (replacing a file of that name). Throws std::system_error with the errno of a
    // failed write (ENOSPC for a full disk) and removes the partial file.
    Writer(const std::string &path, int keyBits);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Postings of one key; track numbers and frames sorted, at least one.
    void key(std::uint32_t hash, std::span<const std::pair<std::uint32_t, std::uint32_t>> postings);
    // Writes the tables and the header, flushes the file to disk and closes it.
    Summary finish();

private:
    void put(const void *data, std::size_t size);
    void flush();
    void fail(int error);

    std::string m_path;
    int m_fd = -1;
    int m_keyBits;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_written = 0; // data bytes after the header
    std::uint32_t m_crc = 0;
    std::vector<std::uint32_t> m_dirFirst;
    std::vector<std::uint64_t> m_dirBase;
    std::vector<std::uint8_t> m_lowKeys;
    std::vector<std::uint32_t> m_offsets;
    std::int64_t m_lastHash = -1;
    std::uint64_t m_postings = 0;
    bool m_finished = false;
};

// The packed form of one key's postings (sorted by track and frame), as a file holds it.
void encode(std::span<const std::pair<std::uint32_t, std::uint32_t>> postings, std::vector<std::uint8_t> &out);

// Writes all the postings (any order, duplicates allowed) as one file.
Summary write(const std::string &path, int keyBits, std::vector<Posting> postings);

// A segment file mapped for reading.
class Mapped {
public:
    // Which file, in which state: any write to the file (or a file put in its place) changes it.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t changedNanoseconds = 0;
        std::uint64_t bytes = 0;
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    // The file's identity now; nothing when it cannot be looked at (gone).
    static std::optional<Identity> identityOf(const std::string &path);

    // Throws std::system_error (errno of open/mmap) or std::runtime_error for a file that is not
    // a segment of this key width or not of the expected size, and, given `expectedChecksum`,
    // for one whose bytes do not have that checksum (DamagedSegment). The checksum is read with
    // plain reads, not through the mapping: a query touches few pages, and a check should not
    // leave the whole file counted against this process.
    static std::shared_ptr<const Mapped> open(const std::string &path, int keyBits, std::uint64_t expectedBytes,
        std::optional<std::uint32_t> expectedChecksum = std::nullopt);
    // The identity of the file when it was opened (and checked).
    const Identity &identity() const noexcept { return m_identity; }
    ~Mapped();
    Mapped(const Mapped &) = delete;
    Mapped &operator=(const Mapped &) = delete;

    // The packed postings of the key (empty when absent or out of bounds).
    std::span<const std::uint8_t> list(std::uint32_t hash) const;
    // Whether the checksum over the file matches the one it was written with.
    bool verify(std::uint32_t expectedChecksum) const;
    std::uint32_t keyCount() const noexcept { return m_keyCount; }
    std::uint64_t postingCount() const noexcept { return m_postingCount; }
    std::uint64_t bytes() const noexcept { return m_size; }
    // Calls f(hash, list) for every key in increasing order.
    template <typename F>
    void forEachKey(F &&f) const
    {
        const std::uint32_t buckets = 1u << (m_keyBits - kLowBits);
        for (std::uint32_t b = 0; b < buckets; ++b) {
            const std::uint32_t first = m_dirFirst[b];
            const std::uint32_t last = std::min(m_dirFirst[b + 1], m_keyCount);
            for (std::uint32_t i = first; i < last; ++i)
                f((b << kLowBits) | m_lowKeys[i], listAt(b, i));
        }
    }
    // The first address of the mapping, for counting the pages a query touched.
    const std::uint8_t *base() const noexcept { return m_data; }

private:
    Mapped() = default;
    std::span<const std::uint8_t> listAt(std::uint32_t bucket, std::uint32_t index) const;

    const std::uint8_t *m_data = nullptr;
    std::uint64_t m_size = 0;
    int m_keyBits = 0;
    std::uint32_t m_keyCount = 0;
    std::uint64_t m_postingCount = 0;
    std::uint64_t m_dataEnd = 0;
    const std::uint32_t *m_dirFirst = nullptr;
    const std::uint64_t *m_dirBase = nullptr;
    const std::uint8_t *m_lowKeys = nullptr;
    const std::uint32_t *m_offsets = nullptr;
    Identity m_identity;
};

// A segment whose bytes do not have the checksum the catalogue recorded for it.
struct DamagedSegment : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Decodes a packed list: f(track, frame) for each posting; stops at the first malformed byte.
template <typename F>
void decode(std::span<const std::uint8_t> list, F &&f)
{
    const std::uint8_t *p = list.data();
    const std::uint8_t *end = p + list.size();
    auto varint = [&](std::uint32_t &out) {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            if (p == end)
                return false;
            const std::uint8_t byte = *p++;
            v |= std::uint32_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                out = v;
                return true;
            }
        }
        return false;
    };
    std::uint32_t track = 0, frame = 0;
    while (p < end) {
        std::uint32_t trackDelta, value;
        if (!varint(trackDelta) || !varint(value))
            return;
        if (trackDelta == 0) {
            frame += value;
        } else {
            track += trackDelta;
            frame = value;
        }
        f(track, frame);
    }
}

} // namespace PostingSegment
