#pragma once
// The text observation is the most expensive step of the OCR observations, and one piece of
// work (one pass observation, one OCR run) meets the same text several times. The cache
// observes each distinct text once for the life of that work; it belongs to one caller and
// one thread, and is dropped with the work. Beside it, the small record predicates that the
// pass observation and the pass ranking share.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "ocr_observation/text_observation.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::ocr {

class ObservationCache {
public:
    // `packs`: where each observation finds the recognition pack in force. `fallback`, unless
    // null: how each observation reads a panic text its excerpt selection does not find (the
    // caller keeps it alive).
    explicit ObservationCache(const recognition_db::PackSource& packs, const DorerTextFallback* fallback = nullptr)
        : packs_(&packs), fallback_(fallback) {}

    // The observation of `text`: computed on a miss, a deep copy of the stored one on a hit.
    Result<json::Value> observe(std::string_view text);
    // The stored observation itself, for readers that only look: valid while the cache lives.
    Result<const json::Value*> observed(std::string_view text);
    std::size_t computed_count() const { return computed_; }

private:
    const recognition_db::PackSource* packs_;
    const DorerTextFallback* fallback_;
    std::map<std::string, json::Value, std::less<>> entries_;
    std::size_t computed_ = 0;
};

inline Result<json::Value> ocr_dorer_observation_cached(ObservationCache& cache, std::string_view text) {
    return cache.observe(text);
}

// The string under `key` with digit look-alikes mapped to digits and blanks trimmed, read
// as an unsigned 64-bit decimal ("+" allowed); a JSON number is not read.
std::optional<std::uint64_t> glyph_normalized_u64_field(const json::Value& object, std::string_view key);

// Whether the observation's recognition read a whole S sensor array: exact (or reconciled)
// label, readable bounds in order, and one integer value per position of the range.
bool has_complete_smc_sensor_array(const json::Value& observation);

// True when one of the values is the missing-preamble mark (kMissingDorerPreamble).
bool contains_dorer_preamble(const json::Array& values);
// True when one of the values has `field` equal to "model_identifier".
bool any_model_identifier_field(const json::Array& values);
// The first identifier, in set order, that the device catalog names.
std::optional<std::string> first_catalog_known_identifier(const std::set<std::string>& identifiers);

// The iOS version that the cached observation of the pass's layout text shows in its
// device facts; a pass without a string layout text is observed as the empty text.
Result<std::optional<std::string>> ocr_layout_ios_version(ObservationCache& cache, const json::Value& pass);

}  // namespace vkr::ocr
