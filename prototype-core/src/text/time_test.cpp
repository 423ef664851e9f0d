/*
 * Pins the calendar conversions, the formatter and the parser to fixed day counts, second counts
 * and texts. Calendar conversions are checked in both directions, first on chosen dates and then
 * over a long unbroken run of days. The formatter and parser have their own tables, and the clock
 * test joins the two by parsing what now_rfc3339 wrote.
 */
#include "text/time.h"

#include <gtest/gtest.h>

namespace vkr::text {
namespace {

TEST(CivilDays, ConvertBothWaysAcrossEraAndLeapBoundaries) {
    struct Case {
        CivilDate date;
        std::int64_t days;
    };
    // The dates sit at the edges of the arithmetic: both sides of 1970-01-01, the leap day of 2000
    // and the day after it, and 0000-03-01, where era 0 begins. The last one, in year -1, falls in
    // a negative era and needs the division to round down.
    const Case cases[] = {
        {{1970, 1, 1}, 0},         {{1969, 12, 31}, -1},     {{2000, 2, 29}, 11016},
        {{2000, 3, 1}, 11017},     {{1600, 1, 1}, -135140},  {{0, 3, 1}, -719468},
        {{2024, 1, 1}, 19723},     {{-1, 12, 31}, -719529},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days) << c.days;
        EXPECT_EQ(civil_from_days(c.days), c.date) << c.days;
    }
}

TEST(CivilDays, EveryDayFollowsThePreviousOne) {
    // The sweep covers about 2'190 years on each side of 1970, including year 0 and negative
    // years.
    CivilDate previous = civil_from_days(-800'000);
    for (std::int64_t d = -799'999; d <= 800'000; ++d) {
        const CivilDate date = civil_from_days(d);
        ASSERT_EQ(days_from_civil(date.year, date.month, date.day), d);
        const bool next_day = date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
        const bool next_month = date.year == previous.year && date.month == previous.month + 1 && date.day == 1;
        const bool next_year = date.year == previous.year + 1 && date.month == 1 && date.day == 1 && previous.month == 12;
        // ASSERT stops at the first bad day, where EXPECT could report the same error for a great
        // many days.
        ASSERT_TRUE(next_day || next_month || next_year) << d;
        previous = date;
    }
}

TEST(Rfc3339Format, WritesUtcWithTheShortestWholeFraction) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        std::string_view expected;
    };
    // Nanoseconds count forward from the given second, also before 1970: -1 s with 250'000'000 ns
    // is -0.75 s and prints as 23:59:59.250. The 120'000 ns row shows that leading zeros of the
    // fraction are kept.
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {0, 1'000'000, "1970-01-01T00:00:00.001+00:00"},
        {0, 500'000'000, "1970-01-01T00:00:00.500+00:00"},
        {0, 123'456'000, "1970-01-01T00:00:00.123456+00:00"},
        {0, 120'000, "1970-01-01T00:00:00.000120+00:00"},
        {0, 1, "1970-01-01T00:00:00.000000001+00:00"},
        {0, 999'999'999, "1970-01-01T00:00:00.999999999+00:00"},
        {1'700'000'000, 0, "2023-11-14T22:13:20+00:00"},
        {951'782'400, 0, "2000-02-29T00:00:00+00:00"},
        {-1, 0, "1969-12-31T23:59:59+00:00"},
        {-1, 250'000'000, "1969-12-31T23:59:59.250+00:00"},
        {253'402'300'799, 0, "9999-12-31T23:59:59+00:00"},
        {0, 1'500'000'000, "1970-01-01T00:00:01.500+00:00"},  // whole seconds carry over
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(c.seconds, c.nanos), c.expected);
}

TEST(Rfc3339Format, TheCurrentTimeReadsBack) {
    // The value differs on each run, so only its form is checked, whatever number of fraction
    // digits it happens to have.
    const std::string now = now_rfc3339();
    EXPECT_TRUE(now.ends_with("+00:00")) << now;
    EXPECT_TRUE(parse_rfc3339(now).has_value()) << now;
}

TEST(Rfc3339Parse, ReadsDateTimesWithAnyAcceptedSeparatorAndOffset) {
    struct Case {
        std::string_view text;
        std::int64_t seconds;
    };
    // Three rows name one instant, 2024-05-01 03:00 UTC: 10:00 at +07:00, the same with a
    // twelve-digit fraction, and 22:30 the evening before at -04:30. Midnight at +23:59 gives -(23
    // * 3600 + 59 * 60) = -86'340.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01t00:00:00z", 0},
        {"1970-01-01 00:00:00+00:00", 0},
        {"1970-01-01T00:00:00-00:00", 0},
        {"2024-05-01T10:00:00+07:00", 1'714'532'400},
        {"2024-05-01T10:00:00.123456789123+07:00", 1'714'532'400},
        {"2024-04-30T22:30:00-04:30", 1'714'532'400},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2024-02-29T00:00:00Z", 1'709'164'800},
        {"2016-12-31T23:59:60Z", 1'483'228'799},  // a leap second reads as :59
        {"1970-01-01T00:00:00+23:59", -86'340},
        {"2000-02-29T12:00:00Z", 951'825'600},
    };
    // The optional is compared directly with the number, so a refused text fails here too.
    for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.seconds) << c.text;
}

TEST(Rfc3339Parse, RefusesTextsThatAreNotDateTimes) {
    // Many rows differ from a valid text in one place, often by one step past a limit, such as
    // second 61, hour 24 or offset minute 60. The full-width digit is three UTF-8 bytes, none of
    // them an ASCII digit, so reading the year fails at once.
    const std::string_view cases[] = {
        "",
        "2023-02-29T00:00:00Z",       // not a leap year
        "1900-02-29T00:00:00Z",       // century, not a leap year
        "2024-04-31T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z",
        "2024-01-01T00:00:61Z",
        "2024-01-01T00:00Z",          // no seconds
        "2024-01-01T00:00:00",        // no offset
        "2024-01-01",
        "2024-01-01T00:00:00.Z",      // empty fraction
        "2024-01-01T00:00:00,5Z",
        "2024-01-01T00:00:00+0700",
        "2024-01-01T00:00:00+07",
        "2024-01-01T00:00:00+24:00",
        "2024-01-01T00:00:00+07:60",
        "2024-01-01T00:00:00Z ",      // nothing may follow
        "2024-01-01T00:00:00ZZ",
        " 2024-01-01T00:00:00Z",
        "24-01-01T00:00:00Z",
        "2024-1-01T00:00:00Z",
        "2024-01-01X00:00:00Z",
        "2024-01-01T00:00:00 +00:00",
        "+2024-01-01T00:00:00Z",
        "2024-01-01T0a:00:00Z",
        "\xEF\xBC\x92" "024-01-01T00:00:00Z",  // a full-width digit
    };
    for (const auto& text : cases) EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
}

}  // namespace
}  // namespace vkr::text
