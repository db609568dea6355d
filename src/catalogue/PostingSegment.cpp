/*
 * Builds and reads immutable index files made of a header, packed posting lists and the tables
 * that locate them. write() sorts the postings and hands them key by key to Writer, which appends
 * each list at once and keeps the table entries in memory until finish() writes them and, last,
 * the header. Mapped maps such a file, checks the header against the file's size, and finds a list
 * by bucket (the key's top bits) and low byte. Both sides count list positions from the end of the
 * header.
 */
#include "PostingSegment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace PostingSegment {

namespace {

// "MRVI", the layout version, then the figures a reader needs to find the tables.
constexpr std::uint32_t kMagic = 0x4956524d;
constexpr std::uint32_t kLayout = 1;
constexpr std::size_t kHeaderBytes = 64;

// Written as it lies in memory, so the order and widths of these fields are the file format.
struct Header {
    std::uint32_t magic;
    std::uint32_t layout;
    std::uint32_t keyBits;
    std::uint32_t keyCount;
    std::uint64_t postingCount;
    std::uint64_t dataEnd; // end of the posting lists, from the start of the file
    std::uint64_t fileBytes;
    std::uint32_t checksum; // CRC-32C of every byte after the header
    std::uint32_t reserved[5];
};
static_assert(sizeof(Header) == kHeaderBytes);

// Table for the byte-at-a-time CRC, with the polynomial in reversed bit order to suit the right
// shifts. The static is built once, even when several threads arrive together.
const std::array<std::uint32_t, 256> &crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0x82f63b78u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

#if defined(__x86_64__)
// Takes and returns the raw state, which crc32c() inverts on both sides. The caller must first
// test that the processor has SSE4.2.
__attribute__((target("sse4.2"))) std::uint32_t crcHardware(std::uint32_t crc, const std::uint8_t *p, std::size_t n)
{
    std::uint64_t c = crc;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
    }
    std::uint32_t c32 = std::uint32_t(c);
    for (; n > 0; --n, ++p)
        c32 = _mm_crc32_u8(c32, *p);
    return c32;
}
#endif

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
// 0x02. A 32-bit value takes at most five bytes, which is as far as decode() reads.
void putVarint(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    while (v >= 0x80) {
        out.push_back(std::uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(std::uint8_t(v));
}

} // namespace

std::uint32_t crc32c(std::uint32_t crc, const void *data, std::size_t size)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    // Undoes the final inversion of an earlier call, so feeding pieces in turn gives the same
    // value as one call over all the bytes. A fresh run starts from 0.
    crc = ~crc;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("sse4.2"))
        return ~crcHardware(crc, p, size);
#endif
    const auto &table = crcTable();
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

Writer::Writer(const std::string &path, int keyBits)
    : m_path(path)
    , m_keyBits(keyBits)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), path);
    // One entry more than there are buckets, so the last bucket's end can be read as the start of
    // the next. The shifts here and in key() need keyBits of at least kLowBits and below 32.
    const std::uint32_t buckets = 1u << (keyBits - kLowBits);
    m_dirFirst.assign(buckets + 1, 0);
    m_dirBase.assign(buckets + 1, 0);
    // Room for the header, written last.
    m_buffer.assign(kHeaderBytes, 0);
    m_written = 0;
}

Writer::~Writer()
{
    // A writer dropped before finish() succeeds, say by an exception, takes its partial file with
    // it. After fail() the descriptor is -1 and nothing is left to do.
    if (m_fd >= 0) {
        ::close(m_fd);
        if (!m_finished)
            ::unlink(m_path.c_str());
    }
}

void Writer::fail(int error)
{
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.c_str());
    throw std::system_error(error, std::generic_category(), m_path);
}

void Writer::flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        // Neither progress nor an error would loop forever, so it is reported as a full disk.
        if (n == 0)
            fail(ENOSPC);
        done += std::size_t(n);
    }
    m_buffer.clear();
}

