#include "app_records.h"

#include <array>
#include <limits>
#include <span>

#include "json/reader.h"
#include "text/utf8.h"

namespace vkr {
namespace {

// One slot per field, in field order; empty when the object lacks the key or the array
// ended before the field.
using Slots = std::vector<std::optional<json::Value>>;

std::unexpected<Error> read_error(std::string description) {
    return fail("RECORD_READ", std::move(description));
}

std::unexpected<Error> invalid_type(const json::Value& found, std::string_view expected) {
    return read_error("invalid type: " + json::describe_found(found) + ", expected " + std::string(expected));
}

std::unexpected<Error> invalid_value(const json::Value& found, std::string_view expected) {
    return read_error("invalid value: " + json::describe_found(found) + ", expected " + std::string(expected));
}

// Splits a record value into its field slots. `keys` are the record's fields in declared
// order; an array shorter than `min_array_length` is refused (fields after it may be left
// out of an array only from that position on).
Result<Slots> take_record_slots(json::Value value, std::span<const std::string_view> keys,
                                std::size_t min_array_length, std::string_view record) {
    Slots slots(keys.size());
    if (json::Object* object = value.if_object()) {
        for (json::Member& member : object->take_members()) {
            std::size_t index = 0;
            while (index < keys.size() && keys[index] != member.key) ++index;
            if (index == keys.size()) {
                return read_error("unknown field `" + member.key + "`, expected " +
                                  json::backquoted_list({keys.begin(), keys.end()}));
            }
            slots[index] = std::move(member.value);
        }
        return slots;
    }
    if (json::Array* array = value.if_array()) {
        if (array->size() < min_array_length) {
            return read_error("invalid length " + std::to_string(array->size()) + ", expected " +
                              std::string(record) + " with " + std::to_string(min_array_length) + " elements");
        }
        if (array->size() > keys.size()) {
            return read_error("invalid length " + std::to_string(array->size()) + ", expected " +
                              std::string(record) + " with " + std::to_string(keys.size()) + " elements");
        }
        for (std::size_t i = 0; i < array->size(); ++i) slots[i] = std::move((*array)[i]);
        return slots;
    }
    return invalid_type(value, record);
}

Result<json::Value> required(std::optional<json::Value>& slot, std::string_view key) {
    if (!slot) return read_error("missing field `" + std::string(key) + "`");
    return std::move(*slot);
}

// ---- field readers (each consumes one value) ---------------------------------------------

Result<std::string> json_value_to_owned_string(json::Value value) {
    if (std::string* text = value.if_string()) return std::move(*text);
    return invalid_type(value, "a string");
}

Result<std::uint64_t> json_value_to_u64(json::Value value) {
    if (value.is_unsigned()) return value.unsigned_value();
    if (value.is_negative()) return invalid_value(value, "u64");
    return invalid_type(value, "u64");  // floats too, even without a fraction
}

Result<std::uint32_t> json_value_to_u32(json::Value value) {
    if (value.is_unsigned()) {
        if (value.unsigned_value() <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(value.unsigned_value());
        }
        return invalid_value(value, "u32");
    }
    if (value.is_negative()) return invalid_value(value, "u32");
    return invalid_type(value, "u32");
}

Result<std::uint64_t> json_value_to_usize(json::Value value) { return json_value_to_u64(std::move(value)); }

Result<bool> json_value_to_bool(json::Value value) {
    if (auto flag = value.get_bool()) return *flag;
    return invalid_type(value, "a boolean");
}

Result<std::optional<std::string>> json_value_to_optional_string(json::Value value) {
    if (value.is_null()) return std::optional<std::string>();
    return std::optional<std::string>(VKR_TRY(json_value_to_owned_string(std::move(value))));
}

template <typename T, typename ReadOne>
Result<std::vector<T>> value_to_vec(json::Value value, ReadOne read_one) {
    json::Array* array = value.if_array();
    if (array == nullptr) return invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(array->size());
    for (json::Value& element : *array) items.push_back(VKR_TRY(read_one(std::move(element))));
    return items;
}

Result<std::vector<std::string>> value_to_string_vec(json::Value value) {
    return value_to_vec<std::string>(std::move(value), json_value_to_owned_string);
}

Result<std::vector<json::Value>> value_to_json_value_vec(json::Value value) {
    json::Array* array = value.if_array();
    if (array == nullptr) return invalid_type(value, "a sequence");
    return std::move(*array);
}

// ---- field writers -----------------------------------------------------------------------

json::Value string_list_value(const std::vector<std::string>& texts) {
    json::Array array;
    array.reserve(texts.size());
    for (const std::string& text : texts) array.emplace_back(text);
    return json::Value(std::move(array));
}

json::Value optional_text_value(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

template <typename T, typename Write>
json::Value records_value(const std::vector<T>& items, Write write) {
    json::Array array;
    array.reserve(items.size());
    for (const T& item : items) array.push_back(write(item));
    return json::Value(std::move(array));
}

// Field tables, in declared order (the positions of the array form).
constexpr std::array<std::string_view, 4> kCandidateSelectionKeys = {"record_id", "target_index", "target",
                                                                     "source_sha256"};
constexpr std::array<std::string_view, 8> kContextKeys = {
    "session_id",          "model", "family", "rule_ids", "pack_version", "recognition_version",
    "suggested_components", "technical_tokens"};
constexpr std::array<std::string_view, 7> kEventKeys = {"event_id", "context",     "component",         "operation",
                                                        "outcome",  "reported_at", "selected_candidate"};
constexpr std::array<std::string_view, 3> kPackKeys = {"schema_version", "records", "sha256"};
constexpr std::array<std::string_view, 6> kManifestKeys = {"format",     "schema", "application_version",
                                                           "created_at", "files",  "excluded"};
constexpr std::array<std::string_view, 4> kEntryKeys = {"path", "sha256", "bytes", "sqlite"};
constexpr std::array<std::string_view, 7> kDraftKeys = {"method", "original_text",       "corrected_text", "artifacts",
                                                        "ocr",    "same_case_confirmed", "reviewed"};
constexpr std::array<std::string_view, 4> kArtifactKeys = {"name", "mime", "base64", "rotation"};

}  // namespace

// ---- readers -------------------------------------------------------------------------------

Result<repair_feedback::CandidateSelection> deserialize_candidate_selection_value(json::Value value) {
    Slots s = VKR_TRY(take_record_slots(std::move(value), kCandidateSelectionKeys, 4, "struct CandidateSelection"));
    repair_feedback::CandidateSelection out;
    out.record_id = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[0], "record_id"))));
    out.target_index = VKR_TRY(json_value_to_usize(VKR_TRY(required(s[1], "target_index"))));
    out.target = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[2], "target"))));
    out.source_sha256 = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[3], "source_sha256"))));
    return out;
}

