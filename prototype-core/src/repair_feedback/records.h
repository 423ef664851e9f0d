#pragma once
// The repair-feedback records: the outcome a technician reports (`Event`), the session and
// report it belongs to (`Context`), the catalog target picked (`CandidateSelection`) and
// the export unit (`Pack`). Declared once each, as field tables; every form comes from the
// table:
//   - the text form, compact and in declared order, is what the journal stores and what a
//     pack's digest covers, so it must stay byte-stable: the same record always writes the
//     same bytes, and a stored payload read back and written again is unchanged;
//   - the value form has byte-ordered keys, for replies to the page.
// The readers check shape only; what the texts may hold is validation's business.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::repair_feedback {

struct CandidateSelection {
    std::string record_id;
    std::uint64_t target_index = 0;
    std::string target;
    std::string source_sha256;
};
constexpr auto json_record(std::type_identity<CandidateSelection>) {
    using json::field;
    using R = CandidateSelection;
    return json::record<R>("CandidateSelection", json::UnknownKeys::Refuse,
                           field("record_id", &R::record_id),
                           field("target_index", &R::target_index),
                           field("target", &R::target),
                           field("source_sha256", &R::source_sha256));
}

struct Context {
    std::string session_id;
    std::optional<std::string> model;
    std::string family;
    std::vector<std::string> rule_ids;
    std::string pack_version;
    std::string recognition_version;
    std::vector<std::string> suggested_components;
    std::vector<std::string> technical_tokens;
};
// `model` may be left out of the object form only: the array form carries every position,
// null for no model. No model is written as null, never left out.
constexpr auto json_record(std::type_identity<Context>) {
    using json::field;
    using R = Context;
    return json::record<R>("Context", json::UnknownKeys::Refuse,
                           field("session_id", &R::session_id),
                           field("model", &R::model),
                           field("family", &R::family),
                           field("rule_ids", &R::rule_ids),
                           field("pack_version", &R::pack_version),
                           field("recognition_version", &R::recognition_version),
                           field("suggested_components", &R::suggested_components),
                           field("technical_tokens", &R::technical_tokens));
}

struct Event {
    std::string event_id;
    Context context;
    std::string component;
    std::string operation;
    std::string outcome;
    std::string reported_at;
    std::optional<CandidateSelection> selected_candidate;
};
// An event's array form may stop after `reported_at`; an event without a selected
// candidate is written without that key.
constexpr auto json_record(std::type_identity<Event>) {
    using json::field;
    using R = Event;
    return json::record<R>("Event", json::UnknownKeys::Refuse,
                           field("event_id", &R::event_id),
                           field("context", &R::context),
                           field("component", &R::component),
                           field("operation", &R::operation),
                           field("outcome", &R::outcome),
                           field("reported_at", &R::reported_at),
                           field("selected_candidate", &R::selected_candidate,
                                 json::kNoneWhenArrayEnds | json::kOmitWhenNone));
}

struct Pack {
    std::uint32_t schema_version = 0;
    std::vector<Event> records;
    std::string sha256;
};
constexpr auto json_record(std::type_identity<Pack>) {
    using json::field;
    using R = Pack;
    return json::record<R>("Pack", json::UnknownKeys::Refuse,
                           field("schema_version", &R::schema_version),
                           field("records", &R::records),
                           field("sha256", &R::sha256));
}

// The selected candidate at a text reader's cursor, as the event reader reads its
// `selected_candidate`: null (after blanks) is none; anything else, an empty object
// included, goes to the record reader. A text cut short inside null fails.
Result<std::optional<CandidateSelection>> read_optional_candidate_selection_json(json::TextReader& reader);

// ---- text form: appended to `out`, cannot fail -----------------------------------------------
void write_feedback_event_json(const Event& event, std::string& out);
void write_feedback_context_json(const Context& context, std::string& out);
void write_candidate_selection_json(const CandidateSelection& selection, std::string& out);
std::string feedback_event_text(const Event& event);
std::string feedback_context_text(const Context& context);

// One event from the whole of `text` (blanks around it only). The failure's code describes
// the first fault with its line and column; callers answer their own code instead.
Result<Event> feedback_event_from_json_str(std::string_view text);

// ---- value form ----------------------------------------------------------------------------
json::Value feedback_event_to_value(const Event& event);
json::Value feedback_context_to_value(const Context& context);
json::Value candidate_selection_to_value(const CandidateSelection& selection);
json::Value feedback_pack_to_value(const Pack& pack);

}  // namespace vkr::repair_feedback
