/*
 * Pins the conversion between milliseconds since 1970 and ISO date texts in both directions. Fixed
 * examples cover formatting, the accepted spellings and the refused ones, and a sweep over many
 * centuries checks that the calendar arithmetic undoes itself. One test changes the process's time
 * zone and has to put it back.
 */
#include "ISODate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

// One millisecond before 1970 must round down to the previous day, not towards zero. The year 2000
// is a leap year because 400 divides it.
TEST(ISODate, FormatsUtcWithMilliseconds)
{
    EXPECT_EQ(ISODate::format(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(ISODate::format(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(ISODate::format(951782400000), "2000-02-29T00:00:00.000Z");
    EXPECT_EQ(ISODate::format(1710072000500), "2024-03-10T12:00:00.500Z");
}

// A date alone means midnight UTC. An offset is subtracted, so 12:00+0100 is 11:00 UTC, and digits
// beyond milliseconds are cut off, not rounded. Hour 24 is accepted as the midnight that ends the
// day.
TEST(ISODate, ParsesAcceptedForms)
{
    const struct {
        const char *text;
        int64_t ms;
    } cases[] = {
        {"2024-03-10", 1710028800000},
        {"2024-03-10T12:00:00Z", 1710072000000},
        {"2024-03-10T12:00:00.5Z", 1710072000500},
        {"2024-03-10 12:00+0100", 1710068400000},
        {"2024-03-10T12:00:00,999999z", 1710072000999},
        {"2024-03-10T12:00:00-02:30", 1710081000000},
        {"2024-02-29", 1709164800000},
        {"2024-01-01T24:00Z", 1704153600000},
        {"  2024-03-10T12:00:00Z\n", 1710072000000},
        {"2024-03-10T12:00:00 Z", 1710072000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ISODate::parse(c.text), c.ms);
    }
    EXPECT_EQ(ISODate::parse("2024-01-01T24:00Z"), ISODate::parse("2024-01-02T00:00Z"));
}

TEST(ISODate, RefusesImpossibleOrMalformedTexts)
{
    // Hour 24 allows no seconds after it, and second 60 is refused. A lower-case t is refused
    // although a lower-case z is accepted.
    const char *cases[] = {
        "2023-02-29", "2024-04-31", "2024-13-01", "2024-01-01T24:00:01Z", "2024-01-01T23:60Z",
        "2024-01-01T12:00+24:00", "2024-1-1", "24-01-01", "", "   ", "2024-03-10t12:00Z",
        "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-01", // Arabic-Indic digits
        "2024-00-10", "2024-03-00", "2024-03-10T12:00:60Z", "2024-03-10T12:00+1", "2024-03-10X",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ISODate::parse(text), std::nullopt);
    }
}

TEST(ISODate, ATimeWithoutZoneIsLocalTime)
{
    const char *old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC+3", 1); // three hours behind UTC
    ::tzset();
    // Noon local time is 15:00 UTC. These checks must not leave the function on failure, or the
    // changed zone would stay for later tests.
    EXPECT_EQ(ISODate::parse("2024-03-10T12:00"), 1710072000000 + 3 * 3600 * 1000);
    EXPECT_EQ(ISODate::parse("2024-03-10T12:00:00.250"), 1710072000250 + 3 * 3600 * 1000);
    // A variable that was unset is removed again, since an empty TZ is not the same as none.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(ISODate, CalendarRoundTripsOverCenturies)
{
    // Covers roughly 2190 years on both sides of 1970. Steps of 997 days land on varying days and
    // months.
    for (int64_t day = -800000; day <= 800000; day += 997) {
        int64_t y, m, d;
        ISODate::civilFromDays(day, y, m, d);
        ASSERT_EQ(ISODate::daysFromCivil(y, m, d), day);
        const auto parsed = ISODate::parse(ISODate::format(day * 86400000 + 1234));
        // Years before 0 have no four-digit form, so just the day arithmetic is checked for them.
        if (y >= 0 && y <= 9999) {
            ASSERT_EQ(parsed, day * 86400000 + 1234);
        }
    }
}