Result<repair_feedback::Context> feedback_context_from_json_value(json::Value value) {
    // The array form must carry every position, `model` included (null allowed); only the
    // object form may leave `model` out.
    Slots s = VKR_TRY(take_record_slots(std::move(value), kContextKeys, 8, "struct Context"));
    repair_feedback::Context out;
    out.session_id = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[0], "session_id"))));
    if (s[1]) out.model = VKR_TRY(json_value_to_optional_string(std::move(*s[1])));
    out.family = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[2], "family"))));
    out.rule_ids = VKR_TRY(value_to_string_vec(VKR_TRY(required(s[3], "rule_ids"))));
    out.pack_version = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[4], "pack_version"))));
    out.recognition_version = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[5], "recognition_version"))));
    out.suggested_components = VKR_TRY(value_to_string_vec(VKR_TRY(required(s[6], "suggested_components"))));
    out.technical_tokens = VKR_TRY(value_to_string_vec(VKR_TRY(required(s[7], "technical_tokens"))));
    return out;
}

Result<repair_feedback::Event> deserialize_feedback_event_value(json::Value value) {
    Slots s = VKR_TRY(take_record_slots(std::move(value), kEventKeys, 6, "struct Event"));
    repair_feedback::Event out;
    out.event_id = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[0], "event_id"))));
    out.context = VKR_TRY(feedback_context_from_json_value(VKR_TRY(required(s[1], "context"))));
    out.component = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[2], "component"))));
    out.operation = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[3], "operation"))));
    out.outcome = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[4], "outcome"))));
    out.reported_at = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[5], "reported_at"))));
    if (s[6] && !s[6]->is_null()) {
        out.selected_candidate = VKR_TRY(deserialize_candidate_selection_value(std::move(*s[6])));
    }
    return out;
}

