/*
 * Converts repair-feedback records between JSON values and their structs. The readers check the
 * value against the record named as template argument and may refuse it; the writers pick the
 * conversion by the argument's type and have no error to return. What a writer gives can be fed
 * back to the matching reader.
 */
#include "repair_feedback/records.h"

#include "shell/record_read.h"

namespace vkr {

// ---- readers -------------------------------------------------------------------------------

Result<repair_feedback::CandidateSelection> deserialize_candidate_selection_value(json::Value value) {
    return shell::read_record<repair_feedback::CandidateSelection>(value);
}

Result<repair_feedback::Context> feedback_context_from_json_value(json::Value value) {
    return shell::read_record<repair_feedback::Context>(value);
}

Result<repair_feedback::Event> deserialize_feedback_event_value(json::Value value) {
    return shell::read_record<repair_feedback::Event>(value);
}

Result<repair_feedback::Pack> deserialize_feedback_pack_value(json::Value value) {
    return shell::read_record<repair_feedback::Pack>(value);
}

// ---- writers -------------------------------------------------------------------------------

json::Value candidate_selection_to_value(const repair_feedback::CandidateSelection& selection) {
    return json::to_json_value(selection);
}

json::Value feedback_context_to_value(const repair_feedback::Context& context) {
    return json::to_json_value(context);
}

// An event without a selected candidate is written without that key, whereas a context without a
// model writes null.
json::Value feedback_event_to_value(const repair_feedback::Event& event) { return json::to_json_value(event); }

json::Value feedback_pack_to_value(const repair_feedback::Pack& pack) { return json::to_json_value(pack); }

}  // namespace vkr
