/*
 * Derives what the workflow page reads, either from a loaded session or straight from the journal
 * database. The session view parses the source text first, because the evidence level depends on
 * the parsed format and is in turn handed to every hypothesis entry. History, pending check and
 * completion are then worked out from the session's own records, and nothing is written back. The
 * list of sessions takes another path: one SQL query picks the newest revisions under the workflow
 * policy, without building session objects.
 */
#include "workflow/workflow_view.h"

#include <algorithm>
#include <string>
#include <utility>

#include "diagnostic/journal_store.h"
#include "reader_analysis/reader_analysis.h"
#include "workflow/workflow_plan.h"

namespace vkr::workflow {
namespace {

using diagnostic::Dcv;
using diagnostic::Outcome;
using diagnostic::Record;
using diagnostic::Session;
using diagnostic::SourceType;
using diagnostic::Tev;

// The facts of the log the view shows, as the page's own parse would give them.
constexpr std::array<std::string_view, 8> kParsedFacts = {"device_identifier", "device_model", "os_version",
                                                          "format",            "incident_id",  "dorer_string",
                                                          "parse_warnings",    "device_info"};

// The stored text is parsed again on each call, so a view costs a full analysis of the log. Facts
// the analysis lacks are put in as null, which keeps the set of keys the same for every session.
json::Value parsed_facts(const Session& session) {
    const json::Value analysis = dorer::reader_analyze(session.source_text);
    json::Object facts;
    for (std::string_view key : kParsedFacts) {
        const json::Value* value = analysis.get(key);
        facts.insert(std::string(key), value ? *value : json::Value());
    }
    return facts;
}

// The report stands as an original fact only when it is offered as the original log and
// reads as one; anything else is what a source claims.
std::string_view evidence_level_of(const Session& session, const json::Value& parsed) {
    const json::Value* format = parsed.get("format");
    const bool readable = format && format->is_string() && format->as_string() != "Unsupported";
    // Both conditions must hold for RAW_FACT. A raw log whose format is "Unsupported" or missing
    // stays a SOURCE_CLAIM, and so does analyzer output that parses well.
    return session.source_type == SourceType::RawDorerLog && readable ? "RAW_FACT" : "SOURCE_CLAIM";
}

// The pointer leads into the session's history, so it holds only while that history is unchanged.
// Null when no record carries the execution id.
const Record* record_of_execution(const Session& session, std::string_view execution_id) {
    const auto found = std::ranges::find_if(session.test_history, [&](const Record& record) {
        return record.evidence.test_execution_id == execution_id;
    });
    return found == session.test_history.end() ? nullptr : &*found;
}

std::string observation_of(const Record& record) {
    const json::Value* observation = record.evidence.raw.get("observation");
    return observation && observation->is_string() ? observation->as_string().str() : std::string();
}

// The report itself is the first source, followed by one for each execution in the evidence log.
// Two executions therefore give an evidence_count of 2 but three sources.
json::Value hypothesis_entry(const Session& session, const diagnostic::Hypothesis& hypothesis,
                             std::string_view session_level) {
    json::Array sources;
    // Only this source carries the session's level. The hypothesis keeps AI_INFERENCE however good
    // the report is, and the technician's entries below stay claims.
    sources.emplace_back(json::Object{
        {"kind", session_level},
        {"reference", session.source_type == SourceType::RawDorerLog ? "DORER_LOG" : "ANALYZER_OUTPUT"},
    });
    for (const std::string& execution_id : hypothesis.evidence_log) {
        const Record* record = record_of_execution(session, execution_id);
        // A Normal outcome counts as nothing observed, and so does an execution id with no record
        // in the history. The entry is still added, so the sources keep step with the evidence
        // log.
        const bool observed = record && record->evidence.outcome != Outcome::Normal;
        sources.emplace_back(json::Object{
            {"kind", "SOURCE_CLAIM"},
            {"reference", observed ? "TECHNICIAN_OBSERVATION" : "NO_OBSERVATION"},
        });
    }
    return json::Object{
        {"evidence_count", hypothesis.evidence_log.size()},
        {"evidence_level", "AI_INFERENCE"},
        {"id", hypothesis.id},
        {"sources", std::move(sources)},
        {"status", diagnostic::hypothesis_status_to_json_value(hypothesis.status)},
        {"title_key", hypothesis.id},
    };
}

// Decides whether a check is done. A partial, invalid or quarantined result does not count, but
// the dcv is not looked at: a valid result that contradicts another still completes its check.
bool has_valid_result(const Session& session, std::string_view definition_id) {
    return std::ranges::any_of(session.test_history, [&](const Record& record) {
        return !record.quarantined && record.tev == Tev::Valid && record.evidence.test_definition_id == definition_id;
    });
}

json::Value pending_entry(const Session& session) {
    if (!session.pending) return json::Value();
    const diagnostic::Execution& pending = *session.pending;
    // Null when the pending definition is not in the plan's table; the level then falls back to L1
    // instead of failing the view.
    const WorkflowCheck* check = find_workflow_check(pending.definition_id);
    json::Array permitted;
    for (const std::string& id : pending.permitted_hypothesis_ids) permitted.emplace_back(id);
    return json::Object{
        {"definition_id", pending.definition_id},
        {"definition_version", pending.definition_version},
        {"expires_at", pending.expires_at},
        {"id", pending.id},
        {"issued_at", pending.issued_at},
        {"level", check ? check->level : std::string_view("L1")},
        {"permitted_hypothesis_ids", std::move(permitted)},
        {"rationale_key", pending.definition_id},
    };
}

// The subquery keeps only the row with the highest revision of each session, so a session appears
// once and its newest revision decides the policy match. A payload without a policy extracts as
// SQL NULL, which equals nothing, and drops out.
constexpr std::string_view kListQuery =
    "SELECT session_id,json_extract(payload,'$.device.model'),json_extract(payload,'$.updated_at'),"
    "json_extract(payload,'$.state') FROM diagnostic_journal AS j "
    "WHERE revision=(SELECT max(revision) FROM diagnostic_journal WHERE session_id=j.session_id) "
    "AND json_extract(payload,'$.knowledge_snapshot.policy')=?1 ORDER BY rowid DESC LIMIT ?2";

}  // namespace

// The first match wins, so the order ranks the reasons. A quarantined record that is also invalid
// reads ATTRIBUTION_MISMATCH, and a contradicted one with a Normal outcome reads CONFLICT, not
// INCOMPLETE_OR_UNKNOWN.
std::string_view history_reason(const Record& record) {
    if (record.quarantined) return "ATTRIBUTION_MISMATCH";
    if (record.tev == Tev::Invalid) return record.evidence.outcome == Outcome::Abort ? "ABORTED" : "EXPIRED_OR_INVALID";
    if (record.dcv == Dcv::Contradicted) return "CONFLICT";
    if (record.tev == Tev::Partial || record.evidence.outcome == Outcome::Normal) return "INCOMPLETE_OR_UNKNOWN";
    return "OPERATOR_OBSERVATION_ONLY";
}

json::Value workflow_session_view(const Session& session) {
    json::Value parsed = parsed_facts(session);
    // Must come before `parsed` is moved into the reply below. The level is a view of a string
    // literal, so it stays valid after that move.
    const std::string_view level = evidence_level_of(session, parsed);

    json::Array hypotheses;
    for (const diagnostic::Hypothesis& hypothesis : session.hypotheses) {
        hypotheses.push_back(hypothesis_entry(session, hypothesis, level));
    }
    // This workflow never holds an approved hardware hypothesis; without the exact original
    // log of this very model it cannot issue any check either.
    json::Array missing{json::Value("NO_APPROVED_HARDWARE_HYPOTHESES")};
    if (!session.raw_eligible) missing.emplace_back("RAW_LOG_EXACT_MODEL_REQUIRED");

    json::Array history;
    for (const Record& record : session.test_history) {
        history.emplace_back(json::Object{
            {"at", record.at},
            {"dcv", diagnostic::dcv_to_json_value(record.dcv)},
            {"observation", observation_of(record)},
            {"quarantined", record.quarantined},
            {"reason", history_reason(record)},
            {"test_definition_id", record.evidence.test_definition_id},
            {"tev", diagnostic::tev_to_json_value(record.tev)},
        });
    }
    // all_of is true for an empty list, so without the first test a session with no definitions
    // would show as completed. With three definitions, valid results for two of them give false.
    const bool all_completed =
        !session.definitions.empty() && std::ranges::all_of(session.definitions, [&](const diagnostic::Definition& d) {
            return has_valid_result(session, d.id);
        });
    return json::Object{
        {"all_completed", all_completed},
        {"evidence_level", level},
        {"history", std::move(history)},
        {"hypotheses", std::move(hypotheses)},
        {"missing", std::move(missing)},
        {"model", session.device.model},
        {"parsed", std::move(parsed)},
        {"pending", pending_entry(session)},
        {"revision", session.revision},
        {"session_id", session.session_id},
        {"source_type", diagnostic::source_type_to_json_value(session.source_type)},
        {"state", diagnostic::state_to_json_value(session.state)},
        {"updated_at", session.updated_at},
    };
}

// Passes on the engine's records in full and in stored order, where the session view shows a
// shortened entry with a reason word.
json::Value workflow_audit_record(const Session& session) {
    json::Array history;
    for (const Record& record : session.test_history) history.push_back(diagnostic::record_to_json_value(record));
    json::Array audit;
    for (const diagnostic::Audit& entry : session.audit) audit.push_back(diagnostic::audit_to_json_value(entry));
    return json::Object{
        {"audit", std::move(audit)},
        {"session_id", session.session_id},
        {"test_history", std::move(history)},
    };
}

Result<json::Value> list_workflow_sessions(store::Connection& journal) {
    // The lambda gives every database step one way out: a failure in prepare, bind or stepping
    // ends it with the store's error, which is turned into message text in a single place below.
    auto listed = [&]() -> Result<json::Array> {
        store::Statement rows = VKR_TRY(journal.prepare(kListQuery));
        // Bound from the same constant that workflow_start_request writes into the snapshot;
        // changing it would drop sessions saved under the earlier text from the list.
        VKR_TRY(rows.bind_text(1, kWorkflowPolicy));
        // One more than is shown, to tell whether the list was cut.
        VKR_TRY(rows.bind_int64(2, static_cast<std::int64_t>(kMaxListedSessions + 1)));
        json::Array sessions;
        VKR_TRY(rows.for_each_row([&](const store::Statement& row) {
            Result<std::string> session_id = row.column_text(0);
            // Leaves this row only, and the query goes on. An entry without its id could not be
            // opened, whereas a missing model or state is shown as null and a missing time as 0.
            if (!session_id) return;
            Result<std::string> model = row.column_text(1);
            Result<std::string> state = row.column_text(3);
            sessions.emplace_back(json::Object{
                {"model", model ? json::Value(std::move(*model)) : json::Value()},
                {"session_id", std::move(*session_id)},
                {"state", state ? json::Value(std::move(*state)) : json::Value()},
                {"updated_at", row.column_int64(2).value_or(0)},
            });
        }));
        return sessions;
    }();
    if (!listed) return std::unexpected(diagnostic::journal_error_text(listed.error()));
    json::Object reply;
    // With a limit of 100 the query returns at most 101 rows: 101 entries are cut to 100 and the
    // flag is set, while exactly 100 leave the flag out of the reply altogether.
    if (listed->size() > kMaxListedSessions) {
        listed->resize(kMaxListedSessions);
        reply.insert("sessions_limit_reached", true);
    }
    reply.insert("sessions", std::move(*listed));
    return json::Value(std::move(reply));
}

}  // namespace vkr::workflow
