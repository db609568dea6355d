/*
 * Converts between milliseconds since the epoch and ISO 8601 text, using its own calendar
 * arithmetic for UTC. Formatting splits the milliseconds into days and time of day, then turns the
 * days into a date; parsing checks each field's range before doing the reverse. Only a time
 * without a zone goes through the C library, because it depends on the system's time zone.
 */
#include "ISODate.h"

#include "TextUtil.h"

#include <cstdio>
#include <ctime>
#include <regex>

namespace ISODate {

namespace {

// Rounds toward negative infinity where plain division rounds toward zero: -1 / 1000 is 0, but
// floorDiv(-1, 1000) is -1. Instants before 1970 need this to keep their remainders non-negative.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t monthLength(int64_t y, int64_t m)
{
    switch (m) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return isLeap(y) ? 29 : 28;
    default: return 31;
    }
}

bool toInt(const std::string &digits, int64_t &value)
{
    long long v = 0;
    if (digits.empty() || !TextUtil::parseInt64(digits, 10, v)) return false;
    value = v;
    return true;
}

} // namespace

// Years are counted from March, which puts the leap day last, and grouped into eras of 400 years
// or 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so the
// sum 584388 + 135080 - 719468 is 0. Month and day are not checked here.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    if (m <= 2) y -= 1;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d)
{
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // The divisions take leap days out so that yoe stays within 0..399. On the era's last day,
    // 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

std::string format(int64_t ms)
{
    const int64_t secs = floorDiv(ms, 1000);
    // Always 0..999: for ms = -1, secs is -1 and millis 999, which prints as
    // 1969-12-31T23:59:59.999Z.
    const int64_t millis = ms - secs * 1000;
    const int64_t days = floorDiv(secs, 86400);
    int64_t y, m, d;
    civilFromDays(days, y, m, d);
    const int64_t sod = secs - days * 86400;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(sod / 3600),
                  static_cast<long long>((sod % 3600) / 60), static_cast<long long>(sod % 60),
                  static_cast<long long>(millis));
    return text;
}

std::optional<int64_t> parse(const std::string &input)
{
    const std::string text = TextUtil::trimWhitespace(input);
    if (text.empty()) return std::nullopt;
    static const std::regex pattern(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d{2}:?\d{2})?$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) return std::nullopt;

    int64_t year, month, day, hour = 0, minute = 0, second = 0, millis = 0;
    if (!toInt(match[1], year) || !toInt(match[2], month) || !toInt(match[3], day)) return std::nullopt;
    if (match[4].matched && !toInt(match[4], hour)) return std::nullopt;
    if (match[5].matched && !toInt(match[5], minute)) return std::nullopt;
    if (match[6].matched && !toInt(match[6], second)) return std::nullopt;
    // Padding and cutting to three digits makes "5" 500 ms and "123456" 123 ms, truncated rather
    // than rounded.
    if (match[7].matched && !toInt((match[7].str() + "000").substr(0, 3), millis)) return std::nullopt;

    if (month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > monthLength(year, month)) return std::nullopt;
    if (hour > 24 || minute > 59 || second > 59) return std::nullopt;
    // Hour 24 is accepted only as the exact end of the day, which the arithmetic below turns into
    // midnight of the next day.
    if (hour == 24 && (minute != 0 || second != 0 || millis != 0)) return std::nullopt;

    int64_t offset = 0;
    if (match[8].matched) {
        const std::string zone = match[8];
        if (zone != "Z" && zone != "z") {
            std::string digits;
            for (char c : zone.substr(1))
                if (c != ':') digits += c;
            int64_t hours, minutes;
            if (digits.size() != 4 || !toInt(digits.substr(0, 2), hours) || !toInt(digits.substr(2, 2), minutes))
                return std::nullopt;
            if (hours > 23 || minutes > 59) return std::nullopt;
            offset = hours * 3600 + minutes * 60;
            if (zone[0] == '-') offset = -offset;
        }
    } else if (match[4].matched) {
        // A time without a zone is the system's local time.
        std::tm fields{};
        fields.tm_year = static_cast<int>(year - 1900);
        fields.tm_mon = static_cast<int>(month - 1);
        fields.tm_mday = static_cast<int>(day);
        fields.tm_hour = static_cast<int>(hour);
        fields.tm_min = static_cast<int>(minute);
        fields.tm_sec = static_cast<int>(second);
        // A negative value makes mktime work out whether daylight saving time applies.
        fields.tm_isdst = -1;
        const std::time_t instant = std::mktime(&fields);
        if (instant == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return std::nullopt;
        return static_cast<int64_t>(instant) * 1000 + millis;
    }
    // Subtracting the offset gives UTC: 12:00+02:00 has offset 7200 and becomes 10:00Z. A date
    // with neither time nor zone also ends up here, as midnight UTC.
    const int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return seconds * 1000 + millis;
}

} // namespace ISODate