void Writer::put(const void *data, std::size_t size)
{
    // Lists, padding and tables all pass through here, which keeps the checksum and m_written in
    // step with the file. The header's placeholder does not, so neither counts it.
    const auto *p = static_cast<const std::uint8_t *>(data);
    m_buffer.insert(m_buffer.end(), p, p + size);
    m_crc = crc32c(m_crc, p, size);
    m_written += size;
    if (m_buffer.size() >= (1u << 20))
        flush();
}

void Writer::key(std::uint32_t hash, std::span<const std::pair<std::uint32_t, std::uint32_t>> postings)
{
    if (postings.empty())
        return;
    // Strictly rising keys keep the low bytes of a bucket sorted for the binary search in
    // Mapped::list(). A repeated key is refused as well.
    if (std::int64_t(hash) <= m_lastHash || hash >= (1u << m_keyBits))
        throw std::logic_error("segment keys out of order");
    // Key 0x1234 belongs to bucket 0x12 with low byte 0x34. After a last key of 0x0fff, the loop
    // below sets the starts of buckets 0x10 to 0x12; a second key in the same bucket sets none.
    const std::uint32_t bucket = hash >> kLowBits;
    // Buckets skipped since the last key start here, at the current end of the data.
    for (std::int64_t b = m_lastHash < 0 ? 0 : (m_lastHash >> kLowBits) + 1; b <= std::int64_t(bucket); ++b) {
        m_dirFirst[std::size_t(b)] = std::uint32_t(m_lowKeys.size());
        m_dirBase[std::size_t(b)] = m_written;
    }
    m_lastHash = hash;
    m_lowKeys.push_back(std::uint8_t(hash & ((1u << kLowBits) - 1)));
    m_offsets.push_back(std::uint32_t(m_written - m_dirBase[bucket]));
    std::vector<std::uint8_t> packed;
    encode(postings, packed);
    m_postings += postings.size();
    put(packed.data(), packed.size());
}

Summary Writer::finish()
{
    // The buckets after the last key, and the extra end entry, start at the end of the data, which
    // makes them empty.
    const std::uint32_t buckets = 1u << (m_keyBits - kLowBits);
    for (std::int64_t b = m_lastHash < 0 ? 0 : (m_lastHash >> kLowBits) + 1; b <= std::int64_t(buckets); ++b) {
        m_dirFirst[std::size_t(b)] = std::uint32_t(m_lowKeys.size());
        m_dirBase[std::size_t(b)] = m_written;
    }
    // Taken before padding and tables add to m_written. A dataEnd of 77 gets 3 zero bytes, so the
    // tables start at 80.
    const std::uint64_t dataEnd = kHeaderBytes + m_written;
    // Tables, 8-byte aligned: directory bases, directory first keys, offsets, low key bytes.
    const std::size_t pad = (8 - dataEnd % 8) % 8;
    const std::uint8_t zeros[8] = {};
    put(zeros, pad);
    // Widest elements first, so each table is aligned for its type without more padding.
    put(m_dirBase.data(), m_dirBase.size() * sizeof(std::uint64_t));
    put(m_dirFirst.data(), m_dirFirst.size() * sizeof(std::uint32_t));
    put(m_offsets.data(), m_offsets.size() * sizeof(std::uint32_t));
    put(m_lowKeys.data(), m_lowKeys.size());
    // The zeros held in place of the header must be in the file before pwrite() puts the real one
    // at offset 0, or they would overwrite it.
    flush();

    Header header {};
    header.magic = kMagic;
    header.layout = kLayout;
    header.keyBits = std::uint32_t(m_keyBits);
    header.keyCount = std::uint32_t(m_lowKeys.size());
    header.postingCount = m_postings;
    header.dataEnd = dataEnd;
    header.fileBytes = kHeaderBytes + m_written;
    header.checksum = m_crc;
    if (::pwrite(m_fd, &header, sizeof header, 0) != ssize_t(sizeof header))
        fail(errno ? errno : EIO);
    if (::fsync(m_fd) != 0)
        fail(errno);
    if (::close(m_fd) != 0) {
        m_fd = -1;
        ::unlink(m_path.c_str());
        throw std::system_error(errno, std::generic_category(), m_path);
    }
    m_fd = -1;
    m_finished = true;
    return Summary { header.fileBytes, header.checksum, m_postings, header.keyCount };
}

