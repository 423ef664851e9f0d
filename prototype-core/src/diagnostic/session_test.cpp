/*
 * Pins down the JSON form of a session record, both as written and as read. Reading is tried along
 * two paths, straight from text and from an already parsed JSON value, and most rules are checked
 * on both, because they differ in places: text failures carry a position, and a repeated known key
 * fails only in text. The cases start from full_session and alter its payload, so the exact
 * messages, columns and member order are part of what is tested.
 */
#include "diagnostic/session.h"

#include <gtest/gtest.h>

#include "diagnostic/fixtures_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vkr::diagnostic {
namespace {

using test_fixtures::full_session;
using test_fixtures::read_both;
using test_fixtures::text_with_member;
using test_fixtures::without_position;

// The writer appends to a string it is given; this wraps it for use in expressions.
std::string payload(const Session& session) {
    std::string text;
    write_session_json(text, session);
    return text;
}

// Equality of the records alone would miss a change of notation or order, so the text is written
// again and compared byte for byte.
TEST(SessionRecord, APayloadReadBackWritesTheSameBytesAndReadsAsAValueToo) {
    const Session session = full_session();
    const std::string text = payload(session);
    const Result<Session> back = session_from_json_str(text);
    ASSERT_TRUE(back) << back.error().code;
    EXPECT_EQ(*back, session);
    EXPECT_EQ(payload(*back), text);

    // The same text through a parsed value, then the session turned into a value without any text
    // between: both must end in an equal session.
    const Result<json::Value> value = json::json_value_from_str(text);
    ASSERT_TRUE(value);
    const Result<Session> from_value = session_from_json_value(*value);
    ASSERT_TRUE(from_value) << from_value.error().code;
    EXPECT_EQ(*from_value, session);
    const Result<Session> from_reply = session_from_json_value(session_to_json_value(session));
    ASSERT_TRUE(from_reply) << from_reply.error().code;
    EXPECT_EQ(*from_reply, session);

    // The snapshot's numbers in the one notation, sets and counters in byte order (T10
    // before T2), the migration in declared order, its copy in the audit in byte order.
    for (std::string_view piece : {
             R"("numbers":[1e+16,1e-6,-0.0,100.0,1,-5,18446744073709551615])",
             R"("note":"câ)",
             R"(\"sạc\"\t/\u0001")",
             R"("declined_tests":["T10","T2","T9"],"blocked_tests":["a","b"],)",
             R"("retry_counters":{"T10":4294967295,"T2":1},"issue_counters":{"T1":2},"max_retries":3,)",
             R"("migration_record":{"old_engine":"diagnostic-prototype-0.0.9","old_rules")",
             R"("detail":{"old_engine":"diagnostic-prototype-0.0.9","old_rules":"phase5e-vkr12",)"
             R"("old_state_machine":"phase5e-v4","reason":)",
             R"("created_at":-5,)",
             R"(\"SMC PANIC\"\r\n\tThiết bị\u001f")",
         }) {
        // Looks for fragments rather than the whole payload, so a failure names the rule that
        // broke. 4294967295 and 18446744073709551615 are the largest u32 and u64 and must come
        // through without rounding.
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    }
    // session_id is written first and migration_record last; the two closing braces end that
    // record and then the session.
    EXPECT_TRUE(text.starts_with(R"({"session_id":"5d0c7b8e-)"));
    EXPECT_TRUE(text.ends_with(R"(,"reason":"Explicit reviewed migration required; old evidence not reinterpreted"}})"));
}

