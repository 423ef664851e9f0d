#pragma once
// Two small closed operations on OCR-read values: the digit-glyph repair applied before a
// number is read from OCR text, and the filter that picks the owner audio power time-out
// signature out of a list of recognition matches.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::dorer {

inline constexpr std::string_view kOwnerAudioTimeoutSignatureId = "SIG-OWNER-AUDIO-POWER-TIMEOUT";

// The closed set of characters that OCR confuses with digits where a number is expected:
// "I", "l" and "|" read as 1, "O" and "o" as 0. Nothing else is ever replaced (not i, L
// or S), so a repaired reading says exactly which characters moved. All five are ASCII,
// and no byte of a multi-byte UTF-8 character is, so a byte-wise walk is safe.
struct DigitGlyph {
    char glyph;
    char digit;
};
inline constexpr std::array<DigitGlyph, 5> kDigitGlyphs{{{'I', '1'}, {'l', '1'}, {'|', '1'}, {'O', '0'}, {'o', '0'}}};

// The digit that `c` stands for, or none when `c` is not one of the confusable glyphs.
constexpr std::optional<char> digit_for_glyph(char c) {
    for (const DigitGlyph& entry : kDigitGlyphs) {
        if (entry.glyph == c) return entry.digit;
    }
    return std::nullopt;
}

// Every confusable glyph of the text replaced by its digit; every other character stays.
std::string normalize_digit_glyphs(std::string_view text);

// A copy of the next value at or after `position` that is an object whose "signature_id"
// is exactly the owner audio time-out id, with `position` moved past it; none when no
// further value qualifies (then `position` is the end of the list).
std::optional<json::Value> find_owner_audio_timeout_signature(std::span<const json::Value> values,
                                                              size_t& position);

}  // namespace vkr::dorer
