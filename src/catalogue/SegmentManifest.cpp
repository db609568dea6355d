/*
 * Turns the list of index files into bytes with a trailing CRC-32C and back, refusing bytes that
 * do not fit, and derives each file's name from its id.
 */
#include "SegmentManifest.h"

#include "CatalogueError.h"
#include "PostingSegment.h"

#include <cstdio>
#include <cstring>

namespace SegmentManifest {

std::string fileName(std::uint32_t id)
{
    char name[32];
    std::snprintf(name, sizeof name, "index-%08x.seg", id);
    return name;
}

// Entries are copied as they lie in memory, 24 bytes each, so two make 52 bytes with the checksum.
// An empty list is still 4 bytes.
std::string encode(const std::vector<Entry> &entries)
{
    std::string bytes(reinterpret_cast<const char *>(entries.data()), entries.size() * sizeof(Entry));
    const std::uint32_t checksum = PostingSegment::crc32c(0, bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char *>(&checksum), 4);
    return bytes;
}

std::vector<Entry> decode(const void *data, std::size_t size)
{
    // The list and its checksum.
    if (size < 4 || (size - 4) % sizeof(Entry) != 0)
        throw CatalogueError::make(CatalogueError::Code::damaged, "index manifest");
    std::uint32_t checksum;
    // Copied out because the data may not be aligned for a 32-bit read.
    std::memcpy(&checksum, static_cast<const char *>(data) + size - 4, 4);
    if (checksum != PostingSegment::crc32c(0, data, size - 4))
        throw CatalogueError::make(CatalogueError::Code::damaged, "index manifest");
    std::vector<Entry> out((size - 4) / sizeof(Entry));
    std::memcpy(out.data(), data, size - 4);
    return out;
}

} // namespace SegmentManifest
