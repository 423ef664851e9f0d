/*
 * Decides which test definition a session runs next and records the decision in it.
 * `issue_next_test` checks the session's readiness, passes each definition through the gate table,
 * audits each refusal and ranks what is left. The winner becomes `pending` and raises its issue
 * counter, which the limit gate reads on later calls. With no winner, the gates are asked again to
 * choose between two states. The caller must clear `pending` before another issue can succeed.
 */
#include "diagnostic/test_issue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "diagnostic/journal_store.h"
#include "diagnostic/session_start.h"

namespace vkr::diagnostic {
namespace {

bool is_invasive(Kind kind) { return kind == Kind::Jumper || kind == Kind::IcReplacement; }

bool has_reviewed_mapping(const Device& device) {
    return device.boardview_available && optional_text_present(device.net_mapping_version) &&
           optional_text_present(device.mapping_review_ref);
}

// An id never issued has no entry and counts as 0; `find` keeps the lookup from adding one.
std::uint32_t counter_of(const std::map<std::string, std::uint32_t>& counters, const std::string& id) {
    const auto found = counters.find(id);
    return found == counters.end() ? 0 : found->second;
}

bool has_valid_result(const Session& session, const std::string& definition_id) {
    return std::ranges::any_of(session.test_history, [&](const Record& record) {
        return !record.quarantined && record.tev == Tev::Valid && record.evidence.test_definition_id == definition_id;
    });
}

// `pending` blocks by its presence alone. Its expiry is not looked at, so an expired test must be
// cleared first.
bool ready_for_issue(const Session& session) {
    return !session.stop_requested && !session.migration_record && session.state != State::ManualReviewRequired &&
           session.state != State::CauseNotIdentified && !session.pending;
}

// Highest priority first; equal priorities by id in byte order.
bool ranks_before(const Definition* a, const Definition* b) {
    if (a->priority != b->priority) return a->priority > b->priority;
    return a->id < b->id;
}

}  // namespace

// Captureless lambdas convert to the plain function pointers of the table, so a gate sees only its
// two arguments. The size 9 is repeated in the header's declaration, and too few entries here
// would leave a null pointer to be called.
constexpr std::array<SafetyGate, 9> kSafetyGates = {{
    {"RAW_LOG_AND_EXACT_MODEL_REQUIRED", [](const Session& s, const Definition&) { return !s.raw_eligible; }},
    {"MODEL_MISMATCH", [](const Session& s, const Definition& d) { return d.model != s.device.model; }},
    {"REVISION_MISMATCH",
     [](const Session& s, const Definition& d) { return d.board_revision != s.device.board_revision; }},
    {"INVASIVE_OPERATION_DISABLED", [](const Session&, const Definition& d) { return is_invasive(d.kind); }},
    {"REVIEWED_MAPPING_REQUIRED",
     [](const Session& s, const Definition& d) { return is_measuring_kind(d.kind) && !has_reviewed_mapping(s.device); }},
    {"DECLINED", [](const Session& s, const Definition& d) { return s.declined_tests.contains(d.id); }},
    {"BLOCKED", [](const Session& s, const Definition& d) { return s.blocked_tests.contains(d.id); }},
    {"ISSUE_LIMIT",
     [](const Session& s, const Definition& d) { return counter_of(s.issue_counters, d.id) >= s.max_retries; }},
    {"ALREADY_COMPLETED", [](const Session& s, const Definition& d) { return has_valid_result(s, d.id); }},
}};

bool optional_text_present(const std::optional<std::string>& text) { return text && is_usable_text(*text); }

std::optional<std::string_view> safety_gate_reason(const Session& session, const Definition& definition) {
    for (const SafetyGate& gate : kSafetyGates) {
        if (gate.refuses(session, definition)) return gate.reason;
    }
    return std::nullopt;
}

// Counts only a definition's first refusal. In a raw-eligible session a jumper for another model
// answers `MODEL_MISMATCH` and counts; a jumper for the right model and revision answers
// `INVASIVE_OPERATION_DISABLED` and does not. An eligible definition has no reason, which equals
// none of the three.
bool any_mapping_gate_block(const Session& session) {
    return std::ranges::any_of(session.definitions, [&](const Definition& definition) {
        const auto reason = safety_gate_reason(session, definition);
        return reason == "REVIEWED_MAPPING_REQUIRED" || reason == "REVISION_MISMATCH" || reason == "MODEL_MISMATCH";
    });
}

Status issue_next_test(Session& session, std::string execution_id) {
    // Must come before the loop, which already writes audit entries.
    if (!ready_for_issue(session)) return fail_with(kSessionNotReady);

    std::vector<const Definition*> eligible;
    for (const Definition& definition : session.definitions) {
        if (const auto reason = safety_gate_reason(session, definition)) {
            push_audit(session, "SAFETY_GATE_BLOCKED", json::Object{{"reason", *reason}, {"test", definition.id}});
        } else {
            // Points into `session.definitions`, so that vector must not change until the chosen
            // definition has been copied into `pending`.
            eligible.push_back(&definition);
        }
    }
    // Stable, so definitions equal in both priority and id keep their session order.
    std::ranges::stable_sort(eligible, ranks_before);

    if (eligible.empty()) {
        // Raw eligibility is tested on its own because its gate comes first and hides any mapping
        // reason. An empty definition list gets here too and, if the session is raw eligible, ends
        // in manual review.
        session.state = !session.raw_eligible || any_mapping_gate_block(session) ? State::InsufficientEvidence
                                                                                 : State::ManualReviewRequired;
        push_audit(session, "NO_SAFE_ELIGIBLE_TEST", json::Value::empty_object());
        return ok();
    }

    const Definition& chosen = *eligible.front();
    ++session.issue_counters[chosen.id];
    const std::int64_t issued_at = now_unix_seconds();
    // The version and hypothesis ids are copied, so the issue keeps the terms it was made under.
    session.pending = Execution{.id = std::move(execution_id),
                                .definition_id = chosen.id,
                                .definition_version = chosen.version,
                                .permitted_hypothesis_ids = chosen.permitted_hypothesis_ids,
                                .issued_at = issued_at,
                                .expires_at = now_unix_seconds() + kExecutionLifetimeSeconds};
    session.state = State::AwaitingUserResult;
    push_audit(session, "TEST_ISSUED", execution_to_json_value(*session.pending));
    return ok();
}

}  // namespace vkr::diagnostic