// Postings (5,100), (5,130), (9,7) become the pairs 5 100, 0 30, 4 7. A track step of 0 tells
// decode() to add to the frame instead of replacing it, so unsorted input would not survive. A
// list that begins with track 0 works too, because the frame also starts at 0.
void encode(std::span<const std::pair<std::uint32_t, std::uint32_t>> postings, std::vector<std::uint8_t> &out)
{
    out.reserve(out.size() + postings.size() * 4);
    std::uint32_t track = 0, frame = 0;
    for (const auto &[t, f] : postings) {
        // The first posting of a track gives its frame, the next ones the step from the last.
        if (t == track) {
            putVarint(out, 0);
            putVarint(out, f - frame);
        } else {
            putVarint(out, t - track);
            putVarint(out, f);
        }
        track = t;
        frame = f;
    }
}

Summary write(const std::string &path, int keyBits, std::vector<Posting> postings)
{
    // Posting compares hash, then track, then frame, so this one sort gives the key order
    // Writer::key() demands and the posting order encode() needs. It also brings duplicates
    // together for unique().
    std::sort(postings.begin(), postings.end());
    postings.erase(std::unique(postings.begin(), postings.end()), postings.end());
    Writer writer(path, keyBits);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    for (std::size_t i = 0; i < postings.size();) {
        std::size_t j = i;
        list.clear();
        while (j < postings.size() && postings[j].hash == postings[i].hash) {
            list.emplace_back(postings[j].track, postings[j].frame);
            ++j;
        }
        writer.key(postings[i].hash, list);
        i = j;
    }
    return writer.finish();
}

namespace {

Mapped::Identity identityOfStat(const struct stat &st)
{
    // The change time serves here because programs can set a file's modification time back.
    return Mapped::Identity { std::uint64_t(st.st_dev), std::uint64_t(st.st_ino),
        std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, std::uint64_t(st.st_size) };
}

// CRC-32C of the file's bytes after the header, read in large pieces; nothing on a read error.
std::optional<std::uint32_t> checksumOfFile(int fd, std::uint64_t size)
{
    std::vector<std::uint8_t> buffer(std::size_t(1) << 20);
    std::uint32_t crc = 0;
    for (std::uint64_t at = kHeaderBytes; at < size;) {
        const ssize_t n = ::pread(fd, buffer.data(), std::size_t(std::min<std::uint64_t>(buffer.size(), size - at)), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        crc = crc32c(crc, buffer.data(), std::size_t(n));
        at += std::uint64_t(n);
    }
    return crc;
}

} // namespace

std::optional<Mapped::Identity> Mapped::identityOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return identityOfStat(st);
}

