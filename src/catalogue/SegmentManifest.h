#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The list of the index files that are part of the catalogue, kept in the store's meta table with
// a checksum; a file it does not name is not part of the catalogue.
namespace SegmentManifest {

// One index file named by the manifest.
struct Entry {
    std::uint32_t id = 0;
    std::uint32_t checksum = 0;
    std::uint64_t bytes = 0;
    std::uint64_t postings = 0;
};
static_assert(sizeof(Entry) == 24);

// The file name of the index file `id` ("index-" and eight hex digits, ".seg").
std::string fileName(std::uint32_t id);

std::string encode(const std::vector<Entry> &entries);
// Throws damaged when the bytes or their checksum do not hold.
std::vector<Entry> decode(const void *data, std::size_t size);

} // namespace SegmentManifest
