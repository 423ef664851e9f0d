/*
 * Turns JSON values into typed records and back by handing each one to the JSON layer, which works
 * from the field table declared for that record. The readers all pass through one template and so
 * fail alike, while the writers return a plain value and have no error path. Nothing here keeps
 * state, so the functions may be called in any order.
 */
#include "app_records.h"

namespace vkr {
namespace {

// Every record read fails under one code; the description of the first problem rides along
// for logs, and each caller answers its own code in its place.
template <json::JsonRecord R>
Result<R> read_record(const json::Value& value) {
    auto record = json::from_json_value<R>(value);
    // The inner error's `code` becomes the detail of the new error, the second argument of `fail`;
    // a detail of its own is not carried over.
    if (!record) return fail("RECORD_READ", std::move(record.error().code));
    return record;
}

}  // namespace

// ---- readers -------------------------------------------------------------------------------

Result<repair_feedback::CandidateSelection> deserialize_candidate_selection_value(json::Value value) {
    return read_record<repair_feedback::CandidateSelection>(value);
}

Result<repair_feedback::Context> feedback_context_from_json_value(json::Value value) {
    return read_record<repair_feedback::Context>(value);
}

Result<repair_feedback::Event> deserialize_feedback_event_value(json::Value value) {
    return read_record<repair_feedback::Event>(value);
}

Result<repair_feedback::Pack> deserialize_feedback_pack_value(json::Value value) {
    return read_record<repair_feedback::Pack>(value);
}

Result<data_backup::Entry> deserialize_backup_entry_value(json::Value value) {
    return read_record<data_backup::Entry>(value);
}

// A manifest with an unexpected `format` or `schema` still reads successfully here: schema 7 is as
// good as schema 1 while it fits 32 bits. The caller has to compare both before relying on the
// file list.
Result<data_backup::Manifest> deserialize_backup_manifest_value(json::Value value) {
    return read_record<data_backup::Manifest>(value);
}

Result<input::Artifact> deserialize_ocr_artifact_value(json::Value value) {
    return read_record<input::Artifact>(value);
}

Result<input::Draft> deserialize_correction_draft_value(json::Value value) {
    return read_record<input::Draft>(value);
}

// ---- writers -------------------------------------------------------------------------------

json::Value candidate_selection_to_value(const repair_feedback::CandidateSelection& selection) {
    return json::to_json_value(selection);
}

json::Value feedback_context_to_value(const repair_feedback::Context& context) {
    return json::to_json_value(context);
}

json::Value feedback_event_to_value(const repair_feedback::Event& event) { return json::to_json_value(event); }

json::Value feedback_pack_to_value(const repair_feedback::Pack& pack) { return json::to_json_value(pack); }

json::Value backup_entry_to_value(const data_backup::Entry& entry) { return json::to_json_value(entry); }

json::Value backup_manifest_to_value(const data_backup::Manifest& manifest) {
    return json::to_json_value(manifest);
}

json::Value ocr_artifact_to_value(const input::Artifact& artifact) { return json::to_json_value(artifact); }

json::Value correction_draft_to_value(const input::Draft& draft) { return json::to_json_value(draft); }

}  // namespace vkr
