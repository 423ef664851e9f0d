/*
 * Turns JSON values into typed repair-feedback records by handing each one to the shared record
 * reader, where the template argument alone decides which record's shape is checked; a refusal
 * comes back inside the Result.
 */
#include "repair_feedback/record_readers.h"

#include "shell/record_read.h"

namespace vkr {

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

}  // namespace vkr
