/*
 * Binds the generic JSON templates to Audit and Migration, one forwarding call per function. The
 * json_record descriptions in the header decide the keys, their order and the treatment of unknown
 * ones.
 */
#include "diagnostic/audit_records.h"

namespace vkr::diagnostic {

Result<Audit> read_audit_json(json::TextReader& reader) { return json::read_json_at<Audit>(reader); }
Result<Migration> read_migration_json(json::TextReader& reader) { return json::read_json_at<Migration>(reader); }
Result<std::optional<Migration>> read_optional_migration_json(json::TextReader& reader) {
    return json::read_json_at<std::optional<Migration>>(reader);
}
Result<Audit> audit_from_json_value(const json::Value& value) { return json::from_json_value<Audit>(value); }
Result<Migration> migration_from_json_value(const json::Value& value) {
    return json::from_json_value<Migration>(value);
}

// Nothing here clears out, so a caller that reuses a string clears it first.
void write_audit_json(std::string& out, const Audit& audit) { json::write_json(out, audit); }
void write_migration_json(std::string& out, const Migration& migration) { json::write_json(out, migration); }
// The value form loses the declared order: its text starts with "at", not "sequence".
json::Value audit_to_json_value(const Audit& audit) { return json::to_json_value(audit); }
json::Value migration_to_json_value(const Migration& migration) { return json::to_json_value(migration); }

}  // namespace vkr::diagnostic
