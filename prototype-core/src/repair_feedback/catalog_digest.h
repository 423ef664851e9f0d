#pragma once
// The source digest of a feedback catalog record: SHA-256 of the record's compact canonical
// JSON text (keys in byte order) with any `source_sha256` member left out, as 64 lower-case
// hexadecimal characters. The build writes it into every record of the catalog that the
// program and the page both read, so that a candidate the page offers names exactly the
// record the journal checks it against; a record edited after the build no longer matches.
// Header only: the build's own sealing tool uses it before this library exists.
#include <string>

#include "json/value.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::repair_feedback {

inline std::string catalog_record_source_sha256(const json::Value& record) {
    json::Value unsealed = record;
    if (json::Object* members = unsealed.if_object()) members->erase("source_sha256");
    return text::sha256_hex(json::compact_json_text(unsealed));
}

}  // namespace vkr::repair_feedback
