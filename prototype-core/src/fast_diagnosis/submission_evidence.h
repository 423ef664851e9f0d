#pragma once
// A technician's answer to an issued test as the engine's "diagnostic_submit" request. The
// answer words and how they read (outcome, direction) are one table, shared by every flow
// that lets a technician answer a test by looking, so the same words grade the same way
// wherever they are given.
#include "base/error.h"
#include "diagnostic/fast_requests.h"
#include "json/value.h"

namespace vkr::fast {

// The engine's request {`session_id`, `expected_revision`, `evidence`}: the page's envelope
// with the answer's members set in it (`raw`, `outcome`, `direction`, the metadata flags).
// Incomplete metadata always reads neutral. The only refusal is "INVALID_FAST_RESULT" for a
// `result` outside the answer words or an envelope that is neither an object nor null; the
// caller checks the texts before.
Result<json::Value> observation_evidence_request(const diagnostic::Submission& submission);

}  // namespace vkr::fast
