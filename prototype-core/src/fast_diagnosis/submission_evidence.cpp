/*
 * Turns a technician's answer into the request the engine takes for a test result. The result word
 * is looked up in a fixed table that gives its outcome and a direction for each method, and the
 * confirmations in the submission decide whether that direction may count. The outcome, direction
 * and raw answer are then set on a copy of the submitted envelope, which is wrapped with the
 * session id and expected revision.
 */
#include "fast_diagnosis/submission_evidence.h"

#include <string_view>
#include <utility>

#include "diagnostic/diagnostic_enums.h"
#include "text/unicode.h"

namespace vkr::fast {
namespace {

using diagnostic::Direction;
using diagnostic::Outcome;

// The technician's result word, with its outcome and its direction when the metadata is
// complete (incomplete metadata always reads neutral).
struct ResultRow {
    std::string_view result;
    Outcome outcome;
    Direction observed;          // method "OBSERVATION"
    Direction prior_known_good;  // method "PRIOR_KNOWN_GOOD"
};
// The method matters for one word only: FAULT_PERSISTS is neutral when merely observed, but
// negative after a swap with a known good part.
constexpr ResultRow kResults[] = {
    {"OL", Outcome::Ol, Direction::Neutral, Direction::Neutral},
    {"PRESENT", Outcome::Positive, Direction::Positive, Direction::Positive},
    {"UNKNOWN", Outcome::Normal, Direction::Neutral, Direction::Neutral},
    {"ABSENT", Outcome::Negative, Direction::Negative, Direction::Negative},
    {"CONFLICT", Outcome::Conflict, Direction::Ambiguous, Direction::Ambiguous},
    {"FAULT_PERSISTS", Outcome::FaultPersists, Direction::Neutral, Direction::Negative},
};

}  // namespace

Result<json::Value> observation_evidence_request(const diagnostic::Submission& s) {
    // Anything but an object or null could not take the members set below.
    if (!s.envelope.is_null() && !s.envelope.is_object()) return fail("INVALID_FAST_RESULT");
    // Any other method text is read through the `observed` column.
    const bool prior_known_good = s.method == "PRIOR_KNOWN_GOOD";
    // An observation needs only its conditions confirmed. A known good part must also be
    // compatible, verified and have a condition reference that is more than white space.
    const bool complete =
        s.conditions_confirmed && (!prior_known_good || (s.compatible && s.known_good_verified &&
                                                         !text::trim_white_space(s.condition_ref).empty()));
    const ResultRow* row = nullptr;
    for (const ResultRow& candidate : kResults) {
        // The match is exact, including case. The words in the table are unique, so running on
        // after a match changes nothing.
        if (candidate.result == s.result) row = &candidate;
    }
    if (!row) return fail("INVALID_FAST_RESULT");
    // Incomplete metadata neutralises the direction but not the outcome: PRESENT with unconfirmed
    // conditions is sent as Outcome::Positive with Direction::Neutral.
    const Direction direction =
        !complete ? Direction::Neutral : (prior_known_good ? row->prior_known_good : row->observed);

    json::Value evidence = s.envelope.is_null() ? json::Value::empty_object() : json::json_value_to_value(s.envelope);
    // Refers into `evidence`, so all members must be set before `evidence` is moved into the
    // request below.
    json::Object& members = evidence.as_object();
    members.insert("raw", json::Object{
                              {"observation", s.observation},
                              {"result", s.result},
                              {"method", s.method},
                              {"compatible", s.compatible},
                              {"known_good_verified", s.known_good_verified},
                              {"condition_ref", s.condition_ref},
                              {"evidence_level", "SOURCE_CLAIM"},
                              {"prior_to_tool_supported", true},
                          });
    members.insert("outcome", diagnostic::outcome_to_json_value(row->outcome));
    members.insert("direction", diagnostic::direction_to_json_value(direction));
    members.insert("metadata_complete", complete);
    members.insert("polarity_correct", true);
    members.insert("contact_valid", true);
    members.insert("powered_off", true);
    members.insert("independent_control_ref", nullptr);
    return json::Value(json::Object{
        {"session_id", s.session_id},
        {"expected_revision", s.expected_revision},
        {"evidence", std::move(evidence)},
    });
}

}  // namespace vkr::fast
