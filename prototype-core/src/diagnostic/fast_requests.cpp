/*
 * Reads the two fast-flow requests from JSON values and checks what their texts hold. Reading is
 * left to the record tables; the checks take a request that is already built and return a fixed
 * code at the first rule it breaks, without changing it.
 */
#include "diagnostic/fast_requests.h"

#include <algorithm>

#include "text/sha256.h"
#include "text/unicode.h"

namespace vkr::diagnostic {
namespace {

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::ranges::find(words, text) != words.end();
}

// An absent text is never too long, and the limit itself is allowed: with 128, a text of 128 bytes
// passes and one of 129 does not.
bool longer_than(const std::optional<std::string>& text, std::size_t bytes) {
    return text.has_value() && text->size() > bytes;
}

}  // namespace

Result<Intake> intake_from_json_value(const json::Value& value) { return json::from_json_value<Intake>(value); }
Result<Submission> submission_from_json_value(const json::Value& value) {
    return json::from_json_value<Submission>(value);
}

Status check_fast_intake(const Intake& intake) {
    if (intake.input_bundle_ref && !text::is_sha256_hex(*intake.input_bundle_ref)) {
        return fail("INVALID_INPUT_REFERENCE");
    }
    if (intake.raw_text.size() > kMaxFastRawTextBytes || longer_than(intake.model_override, kMaxFastConfirmationBytes) ||
        longer_than(intake.revision, kMaxFastConfirmationBytes) || !is_one_of(intake.symptom, kFastSymptoms)) {
        return fail("INVALID_FAST_INPUT");
    }
    return ok();
}

Status check_fast_submission(const Submission& submission) {
    // Trimming serves only the blank test; the size is taken from the untrimmed text, so
    // surrounding spaces count towards the limit.
    const bool observation_ok = !text::trim_white_space(submission.observation).empty() &&
                                submission.observation.size() <= kMaxFastObservationBytes;
    const bool envelope_ok = submission.envelope.is_object() || submission.envelope.is_null();
    if (!observation_ok || !is_one_of(submission.method, kFastMethods) || !is_one_of(submission.result, kFastResults) ||
        !envelope_ok) {
        return fail("INVALID_FAST_RESULT");
    }
    return ok();
}

}  // namespace vkr::diagnostic
