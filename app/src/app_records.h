#pragma once
// The records the application receives and stores as JSON values: the repair-feedback
// event and pack, the full-data backup manifest, and the input draft. Each record is
// declared once, as a field table beside its struct; its readers and writers all come from
// that table. A reader takes a value in either of two forms - an object keyed by field name
// (unknown keys refused) or a positional array in field order. A writer builds a new value
// whose keys come out in byte order.
//
// The readers check only shape and integer ranges. What the values mean (identifier
// shapes, names, limits, digests) is checked by the owning subsystem after the read. A
// read error's text is for logs: every caller answers its own code instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr {

namespace repair_feedback {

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
// null for no model.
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

}  // namespace repair_feedback

namespace data_backup {

struct Entry {
    std::string path;
    std::string sha256;
    std::uint64_t bytes = 0;
    bool sqlite = false;
};
constexpr auto json_record(std::type_identity<Entry>) {
    using json::field;
    using R = Entry;
    return json::record<R>("Entry", json::UnknownKeys::Refuse,
                           field("path", &R::path),
                           field("sha256", &R::sha256),
                           field("bytes", &R::bytes),
                           field("sqlite", &R::sqlite));
}

struct Manifest {
    std::string format;
    std::uint32_t schema = 0;
    std::string application_version;
    std::string created_at;
    std::vector<Entry> files;
    std::vector<std::string> excluded;
};
constexpr auto json_record(std::type_identity<Manifest>) {
    using json::field;
    using R = Manifest;
    return json::record<R>("Manifest", json::UnknownKeys::Refuse,
                           field("format", &R::format),
                           field("schema", &R::schema),
                           field("application_version", &R::application_version),
                           field("created_at", &R::created_at),
                           field("files", &R::files),
                           field("excluded", &R::excluded));
}

}  // namespace data_backup

namespace input {

struct Artifact {
    std::string name;
    std::string mime;
    std::string base64;
    std::uint32_t rotation = 0;  // quarter turns
};
// Without `rotation` (absent, or the array form ending after `base64`) the picture is
// upright; a null rotation is still not a number.
constexpr auto json_record(std::type_identity<Artifact>) {
    using json::field;
    using R = Artifact;
    return json::record<R>("Artifact", json::UnknownKeys::Refuse,
                           field("name", &R::name),
                           field("mime", &R::mime),
                           field("base64", &R::base64),
                           field("rotation", &R::rotation, json::kDefaulted));
}

struct Draft {
    std::string method;
    std::string original_text;
    std::string corrected_text;
    std::vector<Artifact> artifacts;
    std::vector<json::Value> ocr;
    bool same_case_confirmed = false;
    bool reviewed = false;
};
// `ocr` holds the recognition passes as given, whatever their shape.
constexpr auto json_record(std::type_identity<Draft>) {
    using json::field;
    using R = Draft;
    return json::record<R>("Draft", json::UnknownKeys::Refuse,
                           field("method", &R::method),
                           field("original_text", &R::original_text),
                           field("corrected_text", &R::corrected_text),
                           field("artifacts", &R::artifacts),
                           field("ocr", &R::ocr),
                           field("same_case_confirmed", &R::same_case_confirmed),
                           field("reviewed", &R::reviewed));
}

}  // namespace input

// ---- readers -------------------------------------------------------------------------------
Result<repair_feedback::Event> deserialize_feedback_event_value(json::Value value);
Result<repair_feedback::Context> feedback_context_from_json_value(json::Value value);
Result<repair_feedback::CandidateSelection> deserialize_candidate_selection_value(json::Value value);
Result<repair_feedback::Pack> deserialize_feedback_pack_value(json::Value value);
Result<data_backup::Manifest> deserialize_backup_manifest_value(json::Value value);
Result<data_backup::Entry> deserialize_backup_entry_value(json::Value value);
Result<input::Draft> deserialize_correction_draft_value(json::Value value);
Result<input::Artifact> deserialize_ocr_artifact_value(json::Value value);

// ---- writers -------------------------------------------------------------------------------
// An event without a selected candidate is written without that key.
json::Value feedback_event_to_value(const repair_feedback::Event& event);
json::Value feedback_context_to_value(const repair_feedback::Context& context);
json::Value candidate_selection_to_value(const repair_feedback::CandidateSelection& selection);
json::Value feedback_pack_to_value(const repair_feedback::Pack& pack);
json::Value backup_manifest_to_value(const data_backup::Manifest& manifest);
json::Value backup_entry_to_value(const data_backup::Entry& entry);
json::Value correction_draft_to_value(const input::Draft& draft);
json::Value ocr_artifact_to_value(const input::Artifact& artifact);

}  // namespace vkr
