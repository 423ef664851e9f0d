#pragma once
// The repair-feedback records as the command reads them out of its JSON arguments: either
// form (keyed or positional), shape and integer ranges only, every failure "RECORD_READ"
// (the command answers "FEEDBACK_SCHEMA" in its place).
#include "base/error.h"
#include "json/value.h"
#include "repair_feedback/records.h"

namespace vkr {

Result<repair_feedback::Event> deserialize_feedback_event_value(json::Value value);
Result<repair_feedback::Context> feedback_context_from_json_value(json::Value value);
Result<repair_feedback::CandidateSelection> deserialize_candidate_selection_value(json::Value value);
Result<repair_feedback::Pack> deserialize_feedback_pack_value(json::Value value);

}  // namespace vkr
