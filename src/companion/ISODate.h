#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The companion's ISO 8601 time texts: milliseconds since 1970-01-01T00:00:00Z to a fixed-width UTC
// stamp, and the common date and date-time forms back to milliseconds.
namespace ISODate {

std::string format(int64_t ms);
std::optional<int64_t> parse(const std::string &text);

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d);
void civilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d);

} // namespace ISODate
