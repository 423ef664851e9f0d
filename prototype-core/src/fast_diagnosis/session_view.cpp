/*
 * Turns a journal session into the JSON view of the fast flow. The stored intake is previewed
 * again against the current knowledge, and that preview object is then extended with the session's
 * state, gates, history, audit and notes. GateFacts gathers what the decisions rest on; an ordered
 * rule table gives each test definition its blocking reason or none, the unblocked ones compete by
 * priority for the next test, and the stage is derived from the outcome. An intake that cannot be
 * read or previewed fails the whole view, while unreadable notes only show an error in their own
 * field.
 */
#include "fast_diagnosis/session_view.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "diagnostic/audit_records.h"
#include "diagnostic/evidence_records.h"
#include "fast_diagnosis/board_assessment.h"
#include "fast_diagnosis/fast_entries.h"
#include "fast_diagnosis/fast_intake.h"
#include "fast_diagnosis/research_notes.h"
#include "json/value_ops.h"

namespace vkr::fast {
namespace {

using diagnostic::Definition;
using diagnostic::HypothesisStatus;
using diagnostic::Session;
using diagnostic::State;

// What the gates of one session are judged on.
struct GateFacts {
    // Held by reference, so the facts must not outlive the session.
    const Session& session;
    bool danger = false;
    bool stopped = false;
    bool snapshot_current = false;

