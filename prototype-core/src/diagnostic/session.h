#pragma once
// The whole state of one guided diagnosis session, in its two written forms:
//   - the compact text, fields in declared order at every level: the payload of each
//     journal row. The journal hashes it and later rebuilds the session from it, then
//     writes the snapshot and definitions texts again and compares their digests, so a
//     session read back from its own text must write the same bytes: sets and counter maps
//     in byte order, snapshot numbers in the one canonical notation;
//   - the JSON value, every object's keys in byte order: the engine's replies.
//
// Unknown keys are skipped with their values (a payload from a later build still loads).
// Only `pending` and `migration_record` may be absent; null is accepted only there and
// for `knowledge_snapshot`. The readers check presence, kind and range; identity, revision
// and the two digests are the journal loader's to check.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "diagnostic/audit_records.h"
#include "diagnostic/diagnostic_enums.h"
#include "diagnostic/evidence_records.h"
#include "diagnostic/hypothesis_records.h"
#include "diagnostic/test_records.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::diagnostic {

struct Session {
    std::string session_id;
    std::uint64_t revision = 0;
    std::string engine_version;
    std::string rule_set_version;
    std::string state_machine;
    std::string knowledge_snapshot_id;     // SHA-256 of the snapshot's compact text
    json::Value knowledge_snapshot;
    std::string definition_snapshot_sha256;  // SHA-256 of the definitions snapshot text
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    Device device;
    SourceType source_type{};
    std::string source_text;
    bool raw_eligible = false;
    std::vector<Hypothesis> hypotheses;
    std::vector<Definition> definitions;
    State state{};
    std::optional<Execution> pending;
    std::vector<Record> test_history;  // oldest first
    std::set<std::string> declined_tests;
    std::set<std::string> blocked_tests;
    std::map<std::string, std::uint32_t> retry_counters;
    std::map<std::string, std::uint32_t> issue_counters;
    std::uint32_t max_retries = 0;  // no reading default: the engine sets 3 at start
    bool stop_requested = false;
    std::vector<Audit> audit;
    std::optional<Migration> migration_record;
    friend bool operator==(const Session&, const Session&) = default;
};
constexpr auto json_record(std::type_identity<Session>) {
    using json::field;
    using R = Session;
    return json::record<R>("Session", json::UnknownKeys::Skip,
                           field("session_id", &R::session_id),
                           field("revision", &R::revision),
                           field("engine_version", &R::engine_version),
                           field("rule_set_version", &R::rule_set_version),
                           field("state_machine", &R::state_machine),
                           field("knowledge_snapshot_id", &R::knowledge_snapshot_id),
                           field("knowledge_snapshot", &R::knowledge_snapshot),
                           field("definition_snapshot_sha256", &R::definition_snapshot_sha256),
                           field("created_at", &R::created_at),
                           field("updated_at", &R::updated_at),
                           field("device", &R::device),
                           field("source_type", &R::source_type),
                           field("source_text", &R::source_text),
                           field("raw_eligible", &R::raw_eligible),
                           field("hypotheses", &R::hypotheses),
                           field("definitions", &R::definitions),
                           field("state", &R::state),
                           field("pending", &R::pending),
                           field("test_history", &R::test_history),
                           field("declined_tests", &R::declined_tests),
                           field("blocked_tests", &R::blocked_tests),
                           field("retry_counters", &R::retry_counters),
                           field("issue_counters", &R::issue_counters),
                           field("max_retries", &R::max_retries),
                           field("stop_requested", &R::stop_requested),
                           field("audit", &R::audit),
                           field("migration_record", &R::migration_record));
}

// One session at the reader's cursor ("{" object form, "[" the 27 values in order).
Result<Session> read_session_json(json::TextReader& reader);
// A stored payload: the whole text is one session, blanks around it only. Failures carry
// the reader's one-line description with line and column.
Result<Session> session_from_json_str(std::string_view text);
Result<Session> session_from_json_value(const json::Value& value);

// The journal payload, appended to `out`.
void write_session_json(std::string& out, const Session& session);
json::Value session_to_json_value(const Session& session);
json::Value session_into_json_value(Session&& session);

// The compact canonical text of any value: what the knowledge snapshot digest and the
// request size limits are taken over.
std::string journal_value_to_json_text(const json::Value& value);

}  // namespace vkr::diagnostic
