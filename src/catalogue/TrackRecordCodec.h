#pragma once

#include "TrackRecord.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A track record as the store keeps it: a layout number, the texts and numbers of the record, and
// a checksum over all of it, so that a byte changed on disk makes the record unreadable instead
// of wrong.
namespace TrackRecordCodec {

std::string encode(const TrackRecord &record);
// The record stored under `number`; throws damaged when the bytes do not hold one of this layout.
TrackRecord decode(std::uint32_t number, const void *data, std::size_t size);
// The path of the file a record was read from, in every layout so far (it is the sixth text);
// nothing when it cannot be read.
std::optional<std::string> pathIn(const void *data, std::size_t size);
// Every record of this layout whose checksum holds, found anywhere in the bytes (a store file
// whose structure cannot be followed any more), each given to `found` with its path.
void findIn(const void *data, std::size_t size, const std::function<void(const std::string &path)> &found);

} // namespace TrackRecordCodec
