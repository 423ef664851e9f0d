/*
 * Decides whether the contents of an event are acceptable once the JSON readers have settled its
 * shape. The entry point checks ids, session context, value sets, the operation and outcome pair,
 * the candidate and the time, in that order, and returns the code of the first check that fails.
 * The helpers above it hold the rules for single texts and lists. Nothing is changed or
 * normalised, and text lengths are counted in bytes, not characters.
 */
#include "repair_feedback/validation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/regex.h"
#include "text/time.h"
#include "text/uuid.h"

namespace vkr::repair_feedback {
namespace {

// The value sets, in the order the repair-feedback form offers them.
constexpr std::array<std::string_view, 10> kComponents = {
    "UNKNOWN", "CHARGING_FLEX", "WIRELESS_CHARGING", "FRONT_SENSOR", "POWER_FLASH_FLEX",
    "BATTERY", "DISPLAY",       "CONNECTOR",         "MAINBOARD",    "OTHER",
};
constexpr std::array<std::string_view, 6> kOperations = {
    "NOT_TESTED", "INSPECTED", "RESEATED", "KNOWN_GOOD_TEST", "REPLACED", "OTHER",
};
constexpr std::array<std::string_view, 5> kOutcomes = {
    "NOT_TESTED", "RESOLVED", "NOT_RESOLVED", "OTHER_COMPONENT", "UNCERTAIN",
};
// Belongs to both the operation and the outcome set, which is what lets the pair be compared
// below.
constexpr std::string_view kNotTested = "NOT_TESTED";

constexpr std::size_t kMaxTokenBytes = 120;
constexpr std::size_t kMaxListItems = 30;
constexpr std::uint64_t kMaxTargetIndex = 1000;
constexpr std::size_t kMaxTargetBytes = 2000;
constexpr std::size_t kDigestChars = 64;

// \d under Unicode rules takes any decimal digit (Arabic-Indic, full-width ...), and $
// matches only at the very end, so a trailing line feed fails.
const text::FixedRegex kModelIdentifier{R"(^iPhone\d{1,2},\d{1,2}$)"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& set, std::string_view value) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// An empty list passes; up to 30 items are allowed, each held to the token rule.
bool is_token_list(const std::vector<std::string>& items) {
    return items.size() <= kMaxListItems && std::all_of(items.begin(), items.end(), feedback_token_ok);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Takes hexadecimal digits in either case, unlike a pack's own digest, which is compared as exact
// text.
bool is_digest_text(std::string_view text) {
    return text.size() == kDigestChars && std::all_of(text.begin(), text.end(), is_hex_digit);
}

bool is_target_text(std::string_view text) {
    return !text.empty() && text.size() <= kMaxTargetBytes && !has_control_char(text);
}

// The candidate must point at a rule the session's context lists, so the same candidate can pass
// in one context and fail in another. An index of 1000 still passes, 1001 does not.
bool candidate_ok(const CandidateSelection& candidate, const Context& context) {
    return feedback_token_ok(candidate.record_id) &&
           std::find(context.rule_ids.begin(), context.rule_ids.end(), candidate.record_id) !=
               context.rule_ids.end() &&
           candidate.target_index <= kMaxTargetIndex && is_target_text(candidate.target) &&
           is_digest_text(candidate.source_sha256);
}

Status refuse(std::string_view code) { return fail(std::string(code)); }

}  // namespace

// Every byte must be on this ASCII list, so an accented letter fails, as does a tab or a line
// feed.
bool feedback_token_ok(std::string_view text) {
    if (text.empty() || text.size() > kMaxTokenBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        return letter || digit || c == ' ' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' ||
               c == ':' || c == '_';
    });
}

bool has_control_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes below 0x20 or equal to 0x7F never occur inside a multi-byte UTF-8 character, so
        // testing single bytes is enough here.
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            // C2 85 is refused, while C2 A0, the no-break space, lies above the range and passes.
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// A text that cannot be made a match subject, or a match that fails to run, counts as no model
// identifier.
bool is_model_identifier(std::string_view text) {
    auto subject = text::Subject::from(text);
    if (!subject) return false;
    auto matched = kModelIdentifier.is_match(*subject);
    return matched && *matched;
}

Status validate_feedback_event(const Event& event) {
    const Context& context = event.context;
    if (!text::is_uuid_text(event.event_id)) return refuse(kFeedbackId);
    if (!text::is_uuid_text(context.session_id)) return refuse(kFeedbackId);
    if (context.model && !is_model_identifier(*context.model)) return refuse(kFeedbackContext);
    // Looping over pointers avoids copying the strings into the list.
    for (const std::string* text : {&context.family, &context.pack_version, &context.recognition_version}) {
        if (!feedback_token_ok(*text)) return refuse(kFeedbackContext);
    }
    for (const auto* list : {&context.rule_ids, &context.suggested_components, &context.technical_tokens}) {
        if (!is_token_list(*list)) return refuse(kFeedbackContext);
    }
    if (!is_one_of(kComponents, event.component)) return refuse(kFeedbackEnum);
    if (!is_one_of(kOperations, event.operation)) return refuse(kFeedbackEnum);
    if (!is_one_of(kOutcomes, event.outcome)) return refuse(kFeedbackEnum);
    // Both or neither must be NOT_TESTED: REPLACED with NOT_TESTED is refused, and so is
    // NOT_TESTED with RESOLVED.
    if ((event.operation == kNotTested) != (event.outcome == kNotTested)) return refuse(kFeedbackOutcomeConflict);
    if (event.selected_candidate && !candidate_ok(*event.selected_candidate, context)) {
        return refuse(kFeedbackCandidate);
    }
    // Only whether the time parses matters; the parsed value is dropped and the text stays as
    // reported.
    if (!text::parse_rfc3339(event.reported_at)) return refuse(kFeedbackTime);
    return ok();
}

}  // namespace vkr::repair_feedback
