/*
 * Gives the feedback records their text and value forms by handing each one to the shared JSON
 * layer, which works from the field tables in records.h, so a changed field there reaches the
 * stored text, the pack digest and the replies together.
 */
#include "repair_feedback/records.h"

namespace vkr::repair_feedback {

// Appends without clearing `out`, which lets the pack digest gather many events in one string.
void write_feedback_event_json(const Event& event, std::string& out) { json::write_json(out, event); }

void write_feedback_context_json(const Context& context, std::string& out) { json::write_json(out, context); }

void write_candidate_selection_json(const CandidateSelection& selection, std::string& out) {
    json::write_json(out, selection);
}

std::string feedback_event_text(const Event& event) { return json::to_json_text(event); }

std::string feedback_context_text(const Context& context) { return json::to_json_text(context); }

Result<std::optional<CandidateSelection>> read_optional_candidate_selection_json(json::TextReader& reader) {
    return json::read_json_at<std::optional<CandidateSelection>>(reader);
}

Result<Event> feedback_event_from_json_str(std::string_view text) { return json::from_json_text<Event>(text); }

json::Value feedback_event_to_value(const Event& event) { return json::to_json_value(event); }

json::Value feedback_context_to_value(const Context& context) { return json::to_json_value(context); }

json::Value candidate_selection_to_value(const CandidateSelection& selection) {
    return json::to_json_value(selection);
}

json::Value feedback_pack_to_value(const Pack& pack) { return json::to_json_value(pack); }

}  // namespace vkr::repair_feedback
