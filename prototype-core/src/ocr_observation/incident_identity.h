#pragma once
// Whether several screenshots may be read together as one incident: every incident
// identifier each screenshot's texts literally show, the model identifiers read in the
// same texts, and a merge allowed only when at least two screenshots each show one and the
// same identifier and no second model is seen. The identity is never called verified.
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::ocr {

inline constexpr std::string_view kIncidentPattern =
    R"((?i)["']?(?:incident[_ \t]+id|incident)["']?\s*:\s*["']?([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\b)";

// Evidence entries of one screenshot past this many are not listed, nor identifiers and
// models past this many (`<list>_limit_reached` beside a list says so); the decision still
// weighs all of them. A screenshot shows its incident identifier once or twice per pass; a
// pasted text of one incident line after another would otherwise list an entry per line.
inline constexpr std::size_t kMaxIncidentEvidence = 64;
inline constexpr std::size_t kMaxListedIncidentValues = 32;

// `images`: an array of screenshots (anything else means none). Fails only on a text that
// is not valid UTF-8 or a fault of our own fixed patterns. `packs`: where the observations
// of the screenshots' texts find the recognition pack in force.
Result<json::Value> ocr_incident_identity(const json::Value& images, const recognition_db::PackSource& packs);

// The identity of one pasted text read as a single screenshot, when the caller already has
// the text's literal observation: the text is not observed a second time.
Result<json::Value> ocr_incident_identity_of_text(std::string_view text, const json::Value& observation);

}  // namespace vkr::ocr
