/*
 * Pins how audit entries and migration records are read and written, down to the exact error
 * texts. Most tests are tables of a JSON input and its expected failure, run through shared
 * fixtures that read the input both as text and as a value. The last test writes both records and
 * reads them back, which shows where declared order and byte order apply.
 */
#include "diagnostic/audit_records.h"

#include <gtest/gtest.h>

#include "diagnostic/fixtures_for_tests.h"

namespace vkr::diagnostic {
namespace {

using test_fixtures::expect_member_cases;
using test_fixtures::MemberCase;
using test_fixtures::read_both;

TEST(AuditRecords, AuditMembers) {
    const Audit entry{4, 1'700'000'000, "SESSION_SUSPENDED", json::Value(json::Object{})};
    // Each row names a member, its replacement text (nullopt leaves the member out) and the
    // expected error, empty when the read succeeds. The numbers sit on the type limits:
    // 18446744073709551615 is the largest u64, and one more is read as a floating point number, so
    // it fails by type. 9223372036854775808 is one past the largest i64 but still an integer, so
    // it fails by value.
    const MemberCase cases[] = {
        {"detail", std::nullopt, "missing field `detail`"},
        {"detail", "null", ""},
        {"detail", R"([{"deep":[[[]]]}])", ""},
        {"sequence", "18446744073709551615", ""},
        {"sequence", "-1", "invalid value: integer `-1`, expected u64"},
        {"sequence", "1.0", "invalid type: floating point `1.0`, expected u64"},
        {"sequence", "18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {"at", "-5", ""},
        {"at", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"event", "null", "invalid type: null, expected a string"},
        {"extra", R"({"nested":{"a":[1]}})", ""},
        // "Event" is an unknown key: skipped, and then `event` is missing.
        {"event", std::nullopt, "missing field `event`"},
    };
    expect_member_cases(entry, cases);
    EXPECT_EQ(read_both<Audit>(R"({"sequence":1,"at":0,"Event":"X","detail":{}})").second, "missing field `event`");
}

TEST(AuditRecords, DeepUnknownMembersAreSkippedAndBrokenOnesFailCleanly) {
    // The same 10,000 nested lists pass under an unknown key, which is skipped without being
    // built, but fail under `detail`, which has to become a value.
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    const std::string body = R"("sequence":1,"at":0,"event":"E","detail":{}})";
    const Result<Audit> skipped = json::from_json_text<Audit>(R"({"x":)" + deep + "," + body);
    ASSERT_TRUE(skipped) << skipped.error().code;
    EXPECT_EQ(skipped->event, "E");
    // The prefix {"x": is 5 characters, so the text ends at column 5 + 10,000 = 10005.
    EXPECT_EQ(json::from_json_text<Audit>(R"({"x":)" + std::string(10'000, '[')).error().code,
              "EOF while parsing a list at line 1 column 10005");
    // The prefix {"detail": is 10 characters, so column 137 is the 127th bracket; with the outer
    // object that is the 128th level.
    EXPECT_EQ(json::from_json_text<Audit>(R"({"detail":)" + deep + "," + body).error().code,
              "recursion limit exceeded at line 1 column 137");
}

TEST(AuditRecords, MigrationMembers) {
    const MemberCase cases[] = {
        {"reason", std::nullopt, "missing field `reason`"},
        {"reason", "null", "invalid type: null, expected a string"},
        {"note", R"({"a":[true]})", ""},
        {"old_engine", "7", "invalid type: integer `7`, expected a string"},
    };
    expect_member_cases(test_fixtures::migration(), cases);
}

TEST(AuditRecords, PositionalForms) {
    struct Case {
        std::string_view text;
        std::string_view failure;  // empty: reads from text and from the value
        bool migration = false;
    };
    // A record may also come as an array with its members in declared order: in the first row -2
    // lands in `at`. The count must match exactly, and too few and too many elements give
    // different messages.
    const Case cases[] = {
        {R"([1,-2,"E",null])", ""},
        {R"([1,-2,"E"])", "invalid length 3, expected struct Audit with 4 elements"},
        {R"([1,-2,"E",null,0])", "invalid length 5, expected fewer elements in array"},
        {R"(["a","b","c","d","e","f","g"])", "", true},
        {R"(["a","b","c","d","e","f"])", "invalid length 6, expected struct Migration with 7 elements", true},
        {R"(null)", "invalid type: null, expected struct Migration", true},
    };
    for (const Case& c : cases) {
        const auto [from_text, from_value] = c.migration ? read_both<Migration>(c.text) : read_both<Audit>(c.text);
        // The value's error is compared word for word. For the text it is enough that it fails or
        // succeeds alike, since errors read from text also carry a line and column.
        EXPECT_EQ(from_value, c.failure.empty() ? "ok" : c.failure) << c.text;
        EXPECT_EQ(from_text == "ok", c.failure.empty()) << c.text << " " << from_text;
    }
}

TEST(AuditRecords, OptionalMigrationIsNullOrARecord) {
    // The letter n commits the reader to null: "nul" runs out after column 3, and "nell" fails at
    // column 2, where it departs from null. The missing field is reported at the closing brace,
    // column 18.
    const test_fixtures::OptionalCase cases[] = {
        {"null", "none"},
        {"\r\n null", "none"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nell", "expected ident at line 1 column 2"},
        {R"(["a","b","c","d","e","f","g"])", "some"},
        {R"({"old_engine":"a"})", "missing field `old_rules` at line 1 column 18"},
    };
    test_fixtures::expect_optional_cases<Migration>(cases, read_optional_migration_json);
}

TEST(AuditRecords, WrittenForms) {
    // `detail` is given with b before a and comes out sorted, while the entry's own members keep
    // their declared order in the written text.
    const Result<Audit> entry =
        audit_from_json_value(*json::json_value_from_str(R"({"sequence":2,"at":-5,"event":"X","detail":{"b":1,"a":2}})"));
    ASSERT_TRUE(entry) << entry.error().code;
    std::string text;
    write_audit_json(text, *entry);
    EXPECT_EQ(text, R"({"sequence":2,"at":-5,"event":"X","detail":{"a":2,"b":1}})");
    json::TextReader reader(text);
    const Result<Audit> back = read_audit_json(reader);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *entry);
    EXPECT_EQ(json::compact_json_text(audit_to_json_value(*entry)),
              R"({"at":-5,"detail":{"a":2,"b":1},"event":"X","sequence":2})");

    const Migration migration = test_fixtures::migration();
    text.clear();
    write_migration_json(text, migration);
    EXPECT_TRUE(text.starts_with(R"({"old_engine":"diagnostic-prototype-0.0.9","old_rules":"phase5e-vkr12",)"
                                 R"("old_state_machine":"phase5e-v4","requested_engine")"));
    EXPECT_TRUE(text.ends_with(R"(,"reason":"Explicit reviewed migration required; old evidence not reinterpreted"})"));
    json::TextReader migration_reader(text);
    const Result<Migration> migration_back = read_migration_json(migration_reader);
    ASSERT_TRUE(migration_back);
    EXPECT_EQ(*migration_back, migration);
    // The value form sorts the keys, yet reading it back gives an equal record because members are
    // found by name.
    const Result<Migration> from_value = migration_from_json_value(migration_to_json_value(migration));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(*from_value, migration);
}

}  // namespace
}  // namespace vkr::diagnostic
