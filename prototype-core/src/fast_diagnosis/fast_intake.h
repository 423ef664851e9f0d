#pragma once
// The first step of the fast flow: one intake (the report text, the symptom, the
// technician's confirmations) read against the research pack into the fast preview - the
// parsed report, the device facts, recognition, the knowledge analysis, research matches,
// the symptom's hypotheses, the blocking codes, the first test, the knowledge snapshot a
// session would keep, and the repair triage. It stores nothing.
//
// Whether the report is usable is not a failure but a list of codes in the preview
// (`missing`); only malformed input and an unreadable OCR record end the intake with a code.
#include <string_view>

#include "base/error.h"
#include "diagnostic/fast_requests.h"
#include "diagnostic/start_request.h"
#include "fast_diagnosis/fast_knowledge.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::fast {

inline constexpr std::string_view kFastPolicy = "vkr14-fast-l1-l2-v1";

// The intake as an object of its seven keys (absent optionals as null, the source type by
// name): what a session's snapshot keeps, with the report text taken out.
json::Value intake_to_json_value(const diagnostic::Intake& intake);

// The fast preview, or "INVALID_INPUT_REFERENCE", "INVALID_FAST_INPUT", "OCR_PARSE_ERROR"
// or a code of the knowledge analysis. `recognition_packs`: where the recognition pack in
// force is found; when none can be had the preview carries the fixed stand-in.
Result<json::Value> fast_intake(const FastKnowledge& pack, const diagnostic::Intake& intake,
                                const recognition_db::PackSource& recognition_packs);

// The start request of a session from its preview and intake. The preview must be one that
// `fast_intake` built (a text `model`, a `snapshot`, well-formed `hypotheses`).
diagnostic::Start build_fast_start_request(const json::Value& preview, const diagnostic::Intake& intake);

}  // namespace vkr::fast
