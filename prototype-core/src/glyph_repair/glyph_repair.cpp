/*
 * Replaces OCR look-alikes with digits and steps through recognition matches for one signature id.
 */
#include "glyph_repair/glyph_repair.h"

namespace vkr::dorer {

std::string normalize_digit_glyphs(std::string_view text) {
    std::string out(text);
    // Changes characters in place, so the length stays the same: "I0O" becomes "100".
    for (char& c : out) {
        if (const std::optional<char> digit = digit_for_glyph(c)) c = *digit;
    }
    return out;
}

std::optional<json::Value> find_owner_audio_timeout_signature(std::span<const json::Value> values,
                                                              size_t& position) {
    while (position < values.size()) {
        // Advances before the check, so the next call resumes after a match instead of finding it
        // again.
        const json::Value& value = values[position++];
        const json::Value* id = value.get("signature_id");
        if (id != nullptr && id->is_string() && id->as_string() == kOwnerAudioTimeoutSignatureId) {
            return json::json_value_to_value(value);
        }
    }
    return std::nullopt;
}

}  // namespace vkr::dorer
