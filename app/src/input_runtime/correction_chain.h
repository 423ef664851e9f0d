#pragma once
// A session's corrections: a recorded test result found wrong is never edited; a correction
// request is appended to the session's hash-chained list in the input store instead, and
// from then on the session is under manual review for good. Each record's digest covers the
// digest before it and its own body, so an edited, removed or reordered record is found
// when the chain is read back (a rewrite that recomputes every digest is not: the chain
// has no key).
//
// Codes: "INPUT_STORAGE_ERROR", "INPUT_AUDIT_HASH_MISMATCH", and the bundle codes of the
// input store for the session's linked bundle.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::input {

// SHA-256 of `previous`, ":" and the canonical text of `body`.
std::string correction_digest(std::string_view previous, const json::Value& body);

// Appends `body` after the session's latest record as found (the chain is not verified
// here) and answers the new record {body, previous_sha256, sha256}. All or nothing.
Result<json::Value> append_input_correction(const std::filesystem::path& store, std::string_view session_id,
                                            json::Value body);

// The session's input provenance: {bundle: the linked bundle or null, corrections: the
// records in order, manual_review_required: whether there is one}, the whole chain
// verified and the linked bundle read with its digest checks.
Result<json::Value> read_correction_chain(const std::filesystem::path& store, std::string_view session_id);

}  // namespace vkr::input
