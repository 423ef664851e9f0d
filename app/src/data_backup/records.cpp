/*
 * Converts backup entries and manifests to and from JSON values by handing them to the generic
 * record code, so a format change belongs in the field tables, not here.
 */
#include "data_backup/records.h"

#include "shell/record_read.h"

namespace vkr {

// ---- readers -------------------------------------------------------------------------------

Result<data_backup::Entry> deserialize_backup_entry_value(json::Value value) {
    return shell::read_record<data_backup::Entry>(value);
}

Result<data_backup::Manifest> deserialize_backup_manifest_value(json::Value value) {
    // Failure travels in the returned Result, so callers must check it before using the manifest.
    return shell::read_record<data_backup::Manifest>(value);
}

// ---- writers -------------------------------------------------------------------------------

json::Value backup_entry_to_value(const data_backup::Entry& entry) { return json::to_json_value(entry); }

json::Value backup_manifest_to_value(const data_backup::Manifest& manifest) {
    return json::to_json_value(manifest);
}

}  // namespace vkr
