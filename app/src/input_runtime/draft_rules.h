#pragma once
// The rules a draft keeps before it is stored, checked in a fixed order so that a draft
// breaking several is always refused with the same code: method and sizes, a text to
// analyse, the OCR review, the same-case confirmation, each artifact (size, Base64, image
// signature, duplicates), and one device named across the OCR texts.
#include <vector>

#include "base/error.h"
#include "input_runtime/records.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::input {

// The summary of each artifact ({"bytes", "mime", "name", "sha256"}, in the draft's order),
// or the code of the first rule broken: "INPUT_LIMIT", "NO_DORER", "OCR_REVIEW_REQUIRED",
// "INPUT_SOURCE_MISMATCH", "SAME_CASE_CONFIRMATION_REQUIRED", "INPUT_ENCODING",
// "IMAGE_INVALID", "DUPLICATE_INPUT", "MULTIPLE_DEVICE_CONFLICT" (or a fault of the
// classification of an OCR text, see classification.h).
Result<std::vector<json::Value>> check_draft_rules(const Draft& draft, const recognition_db::PackSource& packs);

}  // namespace vkr::input