Result<repair_feedback::Pack> deserialize_feedback_pack_value(json::Value value) {
    Slots s = VKR_TRY(take_record_slots(std::move(value), kPackKeys, 3, "struct Pack"));
    repair_feedback::Pack out;
    out.schema_version = VKR_TRY(json_value_to_u32(VKR_TRY(required(s[0], "schema_version"))));
    out.records = VKR_TRY(value_to_vec<repair_feedback::Event>(VKR_TRY(required(s[1], "records")),
                                                               deserialize_feedback_event_value));
    out.sha256 = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[2], "sha256"))));
    return out;
}

Result<data_backup::Entry> deserialize_backup_entry_value(json::Value value) {
    Slots s = VKR_TRY(take_record_slots(std::move(value), kEntryKeys, 4, "struct Entry"));
    data_backup::Entry out;
    out.path = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[0], "path"))));
    out.sha256 = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[1], "sha256"))));
    out.bytes = VKR_TRY(json_value_to_u64(VKR_TRY(required(s[2], "bytes"))));
    out.sqlite = VKR_TRY(json_value_to_bool(VKR_TRY(required(s[3], "sqlite"))));
    return out;
}

Result<data_backup::Manifest> deserialize_backup_manifest_value(json::Value value) {
    Slots s = VKR_TRY(take_record_slots(std::move(value), kManifestKeys, 6, "struct Manifest"));
    data_backup::Manifest out;
    out.format = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[0], "format"))));
    out.schema = VKR_TRY(json_value_to_u32(VKR_TRY(required(s[1], "schema"))));
    out.application_version = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[2], "application_version"))));
    out.created_at = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[3], "created_at"))));
    out.files = VKR_TRY(value_to_vec<data_backup::Entry>(VKR_TRY(required(s[4], "files")),
                                                         deserialize_backup_entry_value));
    out.excluded = VKR_TRY(value_to_string_vec(VKR_TRY(required(s[5], "excluded"))));
    return out;
}

Result<input::Artifact> deserialize_ocr_artifact_value(json::Value value) {
    Slots s = VKR_TRY(take_record_slots(std::move(value), kArtifactKeys, 3, "struct Artifact"));
    input::Artifact out;
    out.name = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[0], "name"))));
    out.mime = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[1], "mime"))));
    out.base64 = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[2], "base64"))));
    // Absent is 0; a null that is present is still not a number.
    if (s[3]) out.rotation = VKR_TRY(json_value_to_u32(std::move(*s[3])));
    return out;
}

Result<input::Draft> deserialize_correction_draft_value(json::Value value) {
    Slots s = VKR_TRY(take_record_slots(std::move(value), kDraftKeys, 7, "struct Draft"));
    input::Draft out;
    out.method = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[0], "method"))));
    out.original_text = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[1], "original_text"))));
    out.corrected_text = VKR_TRY(json_value_to_owned_string(VKR_TRY(required(s[2], "corrected_text"))));
    out.artifacts = VKR_TRY(value_to_vec<input::Artifact>(VKR_TRY(required(s[3], "artifacts")),
                                                          deserialize_ocr_artifact_value));
    out.ocr = VKR_TRY(value_to_json_value_vec(VKR_TRY(required(s[4], "ocr"))));
    out.same_case_confirmed = VKR_TRY(json_value_to_bool(VKR_TRY(required(s[5], "same_case_confirmed"))));
    out.reviewed = VKR_TRY(json_value_to_bool(VKR_TRY(required(s[6], "reviewed"))));
    return out;
}

