#pragma once
// What an event must look like before the journal takes it. The checks run in a fixed
// order and the first that fails decides the one code answered, so an event with several
// faults always gets the same answer.
#include <optional>
#include <string_view>

#include "base/error.h"
#include "repair_feedback/records.h"

namespace vkr::repair_feedback {

// The codes, each answered alone.
inline constexpr std::string_view kFeedbackId = "FEEDBACK_ID";
inline constexpr std::string_view kFeedbackContext = "FEEDBACK_CONTEXT";
inline constexpr std::string_view kFeedbackEnum = "FEEDBACK_ENUM";
inline constexpr std::string_view kFeedbackOutcomeConflict = "FEEDBACK_OUTCOME_CONFLICT";
inline constexpr std::string_view kFeedbackCandidate = "FEEDBACK_CANDIDATE";
inline constexpr std::string_view kFeedbackTime = "FEEDBACK_TIME";

// Nothing when the event passes, else the code of the first check it fails. Reads nothing
// but the event.
Status validate_feedback_event(const Event& event);

// 1 to 120 bytes, each an ASCII letter or digit, a blank or one of + , - . / : _
bool feedback_token_ok(std::string_view text);

// A code point below U+0020 or from U+007F to U+009F. `text` is UTF-8.
bool has_control_char(std::string_view text);

// The whole text is "iPhone", one or two decimal digits, a comma, one or two decimal
// digits; any Unicode decimal digit counts as a digit.
bool is_model_identifier(std::string_view text);

}  // namespace vkr::repair_feedback
