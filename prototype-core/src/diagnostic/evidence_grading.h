#pragma once
// The technician's result for the pending test. Evidence that does not answer exactly that
// test is quarantined and the session goes to manual review; evidence that does is graded
// twice (may it be used at all: `Tev`; how much can it confirm: `Dcv`), kept in the test
// history, and then counts against the test's retry limit, sends a conflict to review, or
// moves the hypotheses it reports on. A hypothesis is ruled out only by a valid, direct,
// highly discriminating result backed by a verified independent control, and never the
// last one left.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "diagnostic/session.h"

namespace vkr::diagnostic {

inline constexpr std::size_t kMaxEvidenceRawBytes = 65'536;
inline constexpr std::string_view kEvidenceTooLarge = "EVIDENCE_TOO_LARGE";

// One matching check: true when the evidence passes it. Every check after the first reads
// the pending test; the first makes sure there is one.
using MatchHolds = bool (*)(const Session& session, const Evidence& evidence);
struct MatchingCheck {
    std::string_view reason;  // the quarantine reason when the check fails
    MatchHolds holds;
};
extern const std::array<MatchingCheck, 7> kMatchingChecks;

// What the grading tables read.
struct GradingFacts {
    const Evidence& evidence;
    const Definition& definition;  // the definition under test
    bool expired = false;          // now is later than the execution's `expires_at`
    Tev tev{};
    Dcv dcv{};
    bool control_verified = false;
    std::size_t not_ruled_out = 0;  // hypotheses not yet ruled out, the reported one included
};

template <typename Grade>
struct GradeRow {
    bool (*holds)(const GradingFacts& facts);
    Grade grade;
};
extern const std::array<GradeRow<Tev>, 7> kTevRows;
extern const std::array<GradeRow<Dcv>, 5> kDcvRows;

// One row of the hypothesis target table; `target` none means "no change".
struct TargetRow {
    Tev tev;
    Relevance relevance;
    Direction direction;
    bool (*holds)(const GradingFacts& facts);
    std::optional<HypothesisStatus> target;
};
extern const std::array<TargetRow, 7> kTargetRows;

Tev grade_tev(const GradingFacts& facts);
Dcv grade_dcv(const GradingFacts& facts);
// The status a reported hypothesis moves to, none when the evidence leaves it.
std::optional<HypothesisStatus> hypothesis_target(const GradingFacts& facts);

// Returns nothing on success (quarantine included), or "EVIDENCE_TOO_LARGE",
// "SESSION_NOT_READY", or "SESSION_INTEGRITY_FAILED" for a stored session that breaks the
// engine's own invariants (the pending test's definition missing, a reported hypothesis
// that names none); every refusal leaves the session unchanged.
Status submit_evidence(Session& session, Evidence evidence);

// No change, no entry and no audit when the hypothesis already has the status (or is not
// in the session).
void change_hypothesis_status(Session& session, std::string_view hypothesis_id, HypothesisStatus status,
                              std::string_view execution_id);
// "CAUSE_NOT_IDENTIFIED" with its audit entry when every hypothesis is ruled out.
void mark_all_ruled_out(Session& session);
bool independent_control_verified(const Session& session, const Definition& definition, const Evidence& evidence,
                                  std::string_view control_ref);

}  // namespace vkr::diagnostic