// ---- writers -------------------------------------------------------------------------------

json::Value candidate_selection_to_value(const repair_feedback::CandidateSelection& selection) {
    json::Object object;
    object.insert("record_id", selection.record_id);
    object.insert("target_index", selection.target_index);
    object.insert("target", selection.target);
    object.insert("source_sha256", selection.source_sha256);
    return json::Value(std::move(object));
}

json::Value feedback_context_to_value(const repair_feedback::Context& context) {
    json::Object object;
    object.insert("session_id", context.session_id);
    object.insert("model", optional_text_value(context.model));
    object.insert("family", context.family);
    object.insert("rule_ids", string_list_value(context.rule_ids));
    object.insert("pack_version", context.pack_version);
    object.insert("recognition_version", context.recognition_version);
    object.insert("suggested_components", string_list_value(context.suggested_components));
    object.insert("technical_tokens", string_list_value(context.technical_tokens));
    return json::Value(std::move(object));
}

json::Value feedback_event_to_value(const repair_feedback::Event& event) {
    json::Object object;
    object.insert("event_id", event.event_id);
    object.insert("context", feedback_context_to_value(event.context));
    object.insert("component", event.component);
    object.insert("operation", event.operation);
    object.insert("outcome", event.outcome);
    object.insert("reported_at", event.reported_at);
    if (event.selected_candidate) {
        object.insert("selected_candidate", candidate_selection_to_value(*event.selected_candidate));
    }
    return json::Value(std::move(object));
}

json::Value feedback_pack_to_value(const repair_feedback::Pack& pack) {
    json::Object object;
    object.insert("schema_version", pack.schema_version);
    object.insert("records", records_value(pack.records, feedback_event_to_value));
    object.insert("sha256", pack.sha256);
    return json::Value(std::move(object));
}

json::Value backup_entry_to_value(const data_backup::Entry& entry) {
    json::Object object;
    object.insert("path", entry.path);
    object.insert("sha256", entry.sha256);
    object.insert("bytes", entry.bytes);
    object.insert("sqlite", entry.sqlite);
    return json::Value(std::move(object));
}

json::Value backup_manifest_to_value(const data_backup::Manifest& manifest) {
    json::Object object;
    object.insert("format", manifest.format);
    object.insert("schema", manifest.schema);
    object.insert("application_version", manifest.application_version);
    object.insert("created_at", manifest.created_at);
    object.insert("files", records_value(manifest.files, backup_entry_to_value));
    object.insert("excluded", string_list_value(manifest.excluded));
    return json::Value(std::move(object));
}

json::Value ocr_artifact_to_value(const input::Artifact& artifact) {
    json::Object object;
    object.insert("name", artifact.name);
    object.insert("mime", artifact.mime);
    object.insert("base64", artifact.base64);
    object.insert("rotation", artifact.rotation);
    return json::Value(std::move(object));
}

json::Value correction_draft_to_value(const input::Draft& draft) {
    json::Object object;
    object.insert("method", draft.method);
    object.insert("original_text", draft.original_text);
    object.insert("corrected_text", draft.corrected_text);
    object.insert("artifacts", records_value(draft.artifacts, ocr_artifact_to_value));
    object.insert("ocr", json::Value(json::Array(draft.ocr)));
    object.insert("same_case_confirmed", draft.same_case_confirmed);
    object.insert("reviewed", draft.reviewed);
    return json::Value(std::move(object));
}

std::string take_chars(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    std::size_t taken = 0;
    for (const auto& scalar : text::Utf8Scalars(text)) {
        if (taken == limit) break;
        end = scalar.offset + scalar.length;
        ++taken;
    }
    return std::string(text.substr(0, end));
}

}  // namespace vkr
