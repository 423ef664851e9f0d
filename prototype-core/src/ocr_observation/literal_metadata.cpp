#include "ocr_observation/literal_metadata.h"

#include <set>
#include <string>
#include <utility>

#include "ocr_observation/metadata_fields.h"
#include "text/regex.h"

namespace vkr::ocr {
namespace {

json::Value single_value_or_null(const std::set<std::string>& values) {
    if (values.size() != 1) return json::Value();
    return json::Value(*values.begin());
}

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

}  // namespace vkr::ocr
