/*
 * Pairs each enumeration with its JSON spellings in a constexpr table. A json_enum overload beside
 * each enumeration supplies the spellings, and the macro lines at the end give each enumeration
 * its own set of named functions. The evidence grading makes its decisions in these types and
 * writes them into audit entries through those functions.
 */
#pragma once
// The enumerations that the guided diagnosis records carry in JSON, with their names as
// written. Variants are numbered from 0 in declared order; that order is also the order in
// which an "unknown variant" failure lists the names. Each member accepts only the names
// of its own enumeration, even where two enumerations share a name (PARTIAL, POSITIVE,
// NONE).
#include <type_traits>

#include "json/enum_functions.h"
#include "json/record.h"

namespace vkr::diagnostic {

enum class State {
    HypothesisSetActive,
    AwaitingUserResult,
    RetryRequired,
    TestAborted,
    EvidenceQuarantined,
    SessionSuspended,
    MaxRetryReached,
    ManualReviewRequired,
    InsufficientEvidence,
    MultipleFaultsCandidate,
    CauseNotIdentified,
};
// The empty type_identity tag selects the overload without needing a State value. Its template
// argument makes vkr::diagnostic an associated namespace, so an unqualified call from elsewhere
// can find this function by argument-dependent lookup; keep it in the enumeration's own namespace.
constexpr auto json_enum(std::type_identity<State>) {
    // Strings and variants meet by position alone: RetryRequired is 2 and takes the third string.
    // Add or move a variant in both lists at once.
    return json::enumeration<State>(
        "State", "HYPOTHESIS_SET_ACTIVE", "AWAITING_USER_RESULT", "RETRY_REQUIRED", "TEST_ABORTED",
        "EVIDENCE_QUARANTINED", "SESSION_SUSPENDED", "MAX_RETRY_REACHED", "MANUAL_REVIEW_REQUIRED",
        "INSUFFICIENT_EVIDENCE", "MULTIPLE_FAULTS_CANDIDATE", "CAUSE_NOT_IDENTIFIED");
}

// update_hypotheses does not move a hypothesis out of RuledOutWithEvidence but asks for manual
// review instead; a source conflict can still turn it to Unresolved.
enum class HypothesisStatus { Active, Supported, Weakened, Unresolved, RuledOutWithEvidence };
constexpr auto json_enum(std::type_identity<HypothesisStatus>) {
    return json::enumeration<HypothesisStatus>("HypothesisStatus", "ACTIVE", "SUPPORTED", "WEAKENED",
                                               "UNRESOLVED", "RULED_OUT_WITH_EVIDENCE");
}

// Graded before Dcv: anything but Valid forces Dcv to Insufficient.
enum class Tev { Valid, Partial, Invalid };
constexpr auto json_enum(std::type_identity<Tev>) {
    return json::enumeration<Tev>("Tev", "VALID", "PARTIAL", "INVALID");
}

enum class Dcv { Confirmed, Partial, Insufficient, Contradicted };
constexpr auto json_enum(std::type_identity<Dcv>) {
    return json::enumeration<Dcv>("Dcv", "CONFIRMED", "PARTIAL", "INSUFFICIENT", "CONTRADICTED");
}

enum class SourceType { RawDorerLog, ThirdPartyAnalyzerOutput, AuthorReportedDiagnosis, UserInterpretation };
constexpr auto json_enum(std::type_identity<SourceType>) {
    return json::enumeration<SourceType>("SourceType", "RAW_DORER_LOG", "THIRD_PARTY_ANALYZER_OUTPUT",
                                         "AUTHOR_REPORTED_DIAGNOSIS", "USER_INTERPRETATION");
}

// The tests pin Diode at 2 and IcReplacement at 5, so a new kind placed ahead of either breaks
// them.
enum class Kind { Observation, FlexControl, Diode, Continuity, Jumper, IcReplacement };
constexpr auto json_enum(std::type_identity<Kind>) {
    return json::enumeration<Kind>("Kind", "OBSERVATION", "FLEX_CONTROL", "DIODE", "CONTINUITY",
                                   "JUMPER", "IC_REPLACEMENT");
}

// OL (open line) is variant 0, ahead of NORMAL.
enum class Outcome { Ol, Normal, FaultPersists, Positive, Negative, Conflict, Abort };
constexpr auto json_enum(std::type_identity<Outcome>) {
    return json::enumeration<Outcome>("Outcome", "OL", "NORMAL", "FAULT_PERSISTS", "POSITIVE",
                                      "NEGATIVE", "CONFLICT", "ABORT");
}

enum class Direction { Positive, Negative, Neutral, Ambiguous };
constexpr auto json_enum(std::type_identity<Direction>) {
    return json::enumeration<Direction>("Direction", "POSITIVE", "NEGATIVE", "NEUTRAL", "AMBIGUOUS");
}

enum class Relevance { Direct, Indirect, None };
constexpr auto json_enum(std::type_identity<Relevance>) {
    return json::enumeration<Relevance>("Relevance", "DIRECT", "INDIRECT", "NONE");
}

enum class Discrimination { High, Medium, Low, None };
constexpr auto json_enum(std::type_identity<Discrimination>) {
    return json::enumeration<Discrimination>("Discrimination", "HIGH", "MEDIUM", "LOW", "NONE");
}

// The first argument is the stem of the function names, as in match_tev_name, tev_to_json_value
// and write_state_json.
VKR_JSON_ENUM_FUNCTIONS(state, State)
VKR_JSON_ENUM_FUNCTIONS(hypothesis_status, HypothesisStatus)
VKR_JSON_ENUM_FUNCTIONS(tev, Tev)
VKR_JSON_ENUM_FUNCTIONS(dcv, Dcv)
VKR_JSON_ENUM_FUNCTIONS(source_type, SourceType)
VKR_JSON_ENUM_FUNCTIONS(kind, Kind)
VKR_JSON_ENUM_FUNCTIONS(outcome, Outcome)
VKR_JSON_ENUM_FUNCTIONS(direction, Direction)
VKR_JSON_ENUM_FUNCTIONS(relevance, Relevance)
VKR_JSON_ENUM_FUNCTIONS(discrimination, Discrimination)

}  // namespace vkr::diagnostic
