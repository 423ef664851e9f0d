#pragma once
// The last check before anything is stored for sending: does a text still hold something
// that identifies a phone or a person? The scan names the first category it finds, in the
// fixed order IMEI, UDID, EMAIL, PHONE, SERIAL, and changes nothing.
//
// Every rule runs in time linear in the text: IMEI, UDID and e-mail are single passes
// without a regular-expression engine (the e-mail pattern, run as a search, goes quadratic
// on a long run of address characters), the phone and serial patterns are compiled once
// and written so that they never backtrack over a run twice. A rule whose engine gives up
// (a match limit) answers its own category: a text that could not be checked is never
// let through as clean.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace vkr::online_sync {

inline constexpr std::string_view kIdentifierImei = "IMEI";
inline constexpr std::string_view kIdentifierUdid = "UDID";
inline constexpr std::string_view kIdentifierEmail = "EMAIL";
inline constexpr std::string_view kIdentifierPhone = "PHONE";
inline constexpr std::string_view kIdentifierSerial = "SERIAL";

// The category of the first rule that finds something, or nothing. A text that is not
// valid UTF-8 is scanned as its lossy decoding.
std::optional<std::string_view> scan_sync_identifiers(std::string_view text);

// True when the pattern matches; a pattern that cannot run, or that reaches a match limit,
// counts as a match, so a text that could not be checked is never passed as clean. The
// phone and serial rules run through it.
bool matches_or_gives_up(const text::FixedRegex& pattern, const text::Subject& subject);

// The e-mail rule alone: the first address, left to right, that is not a build host's
// ("root@...{apple|appie|app1e}.com", any case); as byte offsets. For the tests that hold
// it against the pattern it stands for.
struct EmailMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const EmailMatch&, const EmailMatch&) = default;
};
std::optional<EmailMatch> find_reportable_email(std::string_view text);
// Every address the pattern (?i)[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,} finds, left to right,
// each search starting where the last match ended.
std::vector<EmailMatch> find_email_addresses(std::string_view text);

}  // namespace vkr::online_sync