TEST(SessionRecord, SetsAndCountersGivenOutOfOrderComeBackInByteOrder) {
    Session session = full_session();
    // Emptied so that the payload holds the exact texts [] and {} that the replacements below
    // search for.
    session.declined_tests.clear();
    session.retry_counters.clear();
    std::string text = payload(session);
    // Replaces the first match only. ASSERT_NE returns from the enclosing function and so needs
    // one that returns void, as this lambda does.
    auto replace = [&](std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // Repeats are put in on purpose: the second "b" must vanish from the set, and the second "x"
    // must overwrite the first.
    replace(R"("declined_tests":[])", R"("declined_tests":["b","a","b","T2","T10"])");
    replace(R"("retry_counters":{})", R"("retry_counters":{"x":1,"a":0,"x":2})");
    const Result<Session> read = session_from_json_str(text);
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(read->retry_counters.at("x"), 2u);
    const std::string again = payload(*read);
    // Byte order compares characters, not numbers: T10 comes before T2 because 1 sorts below 2,
    // and capitals come before small letters.
    EXPECT_NE(again.find(R"("declined_tests":["T10","T2","a","b"])"), std::string::npos);
    EXPECT_NE(again.find(R"("retry_counters":{"a":0,"x":2})"), std::string::npos);
}

TEST(SessionRecord, MembersThatMayBeAbsentOrNull) {
    Session session = full_session();
    session.knowledge_snapshot = json::Value();
    // Absent pending and migration: none, and written back as null members.
    json::Value value = session_to_json_value(session);
    // Taken out of the value altogether, which is a different case from a member that is present
    // and null.
    value.as_object().erase("pending");
    value.as_object().erase("migration_record");
    // Both readers must accept the gap before the result is looked at in detail.
    const auto [from_text, from_value] = read_both<Session>(json::compact_json_text(value));
    EXPECT_EQ(from_text, "ok");
    EXPECT_EQ(from_value, "ok");
    const Result<Session> read = session_from_json_value(value);
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_FALSE(read->pending || read->migration_record);
    EXPECT_TRUE(read->knowledge_snapshot.is_null());
    // The missing members come back as explicit nulls, so a payload written again has its full set
    // of members.
    const std::string written = payload(*read);
    EXPECT_NE(written.find(R"("knowledge_snapshot":null,)"), std::string::npos);
    EXPECT_NE(written.find(R"("pending":null,)"), std::string::npos);
    EXPECT_TRUE(written.ends_with(R"("migration_record":null})"));
    // Every other member is needed, max_retries included.
    EXPECT_EQ(read_both<Session>(text_with_member(session, "max_retries", std::nullopt)).second,
              "missing field `max_retries`");
}

TEST(SessionRecord, MemberRules) {
    struct Case {
        std::string_view key;
        std::string_view raw;  // the member's value as written in the text
        std::string_view failure;  // empty: reads
        bool twice = false;
    };
    // Integers are tried at their edges: 4294967296 is one past u32 and 9223372036854775808 one
    // past i64. A whole number with a fraction part, such as 1.0, is still refused as a float. A
    // state may be a plain string or a map with one key whose value is null; a second key or
    // another value fails. The device row gives four values where five are needed.
    const Case cases[] = {
        {"pending", "null", ""},
        {"pending", "{}", "missing field `id`"},
        {"migration_record", "null", ""},
        {"migration_record", R"({"reason":"r"})", "missing field `old_engine`"},
        {"knowledge_snapshot", "null", ""},
        {"revision", "18446744073709551615", ""},
        {"revision", "-1", "invalid value: integer `-1`, expected u64"},
        {"revision", "1.0", "invalid type: floating point `1.0`, expected u64"},
        {"revision", "null", "invalid type: null, expected u64"},
        {"max_retries", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"max_retries", "-1", "invalid value: integer `-1`, expected u32"},
        {"created_at", "-5", ""},
        {"created_at", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"updated_at", "1.5", "invalid type: floating point `1.5`, expected i64"},
        {"retry_counters", R"({"T1":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {"issue_counters", R"({"T1":-1})", "invalid value: integer `-1`, expected u32"},
        {"issue_counters", "null", "invalid type: null, expected a map"},
        {"declined_tests", R"(["a",1])", "invalid type: integer `1`, expected a string"},
        {"blocked_tests", "null", "invalid type: null, expected a sequence"},
        {"raw_eligible", "null", "invalid type: null, expected a boolean"},
        {"source_text", "null", "invalid type: null, expected a string"},
        {"state", R"("awaiting_user_result")",
         "unknown variant `awaiting_user_result`, expected one of `HYPOTHESIS_SET_ACTIVE`, `AWAITING_USER_RESULT`, "
         "`RETRY_REQUIRED`, `TEST_ABORTED`, `EVIDENCE_QUARANTINED`, `SESSION_SUSPENDED`, `MAX_RETRY_REACHED`, "
         "`MANUAL_REVIEW_REQUIRED`, `INSUFFICIENT_EVIDENCE`, `MULTIPLE_FAULTS_CANDIDATE`, `CAUSE_NOT_IDENTIFIED`"},
        {"state", R"({"SESSION_SUSPENDED":null})", ""},
        {"state", R"({"SESSION_SUSPENDED":0})", "invalid type: integer `0`, expected unit"},
        {"state", R"({"SESSION_SUSPENDED":null,"TEST_ABORTED":null})", "invalid value: map, expected map with a single key"},
        {"state", "null", "invalid type: null, expected string or map"},
        {"source_type", R"("raw_dorer_log")",
         "unknown variant `raw_dorer_log`, expected one of `RAW_DORER_LOG`, `THIRD_PARTY_ANALYZER_OUTPUT`, "
         "`AUTHOR_REPORTED_DIAGNOSIS`, `USER_INTERPRETATION`"},
        {"device", R"(["m","r",false,null])", "invalid length 4, expected struct Device with 5 elements"},
        // Unknown keys are dropped with whatever they hold, however often they come; a key
        // that differs from a field only in letter case is one of them.
        {"notes", R"({"deep":[[{"x":1}]]})", ""},
        {"notes", R"([1,[2]])", "", true},
        {"Session_id", R"("s")", ""},
    };
    const Session session = full_session();
    for (const Case& c : cases) {
        // Each case alters one member of an otherwise complete session, so no other member can
        // cause the failure.
        const std::string text = text_with_member(session, c.key, c.raw, c.twice);
        const auto [from_text, from_value] = read_both<Session>(text);
        if (c.failure.empty()) {
            EXPECT_EQ(from_text, "ok") << text;
            EXPECT_EQ(from_value, "ok") << text;
        } else {
            // Both paths must give the same message. Only the text reader knows a position, so it
            // is cut off before comparing.
            EXPECT_EQ(without_position(from_text), c.failure) << text;
            // Only the line is fixed here, as the column moves with each case; exact columns are
            // checked in the hostile text cases.
            EXPECT_NE(from_text.find(" at line 1 column "), std::string::npos) << from_text;
            EXPECT_EQ(from_value, c.failure) << text;
        }
    }
}

TEST(SessionRecord, AKnownKeyTwiceFailsTheTextButNotAValue) {
    const std::string text = text_with_member(full_session(), "revision", "3", true);
    const auto [from_text, from_value] = read_both<Session>(text);
    // Column 24 is the closing quote of the second key, counted in {"revision":3,"revision". In a
    // parsed value the key is there only once, so nothing is left to refuse.
    EXPECT_EQ(from_text, "duplicate field `revision` at line 1 column 24");
    EXPECT_EQ(from_value, "ok");
}

TEST(SessionRecord, PositionalFormNeedsAll27Values) {
    const json::Value members = session_to_json_value(full_session());
    // Declared order, not the value's byte order.
    json::Array in_order;
    // The names come from the record table because the value itself hands out its members in byte
    // order, which would put values under the wrong fields.
    for (std::string_view name : json::record_table<Session>.names) in_order.push_back(*members.get(name));
    const std::string positional = json::compact_json_text(json::Value(in_order));
    const Result<Session> read = session_from_json_str(positional);
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(*read, full_session());
    EXPECT_EQ(read_both<Session>(positional).second, "ok");

    // One value too few and one too many, 26 and 28, since either must fail and not be filled up
    // or cut short.
    json::Array short_one(in_order.begin(), in_order.end() - 1);
    EXPECT_EQ(read_both<Session>(json::compact_json_text(json::Value(short_one))).second,
              "invalid length 26, expected struct Session with 27 elements");
    json::Array long_one = in_order;
    long_one.push_back(json::Value());
    // The two paths notice the surplus differently: the text reader has its 27 values and finds
    // more text where the list should end, while the value reader knows the length of 28
    // beforehand.
    const auto [from_text, from_value] = read_both<Session>(json::compact_json_text(json::Value(long_one)));
    EXPECT_EQ(without_position(from_text), "trailing characters");
    EXPECT_EQ(from_value, "invalid length 28, expected fewer elements in array");
}

TEST(SessionRecord, HostileTextsFailCleanlyWithTheirPosition) {
    const std::string good = payload(full_session());
    // Each case supplies its own opening brace and a first member, then lets the rest of a good
    // payload follow. A failure thus comes from the added member.
    const std::string body = good.substr(1);  // after the opening brace
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    struct Case {
        std::string text;
        std::string failure;  // empty: reads
    };
    // Columns count bytes from 1. For the unclosed list, 9 bytes of {"extra": and 10,000 brackets
    // give 10009. For the snapshot, 22 bytes come before the list, so column 149 is the 127th
    // bracket, where the limit strikes. In the surrogate cases the first escape fills columns 17
    // to 22: a closing quote at 23 fails there, while a second escape is read to its end at 28
    // before it is refused.
    const Case cases[] = {
        // Skipped values are read through without a depth limit; held ones have one.
        {R"({"extra":)" + deep + "," + body, ""},
        {R"({"extra":)" + std::string(10'000, '['), "EOF while parsing a list at line 1 column 10009"},
        {R"({"knowledge_snapshot":)" + deep + "," + body, "recursion limit exceeded at line 1 column 149"},
        {"  \n" + good + "\t\r\n", ""},
        {good + " {}", "trailing characters at line 1 column " + std::to_string(good.size() + 2)},
        {good + "x", "trailing characters at line 1 column " + std::to_string(good.size() + 1)},
        {"{\"source_text\":\"\xC3\x28\"," + body, "invalid unicode code point at line 1 column 17"},
        {R"({"source_text":"\ud800",)" + body, "unexpected end of hex escape at line 1 column 23"},
        {R"({"source_text":"\ud800\u0041",)" + body, "lone leading surrogate in hex escape at line 1 column 28"},
        {"{\"extra\":\"\xFF\"," + body, "invalid unicode code point at line 1 column 11"},
        {R"({"pending":nul,)" + body, "expected ident at line 1 column 15"},
        {R"({"pending":nul)", "EOF while parsing a value at line 1 column 14"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        const Result<Session> read = session_from_json_str(c.text);
        if (c.failure.empty()) {
            EXPECT_TRUE(read) << read.error().code;
        } else {
            // Only the first 60 bytes are printed, as some of these texts run to thousands of
            // brackets.
            ASSERT_FALSE(read) << c.text.substr(0, 60);
            EXPECT_EQ(read.error().code, c.failure) << c.text.substr(0, 60);
        }
    }
}

TEST(SessionRecord, ReadsAtTheCursorOfALargerText) {
    const std::string text = "[" + payload(full_session()) + ",1]";
    json::TextReader reader(text);
    // The cursor has to stand on the payload before read_session_json is called, so the list is
    // opened and its first element reached by hand.
    ASSERT_TRUE(reader.begin_list());
    ASSERT_TRUE(reader.next_element(true));
    const Result<Session> read = read_session_json(reader);
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(read->revision, 7u);
    // The reader must stop right after the session's closing brace and leave the comma to the
    // caller; the check for trailing characters belongs to session_from_json_str.
    EXPECT_EQ(reader.peek(), ',');
}

TEST(SessionRecord, TheJournalValueTextIsTheCanonicalText) {
    // Blanks go, keys are sorted and numbers get one notation: 1e2 becomes 100.0, while 0.00001
    // stays in plain digits.
    const json::Value snapshot = *json::json_value_from_str(R"({ "b" : 1e2, "a" : [ 0.00001 ] })");
    EXPECT_EQ(journal_value_to_json_text(snapshot), R"({"a":[0.00001],"b":100.0})");
    Session session = full_session();
    // This form takes the session over, so the result is compared with a fresh full_session and
    // not with the moved-from variable.
    const json::Value reply = session_into_json_value(std::move(session));
    const Result<Session> back = session_from_json_value(reply);
    ASSERT_TRUE(back) << back.error().code;
    EXPECT_EQ(*back, full_session());
}

}  // namespace
}  // namespace vkr::diagnostic
