/*
 * Converts between day counts, civil dates and RFC 3339 texts using integer arithmetic. Formatting
 * splits the seconds into a day and a second of that day, turns the day into a date and pads each
 * field. Parsing moves a Reader once over the text, gives up at the first field that does not fit,
 * then rebuilds the count with days_from_civil and removes the offset. Only now_rfc3339 reads the
 * clock; the other results depend on the arguments alone.
 */
#include "text/time.h"

#include <chrono>

namespace vkr::text {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// Floor division, so that instants before 1970 fall on the right day.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // Integer division truncates toward zero, so a quotient with a remainder and operands of
    // opposite sign is one too high: -1 / 86'400 gives 0 and becomes -1, while -86'400 / 86'400 is
    // exactly -1 and stays.
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Collects the digits last to first, then writes them in reverse. The do-while gives zero its one
// digit, `width` is a minimum and not a limit, and 24 places are enough for the 20 digits of the
// largest value.
void append_padded(std::string& out, std::uint64_t value, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n > 0) out.push_back(digits[--n]);
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12, as it indexes the table; parse_rfc3339 checks that before calling.
unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// A small cursor over the text; every read checks the remaining length.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<unsigned> digits(size_t count) {
        // pos_ never passes the end of the text, so this subtraction cannot wrap. The position
        // moves only after all `count` digits are accepted.
        if (text_.size() - pos_ < count) return std::nullopt;
        unsigned value = 0;
        for (size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        pos_ += count;
        return value;
    }

    // A mismatch consumes nothing, which lets the parser probe for an optional '.' and carry on at
    // the same place.
    bool literal(char expected) {
        if (pos_ >= text_.size() || text_[pos_] != expected) return false;
        ++pos_;
        return true;
    }

    std::optional<char> one_of(std::string_view choices) {
        if (pos_ >= text_.size() || choices.find(text_[pos_]) == std::string_view::npos) return std::nullopt;
        return text_[pos_++];
    }

    // Skips one or more digits; false when there is none.
    bool digit_run() {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

// Howard Hinnant's days_from_civil: shifts the year to start in March so that the leap day
// is the last day of the shifted year, then counts 400-year eras.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // January and February become months 10 and 11 of the year before.
    year -= month <= 2;
    const std::int64_t era = floor_div(year, 400);
    const auto year_of_era = static_cast<unsigned>(year - era * 400);                     // [0, 399]
    // The months from March repeat a 153-day pattern every five months, and (153 * m + 2) / 5 is
    // the number of days before month m: April, m = 1, gives 31.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146'097 days, and 719'468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the shifted year is 1969: era 4, year 369, day of year 306, day of era 135'080,
    // so 584'388 + 135'080 - 719'468 = 0.
    return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

CivilDate civil_from_days(std::int64_t days) {
    days += 719'468;
    const std::int64_t era = floor_div(days, 146'097);
    const auto day_of_era = static_cast<unsigned>(days - era * 146'097);                       // [0, 146096]
    // Takes out the leap days so that dividing by 365 yields the year. The last term matters on
    // the final day of an era: 146'096 - 100 + 4 - 1 = 145'999 gives year 399, where 146'000 would
    // give 400.
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Inverts the month formula: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153 =
    // 1, April.
    const unsigned mp = (5 * day_of_year + 2) / 153;  // month counted from March, [0, 11]
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2);
    return {year, month, day};
}

std::string format_rfc3339_utc(std::int64_t seconds_since_epoch, std::uint32_t nanos) {
    seconds_since_epoch += nanos / kNanosPerSecond;
    nanos %= kNanosPerSecond;
    // Rounding down keeps the second of the day in 0 to 86'399: second -1 is day -1, second
    // 86'399, hence 23:59:59.
    const std::int64_t days = floor_div(seconds_since_epoch, kSecondsPerDay);
    const auto second_of_day = static_cast<std::uint64_t>(seconds_since_epoch - days * kSecondsPerDay);
    const CivilDate date = civil_from_days(days);

    std::string out;
    // 19 characters of date and time, 10 of the longest fraction and 6 of offset.
    out.reserve(35);
    if (date.year < 0) out.push_back('-');
    append_padded(out, static_cast<std::uint64_t>(date.year < 0 ? -date.year : date.year), 4);
    out.push_back('-');
    append_padded(out, date.month, 2);
    out.push_back('-');
    append_padded(out, date.day, 2);
    out.push_back('T');
    append_padded(out, second_of_day / 3600, 2);
    out.push_back(':');
    append_padded(out, second_of_day / 60 % 60, 2);
    out.push_back(':');
    append_padded(out, second_of_day % 60, 2);
    if (nanos != 0) {
        out.push_back('.');
        // Tries the coarser unit first: 120'000 ns is no whole millisecond but 120 whole
        // microseconds, written as .000120.
        if (nanos % 1'000'000 == 0) {
            append_padded(out, nanos / 1'000'000, 3);
        } else if (nanos % 1'000 == 0) {
            append_padded(out, nanos / 1'000, 6);
        } else {
            append_padded(out, nanos, 9);
        }
    }
    out.append("+00:00");
    return out;
}

std::string now_rfc3339() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // Rounding down leaves a remainder of 0 to 999'999'999 even for a clock set before 1970, so
    // the cast to unsigned is exact.
    const std::int64_t seconds = floor_div(nanos, kNanosPerSecond);
    return format_rfc3339_utc(seconds, static_cast<std::uint32_t>(nanos - seconds * kNanosPerSecond));
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    Reader r(text);
    const auto year = r.digits(4);
    if (!year || !r.literal('-')) return std::nullopt;
    const auto month = r.digits(2);
    if (!month || *month < 1 || *month > 12 || !r.literal('-')) return std::nullopt;
    const auto day = r.digits(2);
    if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    if (!r.one_of("Tt ")) return std::nullopt;
    const auto hour = r.digits(2);
    if (!hour || *hour > 23 || !r.literal(':')) return std::nullopt;
    const auto minute = r.digits(2);
    if (!minute || *minute > 59 || !r.literal(':')) return std::nullopt;
    const auto second = r.digits(2);
    if (!second || *second > 60) return std::nullopt;
    if (r.literal('.') && !r.digit_run()) return std::nullopt;

    std::int64_t offset_seconds = 0;
    // When no Z is found the cursor has not moved, so the sign is looked for at the same
    // character.
    if (!r.one_of("Zz")) {
        const auto sign = r.one_of("+-");
        if (!sign) return std::nullopt;
        const auto offset_hours = r.digits(2);
        if (!offset_hours || *offset_hours > 23 || !r.literal(':')) return std::nullopt;
        const auto offset_minutes = r.digits(2);
        if (!offset_minutes || *offset_minutes > 59) return std::nullopt;
        offset_seconds = static_cast<std::int64_t>(*offset_hours) * 3600 + *offset_minutes * 60;
        if (*sign == '-') offset_seconds = -offset_seconds;
    }
    if (!r.at_end()) return std::nullopt;

    const unsigned whole_second = *second == 60 ? 59 : *second;
    const std::int64_t local = days_from_civil(*year, *month, *day) * kSecondsPerDay +
                               std::int64_t{*hour} * 3600 + std::int64_t{*minute} * 60 + whole_second;
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 10:00 at +07:00 is
    // 03:00 UTC.
    return local - offset_seconds;
}

}  // namespace vkr::text
