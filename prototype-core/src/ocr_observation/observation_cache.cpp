/*
 * Keeps text observations keyed by the exact text, so repeated requests for one text reuse the
 * first result, and answers small questions about the JSON records. A lookup goes through
 * observed(), which computes and stores on a miss; observe() copies from it, and the iOS version
 * reader goes through it too. The sensor array check relies on glyph_normalized_u64_field to read
 * its range bounds. Apart from the cache's entries and counter, nothing here holds state.
 */
#include "ocr_observation/observation_cache.h"

#include <charconv>
#include <utility>

#include "device_info/device_catalog.h"
#include "glyph_repair/glyph_repair.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/ambiguity.h"
#include "ocr_observation/text_observation.h"
#include "smc_observation/smc_observation.h"
#include "text/unicode.h"

namespace vkr::ocr {
namespace {

bool is_non_negative_integer(const json::Value* value) { return value && value->is_unsigned(); }

// A direct unsigned value wins; otherwise the reconciled one must be unsigned. Negative numbers
// and strings fail both tests.
bool value_is_readable(const json::Value& element) {
    if (is_non_negative_integer(element.get("value"))) return true;
    return is_non_negative_integer(member_path(element, {"ocr_reconciliation", "value"}));
}

// Bounds are inclusive: a range of 0 to 3 needs four values, tested as 4 - 1 == 3 - 0. With no
// values the size minus one wraps to the largest number, which is why emptiness is tested as well.
bool array_is_complete(const json::Value& array) {
    const auto* kind = string_member(array, "kind");
    if (!kind || *kind != "S") return false;
    const auto* label = string_member(array, "label_status");
    if (!(label && *label == smc::kExactRangeSyntax) && is_null_or_absent(array.get("ocr_reconciliation"))) return false;
    const std::optional<std::uint64_t> start = glyph_normalized_u64_field(array, "range_start_literal");
    const std::optional<std::uint64_t> end = glyph_normalized_u64_field(array, "range_end_literal");
    if (!start || !end || *start > *end) return false;
    const json::Value* values = array.get("values");
    if (!values || !values->is_array()) return false;
    // end - start + 1 cannot wrap for any array that fits in memory; compare without adding.
    if (values->as_array().size() - 1 != *end - *start || values->as_array().empty()) return false;
    for (const json::Value& element : values->as_array()) {
        if (!value_is_readable(element)) return false;
    }
    return true;
}

}  // namespace

Result<const json::Value*> ObservationCache::observed(std::string_view text) {
    if (auto found = entries_.find(text); found != entries_.end()) return &found->second;
    // A failure returns here, before the counter and the map change, so a later call with the same
    // text tries again.
    json::Value observation = VKR_TRY(ocr_dorer_observation(text, *packs_, fallback_));
    ++computed_;
    // Map nodes stay put on insertion, so pointers handed out earlier survive later misses.
    return &entries_.emplace(std::string(text), std::move(observation)).first->second;
}

Result<json::Value> ObservationCache::observe(std::string_view text) { return *VKR_TRY(observed(text)); }

std::optional<std::uint64_t> glyph_normalized_u64_field(const json::Value& object, std::string_view key) {
    const auto* raw = string_member(object, key);
    if (!raw) return std::nullopt;
    const std::string mapped = dorer::normalize_digit_glyphs(*raw);
    std::string_view digits = text::trim_white_space(mapped);
    // from_chars accepts no plus sign, so one is removed first; a second one fails the digit check
    // below.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // With only digits left, this catches overflow: 18446744073709551616 gives nothing rather than
    // a wrapped number.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

bool has_complete_smc_sensor_array(const json::Value& observation) {
    const json::Value* arrays = member_path(observation, {"recognition", "smc_observation", "arrays"});
    if (!arrays || !arrays->is_array()) return false;
    for (const json::Value& array : arrays->as_array()) {
        // One complete array is enough; incomplete ones beside it do not count against the
        // observation.
        if (array_is_complete(array)) return true;
    }
    return false;
}

bool contains_dorer_preamble(const json::Array& values) {
    for (const json::Value& value : values) {
        if (value.is_string() && value.as_string() == kMissingDorerPreamble) return true;
    }
    return false;
}

bool any_model_identifier_field(const json::Array& values) {
    for (const json::Value& value : values) {
        const auto* field = string_member(value, "field");
        if (field && *field == "model_identifier") return true;
    }
    return false;
}

// Set order is by characters, not by number: iPhone12,1 is tried before iPhone9,1.
std::optional<std::string> first_catalog_known_identifier(const std::set<std::string>& identifiers) {
    for (const std::string& identifier : identifiers) {
        if (dorer::device_name_for_identifier(identifier)) return identifier;
    }
    return std::nullopt;
}

Result<std::optional<std::string>> ocr_layout_ios_version(ObservationCache& cache, const json::Value& pass) {
    const auto* layout = string_member(pass, "layout_text");
    const json::Value* observation = VKR_TRY(cache.observed(layout ? std::string_view(*layout) : std::string_view()));
    const auto* version = string_member(member_path(*observation, {"device_info"}), "ios_version");
    if (!version) return std::nullopt;
    // Returns a copy, so the result does not depend on the cache's lifetime.
    return *version;
}

}  // namespace vkr::ocr