std::shared_ptr<const Mapped> Mapped::open(
    const std::string &path, int keyBits, std::uint64_t expectedBytes, std::optional<std::uint32_t> expectedChecksum)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), path);
    }
    const auto size = std::uint64_t(st.st_size);
    const Identity identity = identityOfStat(st);
    if (!S_ISREG(st.st_mode) || size != expectedBytes || size < kHeaderBytes) {
        ::close(fd);
        throw std::runtime_error(path + ": index file of the wrong size");
    }
    if (expectedChecksum) {
        // Cleared so that a short read, which sets no errno, is reported as EIO below and not as
        // some older error.
        errno = 0;
        Header header {};
        const std::optional<std::uint32_t> crc = ::pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header)
            ? checksumOfFile(fd, size)
            : std::nullopt;
        if (!crc) {
            const int error = errno ? errno : EIO;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), path);
        }
        // The checksum does not cover the header, so the figure stored there is compared
        // separately.
        if (*crc != *expectedChecksum || header.checksum != *expectedChecksum) {
            ::close(fd);
            throw DamagedSegment(path + ": index file whose checksum does not match");
        }
    }
    void *map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    const int error = errno;
    ::close(fd);
    if (map == MAP_FAILED)
        throw std::system_error(error, std::generic_category(), path);
    // A query reads a few hundred scattered lists: read-ahead would only fill the cache.
    ::madvise(map, size, MADV_RANDOM);
    // Once m_data is set this object owns the mapping, so the throw for a bad header below also
    // unmaps it.
    std::shared_ptr<Mapped> m(new Mapped());
    m->m_data = static_cast<const std::uint8_t *>(map);
    m->m_size = size;
    m->m_identity = identity;
    Header header;
    std::memcpy(&header, m->m_data, sizeof header);
    const std::uint64_t buckets = 1ull << (keyBits - kLowBits);
    const std::uint64_t dataEnd = header.dataEnd;
    const std::uint64_t tables = dataEnd + (8 - dataEnd % 8) % 8;
    // Each directory entry takes 8 + 4 bytes and each key 4 + 1: with 24-bit keys and 1000 of
    // them, 65537 * 12 + 5000 = 791444. The exact match below is what keeps the table pointers
    // inside the mapping.
    const std::uint64_t tableBytes = (buckets + 1) * 12 + std::uint64_t(header.keyCount) * 5;
    if (header.magic != kMagic || header.layout != kLayout || header.keyBits != std::uint32_t(keyBits)
        || header.fileBytes != size || dataEnd < kHeaderBytes || tables > size || size - tables != tableBytes)
        throw std::runtime_error(path + ": not an index file of this catalogue");
    m->m_keyBits = keyBits;
    m->m_keyCount = header.keyCount;
    m->m_postingCount = header.postingCount;
    m->m_dataEnd = dataEnd;
    m->m_dirBase = reinterpret_cast<const std::uint64_t *>(m->m_data + tables);
    m->m_dirFirst = reinterpret_cast<const std::uint32_t *>(m->m_data + tables + (buckets + 1) * 8);
    m->m_offsets = m->m_dirFirst + buckets + 1;
    m->m_lowKeys = reinterpret_cast<const std::uint8_t *>(m->m_offsets + header.keyCount);
    return m;
}

Mapped::~Mapped()
{
    if (m_data)
        ::munmap(const_cast<std::uint8_t *>(m_data), m_size);
}

// No length is stored: a list ends where the bucket's next key starts or, for its last key, at the
// next bucket's base. With offsets 0 and 40, base 1000 and next base 1090, the lists are 40 and 50
// bytes long.
std::span<const std::uint8_t> Mapped::listAt(std::uint32_t bucket, std::uint32_t index) const
{
    const std::uint32_t last = std::min(m_dirFirst[bucket + 1], m_keyCount);
    const std::uint64_t base = m_dirBase[bucket];
    const std::uint64_t begin = kHeaderBytes + base + m_offsets[index];
    const std::uint64_t end = kHeaderBytes + (index + 1 < last ? base + m_offsets[index + 1] : m_dirBase[bucket + 1]);
    // Offsets come straight from the file; a range that runs backwards or past the lists counts as
    // an empty list.
    if (begin > end || end > m_dataEnd)
        return {};
    return { m_data + begin, std::size_t(end - begin) };
}

std::span<const std::uint8_t> Mapped::list(std::uint32_t hash) const
{
    const std::uint32_t bucket = hash >> kLowBits;
    if (bucket >= (1u << (m_keyBits - kLowBits)))
        return {};
    const std::uint32_t first = m_dirFirst[bucket];
    // Equal entries mean a bucket without keys. The cap keeps the search within the low-byte table
    // whatever the directory says.
    const std::uint32_t last = std::min(m_dirFirst[bucket + 1], m_keyCount);
    if (first >= last)
        return {};
    const std::uint8_t low = std::uint8_t(hash & ((1u << kLowBits) - 1));
    const std::uint8_t *begin = m_lowKeys + first;
    const std::uint8_t *end = m_lowKeys + last;
    const std::uint8_t *at = std::lower_bound(begin, end, low);
    if (at == end || *at != low)
        return {};
    return listAt(bucket, std::uint32_t(at - m_lowKeys));
}

// Reads the whole file through the mapping, unlike the check in open(). A differing figure in the
// header settles the answer without that pass.
bool Mapped::verify(std::uint32_t expectedChecksum) const
{
    Header header;
    std::memcpy(&header, m_data, sizeof header);
    return header.checksum == expectedChecksum && crc32c(0, m_data + kHeaderBytes, m_size - kHeaderBytes) == expectedChecksum;
}

} // namespace PostingSegment
