#pragma once
// The small readers and makers that every atlas action and every technician action share:
// the field readers of a request's `data`, entity keys, time texts, and the Base64 field
// that carries an image. Each reads a JSON value and answers a value or one code.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "text/time.h"

namespace vkr::atlas {

inline constexpr std::size_t kMaxRequiredTextBytes = 4'000;
inline constexpr std::size_t kMaxShortTextBytes = 256;
inline constexpr std::size_t kMaxBase64FieldBytes = 100'663'296;  // 96 MiB of text, 72 MiB of bytes

// The member's text trimmed of White_Space at both ends, 1 to 4,000 bytes; else
// "REQUIRED_FIELD" (missing, not a string, blank, longer; a non-object has no members).
Result<std::string> read_required_text(const json::Value& data, std::string_view key);
// A required text of at most 256 bytes: "INPUT_LIMIT" for 257 to 4,000.
Result<std::string> read_short_text(const json::Value& data, std::string_view key);
// Any JSON number, as a double, when finite; else "INVALID_NUMBER".
Result<double> read_finite_number(const json::Value& data, std::string_view key);
// Set only by the literal true: the text "true", 1 and a missing member are not.
bool read_flag(const json::Value& data, std::string_view key);
// The `base64` member's text, not decoded: "INVALID_IMAGE" when missing or not a string,
// "IMAGE_LIMIT" past 100,663,296 bytes. An empty text passes (the image check refuses it).
Result<std::string> decode_base64_field(const json::Value& data);

// "PID-NANOS-COUNTER": the process id, the Unix time in nanoseconds (0 when it does not fit
// 64 signed bits) and a process-wide counter from 0, taken by one atomic increment, so two
// keys made in the same nanosecond, on any threads, still differ.
std::string new_entity_key();
// The same with the time given, so the counter's part can be shown on its own.
std::string entity_key_at(std::int64_t unix_nanos);
// The atlas store's name for the same key.
inline constexpr auto& new_atlas_id = new_entity_key;

// The current UTC time, "+00:00" and a fraction of 3, 6 or 9 digits only when not zero.
inline constexpr auto& now_rfc3339_text = text::now_rfc3339;
using text::now_rfc3339;

}  // namespace vkr::atlas
