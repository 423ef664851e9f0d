/*
 * Converts the input records between JSON values and structs by handing both directions to the
 * shared record code, which works from the field tables declared beside the structs, so a new
 * field needs no change here.
 */
#include "input_runtime/records.h"

#include "shell/record_read.h"

namespace vkr {

// ---- readers -------------------------------------------------------------------------------

Result<input::Artifact> deserialize_ocr_artifact_value(json::Value value) {
    return shell::read_record<input::Artifact>(value);
}

Result<input::Draft> deserialize_correction_draft_value(json::Value value) {
    return shell::read_record<input::Draft>(value);
}

// ---- writers -------------------------------------------------------------------------------

json::Value ocr_artifact_to_value(const input::Artifact& artifact) { return json::to_json_value(artifact); }

json::Value correction_draft_to_value(const input::Draft& draft) { return json::to_json_value(draft); }

}  // namespace vkr
