// The key order of every record in its two written forms: declared order in the compact
// text (what the journal hashes), byte order in the value (what replies carry). The
// expected lists are written out here rather than taken from the tables, so a field moved
// in a table is caught.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostic/field_names.h"
#include "diagnostic/fixtures_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vkr::diagnostic {
namespace {

using Keys = std::vector<std::string>;
using test_fixtures::full_session;

// The keys of the top-level object of `text`, in the order written.
Keys top_level_keys(std::string_view text) {
    // Walks the object one member at a time and skips each value whole, so keys of nested objects
    // do not mix with the outer ones. Order and duplicates are kept as written, which a parse into
    // a value could lose.
    Keys keys;
    json::TextReader reader(text);
    EXPECT_EQ(reader.peek(), '{');
    // Text that is no object gives an empty list, which then also fails the caller's comparison.
    if (!reader.begin_map()) return keys;
    std::string_view key;
    // `first` tells the reader whether a comma must come before the key. The loop ends at the
    // closing brace and on an error alike.
    for (bool first = true; reader.next_key(first, key); first = false) {
        // Copied into a string, because the view is overwritten by the next key.
        keys.emplace_back(key);
        if (!reader.read_colon() || !reader.skip_value()) break;
    }
    // Separates the two ways out of the loop: a clean end leaves the reader ok with the text used
    // up, while broken text fails here and is printed.
    EXPECT_TRUE(reader.ok() && reader.finish()) << text;
    return keys;
}

// Takes one record through both written forms: straight to text, and by way of a value that is
// then written compactly. Each list is compared whole, so a missing, added or moved key fails. The
// record's table name is printed because the test calls this for many types and the line of the
// check is the same for each.
template <class T>
void expect_key_orders(const T& record, const Keys& declared, const Keys& byte_order) {
    EXPECT_EQ(top_level_keys(json::to_json_text(record)), declared) << json::record_table<T>.name;
    EXPECT_EQ(top_level_keys(json::compact_json_text(json::to_json_value(record))), byte_order)
        << json::record_table<T>.name;
}

TEST(RecordKeyOrder, TextInDeclaredOrderAndValuesInByteOrder) {
    // The fixture has to fill both optional records and put at least one entry into each list
    // indexed below, since the records inside are taken out without a check.
    const Session session = full_session();
    // The 27 keys show where the orders part: the declared one puts `knowledge_snapshot_id` before
    // `knowledge_snapshot`, while byte order puts the shorter name first because it is a prefix of
    // the other. `state` comes before `state_machine` for the same reason.
    expect_key_orders(session,
                      {"session_id", "revision", "engine_version", "rule_set_version", "state_machine",
                       "knowledge_snapshot_id", "knowledge_snapshot", "definition_snapshot_sha256", "created_at",
                       "updated_at", "device", "source_type", "source_text", "raw_eligible", "hypotheses",
                       "definitions", "state", "pending", "test_history", "declined_tests", "blocked_tests",
                       "retry_counters", "issue_counters", "max_retries", "stop_requested", "audit",
                       "migration_record"},
                      {"audit", "blocked_tests", "created_at", "declined_tests", "definition_snapshot_sha256",
                       "definitions", "device", "engine_version", "hypotheses", "issue_counters",
                       "knowledge_snapshot", "knowledge_snapshot_id", "max_retries", "migration_record", "pending",
                       "raw_eligible", "retry_counters", "revision", "rule_set_version", "session_id", "source_text",
                       "source_type", "state", "state_machine", "stop_requested", "test_history", "updated_at"});
    expect_key_orders(session.device,
                      {"model", "board_revision", "boardview_available", "net_mapping_version", "mapping_review_ref"},
                      {"board_revision", "boardview_available", "mapping_review_ref", "model", "net_mapping_version"});
    // For these two keys both orders are the same, so this line fixes the set of keys but cannot
    // tell the two forms apart; the records with differing lists do that.
    expect_key_orders(HypothesisSeed{"H1", "p"}, {"id", "provenance"}, {"id", "provenance"});
    // A stored hypothesis starts with the seed's two keys and adds three, of which
    // `change_history` is declared last but sorts first.
    expect_key_orders(session.hypotheses[0], {"id", "provenance", "status", "evidence_log", "change_history"},
                      {"change_history", "evidence_log", "id", "provenance", "status"});
    expect_key_orders(session.hypotheses[0].change_history[0], {"execution_id", "from", "to"},
                      {"execution_id", "from", "to"});
    expect_key_orders(session.definitions[0],
                      {"id", "version", "kind", "model", "board_revision", "permitted_hypothesis_ids", "relevance",
                       "discrimination", "priority", "provenance"},
                      {"board_revision", "discrimination", "id", "kind", "model", "permitted_hypothesis_ids",
                       "priority", "provenance", "relevance", "version"});
    expect_key_orders(*session.pending,
                      {"id", "definition_id", "definition_version", "permitted_hypothesis_ids", "issued_at",
                       "expires_at"},
                      {"definition_id", "definition_version", "expires_at", "id", "issued_at",
                       "permitted_hypothesis_ids"});
    // Underscore and letters compare by byte value: `test_definition_id` and
    // `test_definition_version` part at "i" against "v", and both precede `test_execution_id`
    // because "d" is below "e".
    expect_key_orders(session.test_history[0].evidence,
                      {"session_id", "test_execution_id", "test_definition_id", "test_definition_version",
                       "permitted_hypothesis_ids", "reported_hypothesis_ids", "raw", "outcome", "direction",
                       "metadata_complete", "polarity_correct", "contact_valid", "powered_off",
                       "independent_control_ref"},
                      {"contact_valid", "direction", "independent_control_ref", "metadata_complete", "outcome",
                       "permitted_hypothesis_ids", "polarity_correct", "powered_off", "raw",
                       "reported_hypothesis_ids", "session_id", "test_definition_id", "test_definition_version",
                       "test_execution_id"});
    // The evidence nested in this record counts as the single key `evidence`; its own fields were
    // checked just above.
    expect_key_orders(session.test_history[0], {"evidence", "tev", "dcv", "quarantined", "reason", "at"},
                      {"at", "dcv", "evidence", "quarantined", "reason", "tev"});
    expect_key_orders(session.audit[0], {"sequence", "at", "event", "detail"}, {"at", "detail", "event", "sequence"});
    // `reason` is declared last but lands in the middle by byte order, since "rea" sorts before
    // "req".
    expect_key_orders(*session.migration_record,
                      {"old_engine", "old_rules", "old_state_machine", "requested_engine", "requested_rules",
                       "requested_state_machine", "reason"},
                      {"old_engine", "old_rules", "old_state_machine", "reason", "requested_engine",
                       "requested_rules", "requested_state_machine"});
    // A default-made record must still write its seven keys, so empty fields are not left out of
    // either form.
    expect_key_orders(Start{},
                      {"device", "source_type", "source_text", "knowledge_snapshot_id", "knowledge_snapshot",
                       "hypotheses", "definitions"},
                      {"definitions", "device", "hypotheses", "knowledge_snapshot", "knowledge_snapshot_id",
                       "source_text", "source_type"});
    // Nested records inside a value are objects like any other: byte order too.
    const json::Value value = session_to_json_value(session);
    // Looks at the nested record inside the session's value, which the checks of the top level
    // skip over.
    EXPECT_EQ(top_level_keys(json::compact_json_text(*value.get("device"))),
              (Keys{"board_revision", "boardview_available", "mapping_review_ref", "model", "net_mapping_version"}));
}

TEST(RecordKeyOrder, KeyMatchersGiveTheDeclaredIndex) {
    // The matchers come in two kinds. Those for session, execution and migration return a plain
    // index, and an unknown name gives the number of fields, one past the last index: 27, 6 and 7.
    // The others return a Result that carries an error text instead.
    EXPECT_EQ(match_session_field_name("session_id"), 0u);
    EXPECT_EQ(match_session_field_name("migration_record"), 26u);
    // Matching is exact in case, so the capital S makes this an unknown name and not field 0.
    EXPECT_EQ(match_session_field_name("Session_id"), 27u);
    EXPECT_EQ(match_execution_field_name("expires_at"), 5u);
    EXPECT_EQ(match_execution_field_name("ID"), 6u);
    EXPECT_EQ(match_migration_field_name("reason"), 6u);
    // One letter beyond a known name is already a miss; a match on the prefix would give 6 here.
    EXPECT_EQ(match_migration_field_name("reasons"), 7u);
    // 99 lies outside every record's range, so a refused name shows up as a wrong index and not as
    // a read of a missing value.
    EXPECT_EQ(match_device_field_name("mapping_review_ref").value_or(99), 4u);
    EXPECT_EQ(match_definition_field_name("priority").value_or(99), 8u);
    EXPECT_EQ(match_evidence_field_name("independent_control_ref").value_or(99), 13u);
    EXPECT_EQ(match_start_field_name("definitions").value_or(99), 6u);
    EXPECT_EQ(match_intake_field_name("danger").value_or(99), 6u);
    EXPECT_EQ(match_submission_field_name("condition_ref").value_or(99), 9u);

    // Holds the matcher's result itself, so refusals from six different matchers fit in one table.
    struct Refusal {
        Result<std::size_t> got;
        std::string_view failure;
    };
    // The message quotes the name as received, even when empty, and then lists the fields in
    // declared order. Moving or adding a field in one of these records therefore changes the text
    // callers see and must be repeated here.
    const Refusal refusals[] = {
        {match_device_field_name("Model"),
         "unknown field `Model`, expected one of `model`, `board_revision`, `boardview_available`, "
         "`net_mapping_version`, `mapping_review_ref`"},
        {match_definition_field_name("ids"),
         "unknown field `ids`, expected one of `id`, `version`, `kind`, `model`, `board_revision`, "
         "`permitted_hypothesis_ids`, `relevance`, `discrimination`, `priority`, `provenance`"},
        {match_evidence_field_name("note"),
         "unknown field `note`, expected one of `session_id`, `test_execution_id`, `test_definition_id`, "
         "`test_definition_version`, `permitted_hypothesis_ids`, `reported_hypothesis_ids`, `raw`, `outcome`, "
         "`direction`, `metadata_complete`, `polarity_correct`, `contact_valid`, `powered_off`, "
         "`independent_control_ref`"},
        {match_start_field_name("session_id"),
         "unknown field `session_id`, expected one of `device`, `source_type`, `source_text`, "
         "`knowledge_snapshot_id`, `knowledge_snapshot`, `hypotheses`, `definitions`"},
        {match_intake_field_name("adminToken"),
         "unknown field `adminToken`, expected one of `raw_text`, `input_bundle_ref`, `source_type`, `symptom`, "
         "`model_override`, `revision`, `danger`"},
        {match_submission_field_name(""),
         "unknown field ``, expected one of `session_id`, `expected_revision`, `envelope`, `observation`, "
         "`result`, `conditions_confirmed`, `method`, `compatible`, `known_good_verified`, `condition_ref`"},
    };
    for (const Refusal& r : refusals) {
        // Fatal, because `error()` may only be read from a result that holds a failure.
        ASSERT_FALSE(r.got);
        EXPECT_EQ(r.got.error().code, r.failure);
    }
}

}  // namespace
}  // namespace vkr::diagnostic
