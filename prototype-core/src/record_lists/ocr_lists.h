#pragma once
// List operations that the signature recognition and the OCR observations run over JSON
// values, texts and small records: selections of literal observations, projections of OCR
// passes, the catalog check of model identifiers, the glyph-substitution list of a model
// reading and the bit positions of a sensor-array value. Each walks its input once from
// the front and returns a new list; none keeps state between calls.
//
// This module sits below the device catalog and the observations, so the operations that
// need one of them (the catalog look-up, the iOS version a pass's text shows) take it as a
// function argument; the callers pass the real service.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "text/regex.h"

namespace vkr::records {

// --- Selections over JSON values ------------------------------------------------------

// True when the field observation's `field` is "ios_version" and its `value` equals `text`.
bool is_ios_version_field_value(const json::Value& observation, std::string_view text);

// The observations for which `is_ios_version_field_value(observation, text)` holds, in order.
std::vector<const json::Value*> collect_field_value_pairs(std::span<const json::Value> observations,
                                                          std::string_view text);

// --- Projections of OCR passes ----------------------------------------------------------

// Each pass's `layout_text` when it is a string, else the empty text; one view per pass.
std::vector<std::string_view> collect_layout_texts(std::span<const json::Value> passes);

// What one pass's layout text shows for a field, or none; a failure is a fault of our own.
using LayoutFieldReader = std::function<Result<std::optional<std::string>>(const json::Value& pass)>;

// The values `read` gives for the passes, in pass order; passes it reads nothing from are
// skipped. The first failure ends the walk.
Result<std::vector<std::string>> collect_layout_field_values(std::span<const json::Value> passes,
                                                             const LayoutFieldReader& read);
Result<std::set<std::string>> collect_layout_field_set(std::span<const json::Value> passes,
                                                       const LayoutFieldReader& read);

// Every sensor token of a reading, unchanged and in order; and their ordered set.
std::vector<std::string> collect_sensor_tokens(std::span<const std::string> tokens);
std::set<std::string> collect_sensor_token_set(std::span<const std::string> tokens);

// --- Model identifiers ------------------------------------------------------------------

using IdentifierIsKnown = std::function<bool(std::string_view identifier)>;

// The identifiers (never the names) that `known` accepts, in set order.
std::vector<std::string> collect_catalog_known_identifiers(const std::set<std::string>& identifiers,
                                                           const IdentifierIsKnown& known);

// One repaired character of a model reading: where in the token it stood, what was read and
// what was put in its place.
struct GlyphSubstitution {
    std::uint64_t position = 0;
    std::string read;
    std::string replacement;
    friend bool operator==(const GlyphSubstitution&, const GlyphSubstitution&) = default;
};

// {"from", "index", "to"} for every substitution below `start + matched_length`; the ones
// in the ignored tail of the token are left out. The list is consumed.
std::vector<json::Value> collect_ocr_observation_values(std::vector<GlyphSubstitution>&& substitutions,
                                                        std::uint64_t start, std::uint64_t matched_length);

// --- Small collections --------------------------------------------------------------------

// The present texts, in list order.
std::vector<std::string_view> collect_present_strs(std::span<const std::optional<std::string_view>> texts);

// The positions p in [start, end) whose bit (p mod 64) is set in `value`, ascending.
std::vector<std::uint32_t> collect_set_bit_positions(std::uint64_t value, std::uint32_t start, std::uint32_t end);

// Copies of the members, ascending.
std::vector<std::string> collect_ocr_strings(const std::set<std::string>& strings);

// `target` with every value of `more` appended in order; `more`'s storage is released.
json::Array& collect_ocr_pass_values(json::Array& target, json::Array&& more);

// Every non-overlapping match of `regex` over `subject`, with its groups, in match order.
Result<std::vector<text::Match>> collect_regex_captures(const text::Regex& regex, const text::Subject& subject);

// The sources that a signature names, in the order of its ids: an id the table lacks is
// skipped, an id given twice gives its source twice.
template <typename SourceTable>
std::vector<const typename SourceTable::mapped_type*> collect_signature_sources(std::span<const std::string> ids,
                                                                               const SourceTable& table) {
    std::vector<const typename SourceTable::mapped_type*> sources;
    for (const std::string& id : ids) {
        if (auto found = table.find(id); found != table.end()) sources.push_back(&found->second);
    }
    return sources;
}

}  // namespace vkr::records
