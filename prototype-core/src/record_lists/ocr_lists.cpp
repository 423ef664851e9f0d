/*
 * Filters and reshapes the lists used while reading OCR passes: observations, layout texts, tokens
 * and glyph substitutions. The functions share no state. Several return pointers or views into
 * their input, which must then outlive the result, while those returning strings or JSON values
 * hand over their own.
 */
#include "record_lists/ocr_lists.h"

#include <utility>

#include "text/regex.h"

namespace vkr::records {
namespace {

// A missing member and one that is not a string both count as unequal, so the type is tested
// before as_string() is called.
bool member_is(const json::Value& object, std::string_view key, std::string_view expected) {
    const json::Value* member = object.get(key);
    return member && member->is_string() && member->as_string() == expected;
}

}  // namespace

bool is_ios_version_field_value(const json::Value& observation, std::string_view text) {
    return member_is(observation, "field", "ios_version") && member_is(observation, "value", text);
}

// The pointers refer to the caller's elements and become invalid when that storage is moved or
// released.
std::vector<const json::Value*> collect_field_value_pairs(std::span<const json::Value> observations,
                                                          std::string_view text) {
    std::vector<const json::Value*> kept;
    for (const json::Value& observation : observations) {
        if (is_ios_version_field_value(observation, text)) kept.push_back(&observation);
    }
    return kept;
}

// Gives exactly one entry per pass, with an empty view where the layout text is missing or not a
// string, so index i of the result still belongs to pass i.
std::vector<std::string_view> collect_layout_texts(std::span<const json::Value> passes) {
    std::vector<std::string_view> texts;
    texts.reserve(passes.size());
    for (const json::Value& pass : passes) {
        const json::Value* layout = pass.get("layout_text");
        texts.push_back(layout && layout->is_string() ? std::string_view(layout->as_string()) : std::string_view());
    }
    return texts;
}

// A pass without a value is skipped, so positions do not line up with the passes. The first failed
// read ends the loop and is returned in place of the values gathered so far.
Result<std::vector<std::string>> collect_layout_field_values(std::span<const json::Value> passes,
                                                             const LayoutFieldReader& read) {
    std::vector<std::string> values;
    for (const json::Value& pass : passes) {
        std::optional<std::string> value = VKR_TRY(read(pass));
        if (value) values.push_back(std::move(*value));
    }
    return values;
}

// Same reading as the list version, but equal values from several passes become one and the order
// is sorted, not that of the passes.
Result<std::set<std::string>> collect_layout_field_set(std::span<const json::Value> passes,
                                                       const LayoutFieldReader& read) {
    std::vector<std::string> values = VKR_TRY(collect_layout_field_values(passes, read));
    return std::set<std::string>(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
}

std::vector<std::string> collect_sensor_tokens(std::span<const std::string> tokens) {
    return {tokens.begin(), tokens.end()};
}

std::set<std::string> collect_sensor_token_set(std::span<const std::string> tokens) {
    return {tokens.begin(), tokens.end()};
}

// Walks a set, so the kept identifiers come out sorted and without duplicates.
std::vector<std::string> collect_catalog_known_identifiers(const std::set<std::string>& identifiers,
                                                           const IdentifierIsKnown& known) {
    std::vector<std::string> kept;
    for (const std::string& identifier : identifiers) {
        if (known(identifier)) kept.push_back(identifier);
    }
    return kept;
}

std::vector<json::Value> collect_ocr_observation_values(std::vector<GlyphSubstitution>&& substitutions,
                                                        std::uint64_t start, std::uint64_t matched_length) {
    std::vector<GlyphSubstitution> list = std::move(substitutions);
    std::vector<json::Value> values;
    for (GlyphSubstitution& substitution : list) {
        // The end of the match is exclusive: with start 10 and length 5, position 14 is kept and
        // 15 is dropped. "index" carries the position as given, not counted from start.
        if (substitution.position >= start + matched_length) continue;
        values.emplace_back(json::Object{{"from", std::move(substitution.read)},
                                         {"index", substitution.position},
                                         {"to", std::move(substitution.replacement)}});
    }
    return values;
}

std::vector<std::string_view> collect_present_strs(std::span<const std::optional<std::string_view>> texts) {
    std::vector<std::string_view> present;
    for (const auto& text : texts) {
        if (text) present.push_back(*text);
    }
    return present;
}

// `end` is exclusive: value 10 (binary 1010) from 0 to 4 gives 1 and 3. The remainder keeps the
// shift below 64, where a larger one would be undefined, so position 65 reads bit 1 again.
std::vector<std::uint32_t> collect_set_bit_positions(std::uint64_t value, std::uint32_t start, std::uint32_t end) {
    std::vector<std::uint32_t> positions;
    for (std::uint32_t p = start; p < end; ++p) {
        if ((value >> (p % 64)) & 1u) positions.push_back(p);
    }
    return positions;
}

std::vector<std::string> collect_ocr_strings(const std::set<std::string>& strings) {
    return {strings.begin(), strings.end()};
}

json::Array& collect_ocr_pass_values(json::Array& target, json::Array&& more) {
    // Moved into a local first, so the loop never walks the array it is appending to, even if both
    // arguments name the same one.
    json::Array taken = std::move(more);
    for (json::Value& value : taken) target.push_back(std::move(value));
    return target;
}

Result<std::vector<text::Match>> collect_regex_captures(const text::Regex& regex, const text::Subject& subject) {
    return regex.find_all(subject);
}

}  // namespace vkr::records
