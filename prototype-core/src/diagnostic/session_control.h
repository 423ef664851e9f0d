#pragma once
// The technician's steering of a session (decline the pending test, suspend, resume,
// re-enable a declined test) and the engine's guard against sessions created under other
// rules: such a session is never run, only given a migration record and sent to review.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "diagnostic/session.h"

namespace vkr::diagnostic {

inline constexpr std::string_view kNoPendingExecution = "NO_PENDING_EXECUTION";
inline constexpr std::string_view kTestNotDeclined = "TEST_NOT_DECLINED";
inline constexpr std::string_view kMigrationReason =
    "Explicit reviewed migration required; old evidence not reinterpreted";

// Audit events that send every later resume back to manual review. Re-enable is refused by
// the same marks except the first, which only says that no safe test was left.
inline constexpr std::array<std::string_view, 4> kReviewMarkEvents = {
    "NO_SAFE_ELIGIBLE_TEST", "SOURCE_CONFLICT", "RECURRENCE_REPORTED", "EXCLUDED_HYPOTHESIS_REQUIRES_REVIEW"};
inline constexpr std::array<std::string_view, 3> kReenableBlockingEvents = {
    "EXCLUDED_HYPOTHESIS_REQUIRES_REVIEW", "RECURRENCE_REPORTED", "SOURCE_CONFLICT"};

bool history_needs_review(std::span<const Audit> audit);

Status decline_pending_test(Session& session);
void suspend_session(Session& session);
// Versions that differ from (engine, rules, state machine): record the migration and stop
// there. Versions that match: resume.
void check_rule_versions_or_resume(Session& session, std::string_view engine, std::string_view rules,
                                   std::string_view state_machine);
Status reenable_declined_test(Session& session, const std::string& definition_id);

}  // namespace vkr::diagnostic