    // True when every hypothesis is ruled out, and also when the session has none, since none_of
    // holds for an empty list.
    bool cause_not_identified() const {
        return std::ranges::none_of(session.hypotheses, [](const diagnostic::Hypothesis& h) {
            return h.status != HypothesisStatus::RuledOutWithEvidence;
        });
    }
    // Quarantined records and results other than Valid do not count, so such a test can be offered
    // again until another rule blocks it.
    bool completed(const Definition& definition) const {
        return std::ranges::any_of(session.test_history, [&](const diagnostic::Record& record) {
            return record.evidence.test_definition_id == definition.id && !record.quarantined &&
                   record.tev == diagnostic::Tev::Valid;
        });
    }
    // A test without a counter counts as issued 0 times.
    std::uint32_t issue_count(const Definition& definition) const {
        const auto found = session.issue_counters.find(definition.id);
        return found == session.issue_counters.end() ? 0 : found->second;
    }
};

// Danger outranks the other causes, and a missing raw log outranks a stop request: with no danger,
// raw_eligible false and stop_requested true, the answer is RAW_LOG_REQUIRED. SESSION_STOPPED is
// left for manual review and requested stops.
std::optional<std::string_view> stopped_reason(const GateFacts& f) {
    if (!f.stopped) return std::nullopt;
    if (f.danger) return "SAFETY_STOP";
    return f.session.raw_eligible ? "SESSION_STOPPED" : "RAW_LOG_REQUIRED";
}

// A plain function pointer is enough because the lambdas capture nothing, and it lets the table be
// constexpr.
struct GateRule {
    std::optional<std::string_view> (*reason)(const GateFacts&, const Definition&);
};
// The first rule that gives a reason blocks the test; none: the test may be issued.
constexpr GateRule kGateRules[] = {
    {[](const GateFacts& f, const Definition&) -> std::optional<std::string_view> {
        // The first four rules look only at the session, so when one applies, all tests show the
        // same reason. The rules for a single test come after them.
        if (f.cause_not_identified()) return "CAUSE_NOT_IDENTIFIED";
        return std::nullopt;
    }},
    {[](const GateFacts& f, const Definition&) -> std::optional<std::string_view> {
        if (!f.snapshot_current) return "KNOWLEDGE_SNAPSHOT_CHANGED";
        return std::nullopt;
    }},
    {[](const GateFacts& f, const Definition&) -> std::optional<std::string_view> {
        if (!is_fast_supported_model(f.session.device.model)) return "UNSUPPORTED_DEVICE_FAMILY";
        return std::nullopt;
    }},
    {[](const GateFacts& f, const Definition&) { return stopped_reason(f); }},
    {[](const GateFacts& f, const Definition& d) -> std::optional<std::string_view> {
        if (f.session.declined_tests.contains(d.id)) return "DECLINED";
        return std::nullopt;
    }},
    {[](const GateFacts& f, const Definition& d) -> std::optional<std::string_view> {
        if (f.session.blocked_tests.contains(d.id)) return "RETRY_LIMIT";
        return std::nullopt;
    }},
    {[](const GateFacts& f, const Definition& d) -> std::optional<std::string_view> {
        // With max_retries 2, counts 0 and 1 pass and 2 blocks. This stands before the completion
        // rule, so a completed test at its limit shows RETRY_LIMIT, not ALREADY_COMPLETED.
        if (f.issue_count(d) >= f.session.max_retries) return "RETRY_LIMIT";
        return std::nullopt;
    }},
    {[](const GateFacts& f, const Definition& d) -> std::optional<std::string_view> {
        if (f.completed(d)) return "ALREADY_COMPLETED";
        return std::nullopt;
    }},
};

std::optional<std::string_view> blocked_reason(const GateFacts& facts, const Definition& definition) {
    for (const GateRule& rule : kGateRules) {
        if (std::optional<std::string_view> reason = rule.reason(facts, definition)) return reason;
    }
    return std::nullopt;
}

// The eligible test of highest priority; equal priorities keep the definition order.
const Definition* next_test_of(std::vector<const Definition*> ranked) {
    // For priorities 5, 9, 9 the first 9 wins, because the stable sort keeps equal entries in
    // order. The list is this function's own, but its pointers still refer to the session's
    // definitions.
    std::ranges::stable_sort(ranked, std::ranges::greater{}, [](const Definition* d) { return d->priority; });
    return ranked.empty() ? nullptr : ranked.front();
}

// The cases are tried from the most final to the most ordinary, so an unidentified cause hides the
// others and EXTERNAL_FAULT_ISOLATION means that a test is ready to issue.
std::string_view stage_of(const GateFacts& f, const Definition* next_test) {
    const Session& s = f.session;
    if (s.state == State::CauseNotIdentified || f.cause_not_identified()) return "CAUSE_NOT_IDENTIFIED";
    // Also true for a session without definitions.
    const bool all_completed =
        std::ranges::all_of(s.definitions, [&](const Definition& d) { return f.completed(d); });
    // The group must be listed and not ruled out; a session that never had this hypothesis is no
    // candidate for mainboard review.
    const bool mainboard_open = std::ranges::any_of(s.hypotheses, [](const diagnostic::Hypothesis& h) {
        return h.id == "MAINBOARD_GROUP" && h.status != HypothesisStatus::RuledOutWithEvidence;
    });
    if (s.state != State::ManualReviewRequired && all_completed && !next_test && s.raw_eligible &&
        !s.stop_requested && mainboard_open && !f.danger) {
        return "MAINBOARD_REVIEW_CANDIDATE";
    }
    // Also reached when a session-wide rule, such as a changed snapshot, blocked the tests.
    if (!next_test) return "NO_SAFE_USEFUL_TEST";
    return "EXTERNAL_FAULT_ISOLATION";
}

// Reports the version the session was started on, read from its own snapshot and not from the
// loaded pack; it is null when the snapshot has none.
json::Value stale_knowledge(const Session& session) {
    const json::Value* version = session.knowledge_snapshot.get("pack_version");
    return json::Object{
        {"blocked", "KNOWLEDGE_SNAPSHOT_CHANGED"},
        {"pack_version", version ? json::json_value_to_value(*version) : json::Value()},
        {"snapshot_id", session.knowledge_snapshot_id},
    };
}

}  // namespace

Result<json::Value> fast_session_view(const FastContext& context, const Session& session) {
    const json::Value* stored = session.knowledge_snapshot.get("intake");
    Result<diagnostic::Intake> intake = diagnostic::intake_from_json_value(stored ? *stored : json::Value());
    if (!intake) return fail("SESSION_INTEGRITY_FAILED", "the stored intake does not read: " + intake.error().code);
    // Set before the preview, so that the preview works on the text kept in the session, whatever
    // the stored intake holds.
    intake->raw_text = session.source_text;
    Result<json::Value> preview = fast_intake(*context.knowledge, *intake, context.recognition);
    if (!preview) return fail("SESSION_INTEGRITY_FAILED", "the stored intake does not preview: " + preview.error().code);
    // A reference into preview: the inserts below extend that object in place, and it is moved out
    // only at the end.
    json::Object& view = preview->as_object();

    view.insert("snapshot", json::json_value_to_value(session.knowledge_snapshot));
    view.insert("source_text", session.source_text);
    view.insert("session_id", session.session_id);
    view.insert("revision", session.revision);
    view.insert("engine_state", diagnostic::state_to_json_value(session.state));
    view.insert("pending", session.pending ? diagnostic::execution_to_json_value(*session.pending) : json::Value());
    view.insert("persisted", true);

    const json::Value* manifest = session.knowledge_snapshot.get("manifest_sha256");
    GateFacts facts{.session = session};
    facts.danger = intake->danger;
    // Any one of the four conditions stops the session; stopped_reason later picks which one to
    // name.
    facts.stopped = session.state == State::ManualReviewRequired || facts.danger || !session.raw_eligible ||
                    session.stop_requested;
    // A missing or non-string hash counts as changed, so the gates close unless the match is
    // exact.
    facts.snapshot_current = manifest && manifest->is_string() && manifest->as_string() == context.knowledge->manifest_sha256;

    json::Array gates;
    std::vector<const Definition*> eligible;
    for (const Definition& definition : session.definitions) {
        const std::optional<std::string_view> reason = blocked_reason(facts, definition);
        // The addresses stay valid because the session is const here and outlives the list.
        if (!reason) eligible.push_back(&definition);
        // Unblocked tests are listed too, with a null reason.
        gates.emplace_back(json::Object{
            {"blocked_reason", reason ? json::Value(*reason) : json::Value()},
            {"level", "L2"},
            {"test", definition.id},
        });
    }
    view.insert("safety_gates", std::move(gates));
    const Definition* next_test = next_test_of(std::move(eligible));
    view.insert("next_test", next_test ? json::Value(next_test->id) : json::Value());
    // Asks for confirmation when the next test has been issued before and nothing is pending. With
    // max_retries 2, a count of 1 needs it, 0 does not, and at 2 the test is blocked and cannot be
    // next.
    view.insert("retry_confirmation_required", !session.pending && next_test && facts.issue_count(*next_test) != 0);
    view.insert("stage", stage_of(facts, next_test));

    view.insert("test_details", fast_test_details(session.definitions));
    view.insert("hypotheses", fast_hypothesis_entries(session.hypotheses));
    // The knowledge entry is written here only when the snapshot differs from the loaded pack.
    if (!facts.snapshot_current) view.insert("knowledge", stale_knowledge(session));
    json::Array history;
    for (const diagnostic::Record& record : session.test_history) history.push_back(diagnostic::record_to_json_value(record));
    view.insert("history", std::move(history));
    json::Array audit;
    for (const diagnostic::Audit& entry : session.audit) audit.push_back(diagnostic::audit_to_json_value(entry));
    view.insert("audit", std::move(audit));
    view.insert("engine_version", session.engine_version);
    view.insert("knowledge_snapshot_id", session.knowledge_snapshot_id);

    // Read on a connection of its own, not the journal's; a failure becomes the value of this
    // field.
    view.insert("research_notes", session_research_notes(context.database_path, session.session_id));
    view.insert("board_assessment",
                fast_board_assessment(json::Object{
                    {"model", session.device.model},
                    {"revision", json::json_value_from_opt_str(intake->revision)},
                }));
    return std::move(*preview);
}

}  // namespace vkr::fast
