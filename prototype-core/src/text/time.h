#pragma once
// UTC calendar arithmetic and RFC 3339 timestamp texts. No time zone database is involved:
// the system writes UTC only and reads numeric offsets only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vkr::text {

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1..12
    unsigned day = 1;    // 1..31

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 in the proleptic Gregorian calendar, and back. Valid for every date
// whose day count fits comfortably in 64 bits.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(std::int64_t days);

// "YYYY-MM-DDTHH:MM:SS", a fraction only when `nanos` is not zero (3 digits for whole
// milliseconds, 6 for whole microseconds, else 9), then "+00:00". Nanoseconds of a second
// or more carry into the seconds.
std::string format_rfc3339_utc(std::int64_t seconds_since_epoch, std::uint32_t nanos);

// The current UTC time in that form.
std::string now_rfc3339();

// Reads an RFC 3339 date-time: full date, "T" / "t" / " ", full time with seconds and an
// optional fraction, then "Z" / "z" or "+hh:mm" / "-hh:mm", nothing after. Returns whole
// seconds since 1970-01-01T00:00:00Z (the fraction is dropped, rounding toward the past),
// or std::nullopt for any text that is not such a date-time. A leap second (":60") reads as
// the last second of its minute, so it sorts before the minute that follows.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace vkr::text
