/*
 * Binds the generic JSON reading templates to the pack's record types, so callers use plain
 * functions. The functions that take a reader start at its current position and suit records
 * inside a larger text, while those that take a text expect it to hold one record and nothing
 * more.
 */
#include "recognition_db/pack_records.h"

namespace vkr::recognition_db {

Result<Manifest> read_manifest_json(json::TextReader& reader) { return json::read_json_at<Manifest>(reader); }
Result<Sources> read_sources_json(json::TextReader& reader) { return json::read_json_at<Sources>(reader); }
Result<Source> read_recognition_source_json(json::TextReader& reader) { return json::read_json_at<Source>(reader); }
Result<Signatures> read_signatures_json(json::TextReader& reader) { return json::read_json_at<Signatures>(reader); }
Result<Signature> read_signature_json_struct(json::TextReader& reader) { return json::read_json_at<Signature>(reader); }

Result<Manifest> manifest_from_text(std::string_view text) { return json::from_json_text<Manifest>(text); }
Result<Sources> sources_from_text(std::string_view text) { return json::from_json_text<Sources>(text); }
Result<Signatures> signatures_from_text(std::string_view text) { return json::from_json_text<Signatures>(text); }

}  // namespace vkr::recognition_db
