/*
 * Builds a record of literal header fields from a text, and can later strip from such a record
 * what ties it to one report. Reading gathers the distinct values and their spans in one pass over
 * the patterns, then reduces each set to a single value or null. Stripping works on the finished
 * JSON and uses one list of field names for both the values and the spans, so the two cannot drift
 * apart.
 */
#include "ocr_observation/literal_metadata.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include "ocr_observation/metadata_fields.h"
#include "text/regex.h"

namespace vkr::ocr {
namespace {

// No value and several values both give null; the spans show which it was.
json::Value single_value_or_null(const std::set<std::string>& values) {
    if (values.size() != 1) return json::Value();
    return json::Value(*values.begin());
}

// Wider than the fields written below, which include no model, iOS version or build, so the same
// list also fits objects that carry those.
constexpr std::array<std::string_view, 6> kReportIdentityFields = {"model_identifier", "ios_version", "ios_build",
                                                                  "kernel_version",   "incident_id", "timestamp"};

}  // namespace

Result<json::Value> literal_metadata_observations(std::string_view text) {
    const text::Subject subject = VKR_TRY(text::Subject::from(text));
    FieldEvidence spans;
    const MetadataFieldSets sets = VKR_TRY(observe_metadata_fields(subject, spans));

    json::Object fields;
    fields.insert("bug_type", single_value_or_null(sets.bug_type));
    fields.insert("incident_id", single_value_or_null(sets.incident_id));
    fields.insert("kernel_version", single_value_or_null(sets.kernel_version));
    fields.insert("status", std::string(kLiteralMetadataStatus));
    fields.insert("timestamp", single_value_or_null(sets.timestamp));

    json::Object record;
    std::move(spans).insert_into(record, "evidence_spans");
    record.insert("fields", json::Value(std::move(fields)));
    record.insert("relative_to", "INPUT_TEXT");
    return json::Value(std::move(record));
}

bool identifies_a_report(std::string_view field) {
    return std::ranges::find(kReportIdentityFields, field) != kReportIdentityFields.end();
}

void forget_identity_fields(json::Object& fields) {
    for (std::string_view field : kReportIdentityFields) {
        // The check keeps insert from adding null members for fields the object never had.
        if (fields.contains(field)) fields.insert(field, json::Value());
    }
}

void forget_report_identity(json::Value& literal_metadata) {
    json::Object* record = literal_metadata.if_object();
    if (record == nullptr) return;
    if (json::Value* fields = record->find("fields"); fields != nullptr && fields->is_object()) {
        forget_identity_fields(fields->as_object());
    }
    if (json::Value* spans = record->find("evidence_spans"); spans != nullptr && spans->is_array()) {
        json::Array& list = spans->as_array();
        // Spans without a string field name are kept, as are bug type spans.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [](const json::Value& span) {
                                      const json::Value* field = span.get("field");
                                      return field != nullptr && field->is_string() &&
                                             identifies_a_report(field->as_string());
                                  }),
                   list.end());
    }
}

}  // namespace vkr::ocr
