/*
 * Gives evidence and history entries plain functions for reading and writing JSON, as text or as a
 * value, each passing straight to a `json::` template. Key names and the treatment of unknown keys
 * belong to the `json_record` tables, so a new field needs no change here.
 */
#include "diagnostic/evidence_records.h"

namespace vkr::diagnostic {

Result<Evidence> read_evidence_json(json::TextReader& reader) { return json::read_json_at<Evidence>(reader); }
Result<Record> read_record_json(json::TextReader& reader) { return json::read_json_at<Record>(reader); }
Result<Evidence> evidence_from_json_value(const json::Value& value) { return json::from_json_value<Evidence>(value); }
Result<Record> record_from_json_value(const json::Value& value) { return json::from_json_value<Record>(value); }

void write_evidence_json(std::string& out, const Evidence& evidence) { json::write_json(out, evidence); }
void write_record_json(std::string& out, const Record& record) { json::write_json(out, record); }
json::Value evidence_to_json_value(const Evidence& evidence) { return json::to_json_value(evidence); }
json::Value record_to_json_value(const Record& record) { return json::to_json_value(record); }

}  // namespace vkr::diagnostic
