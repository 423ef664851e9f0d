#pragma once
// Unicode case mapping and character properties, with no locale: the root rules apply, so a
// report reads the same on every technician's machine.
//
// The texts here are expected to be valid UTF-8 (outside text is checked where it enters).
// Invalid input is still handled safely: `to_lower_full` decodes it lossily first (every
// maximal invalid subpart becomes U+FFFD), and the trims treat an invalid byte as a
// character that is not white space.
#include <string>
#include <string_view>

namespace vkr::text {

// Full Unicode lower-casing of the whole string: one character may become several (U+0130
// gives "i" and U+0307) and capital sigma becomes final sigma at the end of a word. Runs of
// ASCII are mapped directly; only the stretches around non-ASCII characters go through ICU.
// Like any string growth it can fail only by std::bad_alloc.
std::string to_lower_full(std::string_view text);

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Views into `text` without the leading / trailing / both runs of White_Space characters.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);

// General category Nd: ASCII digits and the decimal digits of every other script.
bool is_decimal_digit(char32_t c);

}  // namespace vkr::text
