// The record tables below are shaped like the system's own records (a refusing record
// with optional members, a skipping one holding a raw value, defaults, an enumeration
// member, an optional record left out when absent) and double as examples of declaring
// one.
#include "json/record.h"

#include <gtest/gtest.h>

#include "json/enum_checks_for_tests.h"

namespace vkr::json {
namespace example {

// Enumerations shaped like those of the diagnosis records.
enum class HypothesisStatus { Active, Supported, Weakened, Unresolved, RuledOutWithEvidence };
// The type_identity argument carries no data. It picks the overload and, through its template
// argument, makes this namespace an associated one, so an unqualified json_enum call can find the
// function by argument-dependent lookup.
constexpr auto json_enum(std::type_identity<HypothesisStatus>) {
    // The names are matched to the enumerators by position, not by spelling: "SUPPORTED" is second
    // and reads as Supported. Reordering or inserting on one side alone would silently shift the
    // meaning of the names that follow.
    return enumeration<HypothesisStatus>("HypothesisStatus", "ACTIVE", "SUPPORTED", "WEAKENED", "UNRESOLVED",
                                         "RULED_OUT_WITH_EVIDENCE");
}

enum class SourceType { RawDorerLog, ThirdPartyAnalyzerOutput, AuthorReportedDiagnosis, UserInterpretation };
constexpr auto json_enum(std::type_identity<SourceType>) {
    return enumeration<SourceType>("SourceType", "RAW_DORER_LOG", "THIRD_PARTY_ANALYZER_OUTPUT",
                                   "AUTHOR_REPORTED_DIAGNOSIS", "USER_INTERPRETATION");
}

// A small enumeration for the JsonEnum tests, short enough that the failure texts can list all its
// names.
enum class Tev { Valid, Partial, Invalid };
constexpr auto json_enum(std::type_identity<Tev>) { return enumeration<Tev>("Tev", "VALID", "PARTIAL", "INVALID"); }

// Shows how optional members differ between the two input forms. In an object either optional key
// may be left out, but in an array its place must still be filled: ["m","r",true] fails with
// length 3, while ["m","r",true,null,null] reads.
struct Device {
    std::string model;
    std::string board_revision;
    bool boardview_available = false;
    std::optional<std::string> net_mapping_version;
    std::optional<std::string> mapping_review_ref;
    // Besides serving the tests' EXPECT_EQ, this is needed by Session, whose own defaulted
    // comparison would be deleted if a member type could not be compared.
    friend bool operator==(const Device&, const Device&) = default;
};
constexpr auto json_record(std::type_identity<Device>) {
    // The order of the field calls is part of the format. It sets the places in the array form,
    // the key order of written text, the list in unknown-field messages, and which absent field is
    // reported first.
    return record<Device>("Device", UnknownKeys::Refuse, field("model", &Device::model),
                          field("board_revision", &Device::board_revision),
                          field("boardview_available", &Device::boardview_available),
                          field("net_mapping_version", &Device::net_mapping_version),
                          field("mapping_review_ref", &Device::mapping_review_ref));
}

// Four required members and no defaults, so the array form needs exactly four elements.
struct Audit {
    std::uint64_t sequence = 0;
    std::int64_t at = 0;
    std::string event;
    // A raw value takes any JSON, including null, so [1,2,"e",null] is a complete record. Its key
    // must still be present in the object form.
    Value detail;
    friend bool operator==(const Audit&, const Audit&) = default;
};
constexpr auto json_record(std::type_identity<Audit>) {
    return record<Audit>("Audit", UnknownKeys::Skip, field("sequence", &Audit::sequence),
                         field("at", &Audit::at), field("event", &Audit::event),
                         field("detail", &Audit::detail));
}

struct Change {
    std::string execution_id;
    // Empty braces give the enumerator with value zero, here Active, so a default-made Change is
    // not left indeterminate.
    HypothesisStatus from{};
    HypothesisStatus to{};
    friend bool operator==(const Change&, const Change&) = default;
};
constexpr auto json_record(std::type_identity<Change>) {
    return record<Change>("Change", UnknownKeys::Skip, field("execution_id", &Change::execution_id),
                          field("from", &Change::from), field("to", &Change::to));
}

// A skipping record that holds refusing ones, lists, a set, counters and a raw value.
struct Session {
    std::string session_id;
    std::uint32_t max_retries = 0;
    Device device;
    std::vector<Change> changes;
    // The input is a JSON array, but the set drops repeats and sorts: ["b","a","b"] is held as a
    // and b, and is written back in that order.
    std::set<std::string> declined_tests;
    // A key repeated inside this object is not an error, unlike a repeated record field. The last
    // one stands, so {"t":2,"t":3} holds 3.
    std::map<std::string, std::uint32_t> retry_counters;
    Value knowledge_snapshot;
    // An absent key reads as none. Without an omit flag on the field, none is written back as an
    // explicit null.
    std::optional<Audit> pending;
    friend bool operator==(const Session&, const Session&) = default;
};
constexpr auto json_record(std::type_identity<Session>) {
    return record<Session>("Session", UnknownKeys::Skip, field("session_id", &Session::session_id),
                           field("max_retries", &Session::max_retries), field("device", &Session::device),
                           field("changes", &Session::changes),
                           field("declined_tests", &Session::declined_tests),
                           field("retry_counters", &Session::retry_counters),
                           field("knowledge_snapshot", &Session::knowledge_snapshot),
                           field("pending", &Session::pending));
}

struct Intake {
    std::string raw_text;
    std::optional<std::string> input_bundle_ref;
    SourceType source_type{};
    std::optional<std::string> model_override;
    bool danger = false;
};
constexpr auto json_record(std::type_identity<Intake>) {
    // Only input_bundle_ref may be missing where an array ends. For ["text"] it becomes none and
    // reading moves on to source_type, the first place that cannot be filled, so the failure
    // reports length 2 although one element was given.
    return record<Intake>("Intake", UnknownKeys::Refuse, field("raw_text", &Intake::raw_text),
                          field("input_bundle_ref", &Intake::input_bundle_ref, kNoneWhenArrayEnds),
                          field("source_type", &Intake::source_type),
                          field("model_override", &Intake::model_override),
                          field("danger", &Intake::danger));
}

struct RuleEvidence {
    std::string pattern;
    // The initialisers here are the defaults themselves: a field marked kDefaulted keeps this
    // value when its key is absent.
    std::string pattern_type = "substring";
    std::string field_name = "dorer_string";
};
constexpr auto json_record(std::type_identity<RuleEvidence>) {
    // The JSON key of field_name is "field", so renaming the C++ member does not alter the format.
    // The pattern has no flag and stays required even though the other two may be left out.
    return record<RuleEvidence>("RuleEvidence", UnknownKeys::Skip, field("pattern", &RuleEvidence::pattern),
                                field("pattern_type", &RuleEvidence::pattern_type, kDefaulted),
                                field("field", &RuleEvidence::field_name, kDefaulted));
}

// Everything after schema_version is defaulted, which lets the array form stop early: [1] is a
// whole Rule.
struct Rule {
    std::int64_t schema_version = 0;
    std::vector<RuleEvidence> required;
    std::int64_t min_optional_matches = 0;
    std::string fault_domain = "unknown";
};
constexpr auto json_record(std::type_identity<Rule>) {
    return record<Rule>("Rule", UnknownKeys::Skip, field("schema_version", &Rule::schema_version),
                        field("required", &Rule::required, kDefaulted),
                        field("min_optional_matches", &Rule::min_optional_matches, kDefaulted),
                        field("fault_domain", &Rule::fault_domain, kDefaulted));
}

struct Selection {
    std::string record_id;
    std::uint64_t target_index = 0;
};
constexpr auto json_record(std::type_identity<Selection>) {
    // The last argument replaces the type name used in failure messages. The member is still a
    // std::uint64_t, but -1 is reported with "expected usize" instead of "expected u64".
    return record<Selection>("Selection", UnknownKeys::Refuse, field("record_id", &Selection::record_id),
                             field("target_index", &Selection::target_index, kRequired, "usize"));
}

struct Event {
    std::string event_id;
    std::string reported_at;
    std::optional<Selection> selected_candidate;
};
constexpr auto json_record(std::type_identity<Event>) {
    // The two flags act on different sides. kNoneWhenArrayEnds lets ["e","t"] read with no
    // selection, and kOmitWhenNone makes the writer leave the key out instead of writing null.
    return record<Event>("Event", UnknownKeys::Refuse, field("event_id", &Event::event_id),
                         field("reported_at", &Event::reported_at),
                         field("selected_candidate", &Event::selected_candidate,
                               kNoneWhenArrayEnds | kOmitWhenNone));
}

// One member for each scalar kind. All are defaulted, so a test can give a single member, such as
// {"u32":5}, and see no missing-field failure from the others.
struct Width {
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    bool flag = false;
    std::string text;
};
constexpr auto json_record(std::type_identity<Width>) {
    return record<Width>("Width", UnknownKeys::Skip, field("u32", &Width::u32, kDefaulted),
                         field("u64", &Width::u64, kDefaulted), field("i64", &Width::i64, kDefaulted),
                         field("flag", &Width::flag, kDefaulted), field("text", &Width::text, kDefaulted));
}

// Nothing, Single and Pair have zero, one and two fields because the unknown-field message is
// worded differently for each of these counts.
struct Nothing {};
constexpr auto json_record(std::type_identity<Nothing>) {
    return record<Nothing>("Nothing", UnknownKeys::Refuse);
}

struct Pair {
    std::string a;
    std::string b;
};
constexpr auto json_record(std::type_identity<Pair>) {
    return record<Pair>("Pair", UnknownKeys::Refuse, field("a", &Pair::a), field("b", &Pair::b));
}

struct Single {
    std::string only;
};
constexpr auto json_record(std::type_identity<Single>) {
    return record<Single>("Single", UnknownKeys::Refuse, field("only", &Single::only));
}

// Nests itself through a raw value: each level is one record object.
struct Shell {
    Value payload;
    // The list is what lets the type contain itself: std::vector may be named with an element type
    // that is still incomplete, whereas std::optional<Shell> could not be a member here. Being
    // optional, it also lets the innermost shell leave the key out.
    std::optional<std::vector<Shell>> inner;
};
constexpr auto json_record(std::type_identity<Shell>) {
    return record<Shell>("Shell", UnknownKeys::Skip, field("payload", &Shell::payload),
                         field("inner", &Shell::inner));
}

}  // namespace example

namespace {

using namespace example;

// Reads T from the text, and from the same text parsed into a value first; gives the
// failure texts ("ok" when the read succeeded).
template <class T>
std::pair<std::string, std::string> failures(std::string_view text) {
    // The first half of the pair comes from reading the text directly, so its failure ends with a
    // line and column. The second half goes through a Value, which has no positions, so the same
    // failure appears without them.
    const Result<T> from_text = from_json_text<T>(text);
    const Result<Value> value = json_value_from_str(text);
    // When the text does not parse at all, this keeps the parser's own message behind a "no value:
    // " prefix, which sets it apart from a failure of the record read. When it does parse, the
    // string is replaced below.
    std::string from_value = "no value: " + (value ? std::string() : value.error().code);
    if (value) {
        const Result<T> read = from_json_value<T>(*value);
        from_value = read ? "ok" : read.error().code;
    }
    return {from_text ? "ok" : from_text.error().code, from_value};
}

TEST(JsonRecord, ReadsTheObjectFormFromTextAndFromValues) {
    // One optional key is left out and the other is given as null. Both must end up as
    // std::nullopt.
    const std::string_view text =
        R"({"model":"iPhone12,1","board_revision":"820-01634","boardview_available":true,"mapping_review_ref":null})";
    const Device expected{"iPhone12,1", "820-01634", true, std::nullopt, std::nullopt};
    const Result<Device> from_text = from_json_text<Device>(text);
    ASSERT_TRUE(from_text) << from_text.error().code;
    EXPECT_EQ(*from_text, expected);
    // The parse result is dereferenced without its own check. That relies on the ASSERT above
    // having shown that the same text reads.
    const Result<Device> from_value = from_json_value<Device>(*json_value_from_str(text));
    ASSERT_TRUE(from_value) << from_value.error().code;
    EXPECT_EQ(*from_value, expected);
}

TEST(JsonRecord, RecordFailuresFromTextAndFromValues) {
    struct Case {
        std::string_view text;
        std::string_view from_text;
        std::string_view from_value;
    };
    // Columns count from 1 and name the last character read when the failure was found. In the
    // first case that is the closing brace, the 29th character, since absence is known only once
    // the object ends. In the unknown-key case it is the closing quote of "note", column 19,
    // before its value is read.
    const Case cases[] = {
        // The first absent required field in declared order, after a clean read.
        {R"({"boardview_available":false})", "missing field `model` at line 1 column 29",
         "missing field `model`"},
        // A present member of the wrong kind wins over an absent one.
        {R"({"model":"m","boardview_available":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 40",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"model":null,"board_revision":"r","boardview_available":true})",
         "invalid type: null, expected a string at line 1 column 13", "invalid type: null, expected a string"},
        {R"({"model":"m","note":1,"board_revision":"r","boardview_available":true})",
         "unknown field `note`, expected one of `model`, `board_revision`, `boardview_available`, "
         "`net_mapping_version`, `mapping_review_ref` at line 1 column 19",
         "unknown field `note`, expected one of `model`, `board_revision`, `boardview_available`, "
         "`net_mapping_version`, `mapping_review_ref`"},
        {"5", "invalid type: integer `5`, expected struct Device at line 1 column 1",
         "invalid type: integer `5`, expected struct Device"},
        {"null", "invalid type: null, expected struct Device at line 1 column 4",
         "invalid type: null, expected struct Device"},
        // The text ends where the next key is due.
        {R"({"model":"m",)", "EOF while parsing a value at line 1 column 13",
         "no value: EOF while parsing a value at line 1 column 13"},
        {R"({"model":"m","board_revision":"r","boardview_available":true} {})",
         "trailing characters at line 1 column 63", "no value: trailing characters at line 1 column 63"},
    };
    for (const Case& c : cases) {
        const auto [from_text, from_value] = failures<Device>(c.text);
        EXPECT_EQ(from_text, c.from_text) << c.text;
        EXPECT_EQ(from_value, c.from_value) << c.text;
    }
}

TEST(JsonRecord, UnknownKeyListsHaveOneTwoOrManyNames) {
    // The second half of the pair is used because a read from a value gives the message without a
    // position.
    EXPECT_EQ(failures<Nothing>(R"({"x":1})").second, "unknown field `x`, there are no fields");
    EXPECT_EQ(failures<Single>(R"({"x":1})").second, "unknown field `x`, expected `only`");
    EXPECT_EQ(failures<Pair>(R"({"x":1})").second, "unknown field `x`, expected `a` or `b`");
    // From a value, members are met in byte order: the upper-case key comes first.
    EXPECT_EQ(failures<Pair>(R"({"x":1,"X":2})").second, "unknown field `X`, expected `a` or `b`");
    // Text is read in the order written, so here the lower-case key is met first. Column 4 is its
    // closing quote.
    EXPECT_EQ(failures<Pair>(R"({"x":1,"X":2})").first,
              "unknown field `x`, expected `a` or `b` at line 1 column 4");
}

TEST(JsonRecord, RepeatedKeyFailsInTextButTheValueKeepsTheLastOne) {
    // The second value has the wrong kind on purpose, so the two ways of reading must fail
    // differently. Column 36 is the closing quote of the repeated key, while the parsed value has
    // already dropped the 1 and holds only "late".
    const std::string_view text = R"({"schema_version":1,"schema_version":"late"})";
    const auto [from_text, from_value] = failures<Rule>(text);
    // Found before the second value is read: its wrong kind is never reported.
    EXPECT_EQ(from_text, "duplicate field `schema_version` at line 1 column 36");
    EXPECT_EQ(from_value, "invalid type: string \"late\", expected i64");
    // With two values of the right kind the read from a value succeeds, which shows that
    // repetition is an error only when the record is read directly from text.
    const Result<Rule> later = from_json_value<Rule>(*json_value_from_str(R"({"schema_version":1,"schema_version":2})"));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->schema_version, 2);
}

TEST(JsonRecord, SkippedUnknownKeysMayRepeatAndNestBeyondTheLimit) {
    // 500 levels is well past the 127 that a held value may reach together with its record.
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    // The unknown key occurs twice, before and after a known one, with values of different kinds.
    // The reader must skip each and still pick up the pattern in between.
    const std::string text = R"({"match_field":)" + deep + R"(,"pattern":"wd","match_field":{"a":[1,{}]}})";
    const Result<RuleEvidence> read = from_json_text<RuleEvidence>(text);
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(read->pattern, "wd");
    EXPECT_EQ(read->field_name, "dorer_string");  // "match_field" is not "field"
    // Skipped values must still be well-formed.
    EXPECT_EQ(from_json_text<RuleEvidence>(R"({"x":[1,],"pattern":"p"})").error().code,
              "trailing comma at line 1 column 9");
}

// In the Audit case the record is level 1 and {"detail": takes 10 characters. The next 126
// brackets reach level 127, which is allowed; the 127th would be level 128, and it stands at
// column 10 + 127 = 137.
TEST(JsonRecord, HostileNestingFailsCleanlyInHeldAndSkippedValues) {
    // That is 104,857,600 brackets, enough that a reader using one call frame per bracket would
    // exhaust the stack instead of returning an error.
    const std::string opens(100u << 20, '[');
    // Skipped: read through with no nesting limit until the text runs out.
    const std::string skipped = R"({"pattern":"p","x":)" + opens;
    // The text is a single line, so the column where the input runs out equals the length of the
    // whole string.
    EXPECT_EQ(from_json_text<RuleEvidence>(skipped).error().code,
              "EOF while parsing a list at line 1 column " + std::to_string(skipped.size()));
    // Held: the nesting limit counts the record's own level.
    EXPECT_EQ(from_json_text<Audit>(R"({"detail":)" + opens).error().code,
              "recursion limit exceeded at line 1 column 137");
    // The first bracket opens the array form of Audit. The second stands where the sequence number
    // is due, so the read stops on a type failure at column 2, long before depth matters.
    EXPECT_EQ(from_json_text<Audit>(opens).error().code,
              "invalid type: sequence, expected u64 at line 1 column 2");
    std::string objects;
    // Only the outermost object is read as a Shell. The rest sit inside its raw payload, so this
    // checks the limit on objects in a held value, as the Audit case does for arrays.
    for (int i = 0; i < 10'000; ++i) objects += R"({"payload":)";
    // The first 24 characters are exactly the words "recursion limit exceeded"; the position after
    // them is left out of the comparison.
    EXPECT_EQ(from_json_text<Shell>(objects).error().code.substr(0, 24), "recursion limit exceeded");
}

TEST(JsonRecord, TheUnknownKeyRuleBelongsToEachRecord) {
    // The extra key sits inside the device. Session skips unknown keys but Device refuses them,
    // and the outer rule does not soften the inner one.
    const std::string_view nested_extra =
        R"({"session_id":"s","max_retries":1,"device":{"model":"m","board_revision":"r","boardview_available":true,"extra":[1]},)"
        R"("changes":[],"declined_tests":[],"retry_counters":{},"knowledge_snapshot":null})";
    EXPECT_EQ(failures<Session>(nested_extra).second,
              "unknown field `extra`, expected one of `model`, `board_revision`, `boardview_available`, "
              "`net_mapping_version`, `mapping_review_ref`");
    const std::string_view top_extra =
        R"({"extra":{"deep":[[{}]]},"session_id":"s","max_retries":1,"device":{"model":"m","board_revision":"r","boardview_available":true},)"
        R"("changes":[],"declined_tests":["b","a","b"],"retry_counters":{"t":2,"t":3},"knowledge_snapshot":null})";
    // The same key at the top level is skipped in both ways of reading. The input also repeats a
    // set element and a counter key, neither of which is a failure.
    EXPECT_EQ(failures<Session>(top_extra), std::make_pair(std::string("ok"), std::string("ok")));
    const Result<Session> session = from_json_text<Session>(top_extra);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->declined_tests, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(session->retry_counters.at("t"), 3u);
    EXPECT_TRUE(session->knowledge_snapshot.is_null());
    EXPECT_FALSE(session->pending.has_value());
    // Skipping discards: an unknown key is not kept in the record, so reading and rewriting a
    // document loses it.
    EXPECT_EQ(to_json_text(*session).find("extra"), std::string::npos);
}

TEST(JsonRecord, IntegerAndScalarMembersAcceptOnlyTheirKind) {
    struct Case {
        std::string_view member;
        std::string_view given;
        std::string_view failure;  // empty: reads
    };
    // The wording separates two refusals. An integer outside the range is an "invalid value",
    // while a number held as floating point is an "invalid type" even when it is whole, as 1.0 is.
    // Two integer spellings become floating point: -0, to keep its sign, and 18446744073709551616,
    // which is one more than a std::uint64_t can hold.
    const Case cases[] = {
        {"u32", "4294967295", ""},
        {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"u32", "-1", "invalid value: integer `-1`, expected u32"},
        {"u32", "1.0", "invalid type: floating point `1.0`, expected u32"},
        {"u32", "-0", "invalid type: floating point `-0.0`, expected u32"},
        {"u32", "\"5\"", "invalid type: string \"5\", expected u32"},
        {"u64", "18446744073709551615", ""},
        {"u64", "18446744073709551616",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        {"u64", "-1", "invalid value: integer `-1`, expected u64"},
        {"u64", "3.0", "invalid type: floating point `3.0`, expected u64"},
        {"i64", "-9223372036854775808", ""},
        {"i64", "9223372036854775807", ""},
        {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"i64", "1.0", "invalid type: floating point `1.0`, expected i64"},
        {"flag", "1", "invalid type: integer `1`, expected a boolean"},
        {"flag", "\"true\"", "invalid type: string \"true\", expected a boolean"},
        {"flag", "null", "invalid type: null, expected a boolean"},
        {"text", "null", "invalid type: null, expected a string"},
        {"text", "[]", "invalid type: sequence, expected a string"},
        {"text", "{}", "invalid type: map, expected a string"},
        {"text", "\"\"", ""},
    };
    for (const Case& c : cases) {
        // Builds a one-member object such as {"u32":-1}. The given text is pasted in unquoted, so
        // string cases in the table carry their own quotes.
        const std::string text = "{\"" + std::string(c.member) + "\":" + std::string(c.given) + "}";
        const auto [from_text, from_value] = failures<Width>(text);
        if (c.failure.empty()) {
            EXPECT_EQ(from_text, "ok") << text;
            EXPECT_EQ(from_value, "ok") << text;
        } else {
            // The position is cut off so that one expected text serves both ways of reading. If
            // the read wrongly succeeded, find gives npos, the whole "ok" is kept and the
            // comparison fails.
            EXPECT_EQ(from_text.substr(0, from_text.find(" at line ")), c.failure) << text;
            EXPECT_EQ(from_value, c.failure) << text;
        }
    }
    EXPECT_EQ(failures<Selection>(R"({"record_id":"r","target_index":-1})").second,
              "invalid value: integer `-1`, expected usize");
}

TEST(JsonRecord, DefaultsFillAbsentKeysButNullIsRefused) {
    // The defaults must also reach records nested in a list: the one evidence object gives only
    // its pattern.
    const Result<Rule> rule = from_json_text<Rule>(R"({"schema_version":1,"required":[{"pattern":"x"}]})");
    ASSERT_TRUE(rule) << rule.error().code;
    EXPECT_EQ(rule->fault_domain, "unknown");
    EXPECT_EQ(rule->min_optional_matches, 0);
    // An ASSERT rather than an EXPECT, because the next check indexes the first element.
    ASSERT_EQ(rule->required.size(), 1u);
    EXPECT_EQ(rule->required[0].pattern_type, "substring");
    // A default stands in for an absent key, not for a null. The null is read as the list itself
    // and refused for its kind.
    EXPECT_EQ(failures<Rule>(R"({"schema_version":1,"required":null})").second,
              "invalid type: null, expected a sequence");
    // The missing-field position sits just after the closing brace of the evidence object.
    EXPECT_EQ(failures<Rule>(R"({"required":[{"field":"x"}]})").first,
              "missing field `pattern` at line 1 column 26");
}

// A member given in the input replaces its default; it is never added to it.
struct Defaults {
    std::string domain = "unknown";
    // The containers start non-empty so that a reader which filled them in place would be caught:
    // given ["t"], it would produce ["default","t"].
    std::vector<std::string> tags = {"default"};
    std::set<std::string> ids = {"d"};
    std::map<std::string, std::uint32_t> counters = {{"d", 1}};
    // Both optional members hold a value here, so a device given without them shows whether the
    // whole record was replaced or merged with this one.
    Device device = Device{"default", "r", true, "v", "ref"};
};
constexpr auto json_record(std::type_identity<Defaults>) {
    return record<Defaults>("Defaults", UnknownKeys::Refuse, field("domain", &Defaults::domain, kDefaulted),
                            field("tags", &Defaults::tags, kDefaulted), field("ids", &Defaults::ids, kDefaulted),
                            field("counters", &Defaults::counters, kDefaulted),
                            field("device", &Defaults::device, kDefaulted));
}

TEST(JsonRecord, GivenMembersReplaceDefaults) {
    const std::string_view text =
        R"({"domain":"power","tags":["t"],"ids":["i"],"counters":{"c":2},"device":{"model":"m","board_revision":"b","boardview_available":false}})";
    // The two nulls at the end are the point of the device case. The input does not mention those
    // members, yet "v" and "ref" from the default must not survive.
    const std::string written =
        R"({"domain":"power","tags":["t"],"ids":["i"],"counters":{"c":2},"device":{"model":"m","board_revision":"b","boardview_available":false,"net_mapping_version":null,"mapping_review_ref":null}})";
    const Result<Defaults> from_text = from_json_text<Defaults>(text);
    ASSERT_TRUE(from_text) << from_text.error().code;
    EXPECT_EQ(to_json_text(*from_text), written);
    const Result<Defaults> from_value = from_json_value<Defaults>(*json_value_from_str(text));
    ASSERT_TRUE(from_value) << from_value.error().code;
    EXPECT_EQ(to_json_text(*from_value), written);
    // An empty object is valid because each field is defaulted. What is written is then exactly
    // the set of initialisers in the struct.
    EXPECT_EQ(to_json_text(*from_json_text<Defaults>("{}")),
              R"({"domain":"unknown","tags":["default"],"ids":["d"],"counters":{"d":1},"device":{"model":"default","board_revision":"r","boardview_available":true,"net_mapping_version":"v","mapping_review_ref":"ref"}})");
}

TEST(JsonRecord, PositionalFormCountsAndLeftovers) {
    struct Case {
        std::string_view record;
        std::string_view text;
        std::string_view from_text;
        std::string_view from_value;
    };
    // Surplus elements fail differently by source. In text the reader stops at the unexpected
    // character, column 15 for the 5 in [1,2,"e",null,5]. A parsed array has a known length, so
    // the message gives that count. Malformed arrays never become a value, which is why their last
    // entry is just "no value".
    const Case cases[] = {
        {"Audit", "[]", "invalid length 0, expected struct Audit with 4 elements at line 1 column 2",
         "invalid length 0, expected struct Audit with 4 elements"},
        {"Audit", R"([1,2,"e",null])", "ok", "ok"},
        {"Audit", R"([1,2,"e",null,5])", "trailing characters at line 1 column 15",
         "invalid length 5, expected fewer elements in array"},
        {"Audit", R"([1,2,"e",null,])", "trailing comma at line 1 column 15", "no value"},
        {"Audit", R"([1,2,"e",null 5])", "trailing characters at line 1 column 15", "no value"},
        // An early type failure wins over the count.
        {"Audit", R"(["1",2])", "invalid type: string \"1\", expected u64 at line 1 column 4",
         "invalid type: string \"1\", expected u64"},
        {"Device", R"(["m","r",true])", "invalid length 3, expected struct Device with 5 elements at line 1 column 14",
         "invalid length 3, expected struct Device with 5 elements"},
        {"Device", R"(["m","r",true,null,null])", "ok", "ok"},
        // The member that may be missing at the end is skipped; the count names the next.
        {"Intake", R"(["text"])", "invalid length 2, expected struct Intake with 5 elements at line 1 column 8",
         "invalid length 2, expected struct Intake with 5 elements"},
        {"Intake", R"(["text",null])", "invalid length 2, expected struct Intake with 5 elements at line 1 column 13",
         "invalid length 2, expected struct Intake with 5 elements"},
        {"Intake", R"(["text",null,"RAW_DORER_LOG",null,false])", "ok", "ok"},
        {"Rule", "[1]", "ok", "ok"},
        {"Event", R"(["e","t"])", "ok", "ok"},
        {"Event", R"(["e","t",["r",0]])", "ok", "ok"},
        {"Event", R"(["e","t",null,1])", "trailing characters at line 1 column 15",
         "invalid length 4, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        std::pair<std::string, std::string> got;
        // The table can only name the record as text, so the template argument is chosen here. A
        // name with no matching line leaves both strings empty and fails the comparison, so a new
        // record type in the table needs a line of its own.
        if (c.record == "Audit") got = failures<Audit>(c.text);
        if (c.record == "Device") got = failures<Device>(c.text);
        if (c.record == "Intake") got = failures<Intake>(c.text);
        if (c.record == "Rule") got = failures<Rule>(c.text);
        if (c.record == "Event") got = failures<Event>(c.text);
        EXPECT_EQ(got.first, c.from_text) << c.record << " " << c.text;
        // Only as many characters as the table gives are compared, which lets "no value" match
        // without repeating the parser's message.
        EXPECT_EQ(got.second.substr(0, c.from_value.size()), c.from_value) << c.record << " " << c.text;
    }
}

TEST(JsonRecord, NestedRecordsMayMixObjectAndPositionalForms) {
    // Eight elements for the eight fields of Session, in declared order. The two changes use
    // different forms, and the second also gives one status as a single-key object, so the form is
    // chosen afresh at each nested record and enumeration.
    const std::string_view text =
        R"(["s",3,["m","r",false,null,"ref"],[{"execution_id":"x","from":"ACTIVE","to":"WEAKENED"},["y","WEAKENED",{"SUPPORTED":null}]],)"
        R"(["b","a"],{"t":1},{"z":[1.5]},[7,-8,"ev",{"k":true}]])";
    const Result<Session> read = from_json_text<Session>(text);
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(read->device.mapping_review_ref, "ref");
    ASSERT_EQ(read->changes.size(), 2u);
    EXPECT_EQ(read->changes[1].to, HypothesisStatus::Supported);
    ASSERT_TRUE(read->pending.has_value());
    // The pending record comes from [7,-8,"ev",{"k":true}], and -8 is its second element, matching
    // the second declared field.
    EXPECT_EQ(read->pending->at, -8);
    const Result<Session> from_value = from_json_value<Session>(*json_value_from_str(text));
    ASSERT_TRUE(from_value) << from_value.error().code;
    EXPECT_EQ(*from_value, *read);
}

TEST(JsonRecord, CollectionsRefuseOtherKinds) {
    // Left open on purpose: it ends with a comma, and each check appends the two collection
    // members and the closing brace.
    const std::string base =
        R"({"session_id":"s","max_retries":1,"device":["m","r",true,null,null],"changes":[],"knowledge_snapshot":1,)";
    EXPECT_EQ(failures<Session>(base + R"("declined_tests":["a",1],"retry_counters":{}})").second,
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(failures<Session>(base + R"("declined_tests":[],"retry_counters":["a"]})").second,
              "invalid type: sequence, expected a map");
    EXPECT_EQ(failures<Session>(base + R"("declined_tests":{},"retry_counters":{}})").second,
              "invalid type: map, expected a sequence");
    EXPECT_EQ(failures<Session>(base + R"("declined_tests":[],"retry_counters":{"a":-1}})").second,
              "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(failures<Session>(base + R"("declined_tests":[],"retry_counters":{}})").second, "ok");
    // A list of records can be read directly as the top-level type. The second element lacks three
    // fields, and the one named is the first of them in declared order.
    EXPECT_EQ(failures<std::vector<Audit>>(R"([[1,2,"a",0],{"sequence":1}])").second,
              "missing field `at`");
}

TEST(JsonRecord, NestingCountsRecordLevelsAndHeldValuesAlike) {
    // depth = shells (each one object level, plus one list level per "inner") + payload.
    auto shells = [](std::size_t count, std::size_t payload_levels) {
        std::string text;
        // Written as i + 1 < count, not i < count - 1, because count is unsigned and the
        // subtraction would wrap around at zero.
        for (std::size_t i = 0; i + 1 < count; ++i) text += R"({"payload":0,"inner":[)";
        const std::string payload = payload_levels == 0 ? std::string("0")
                                                        : std::string(payload_levels, '[') +
                                                              std::string(payload_levels, ']');
        text += R"({"payload":)" + payload + "}";
        for (std::size_t i = 0; i + 1 < count; ++i) text += "]}";
        return text;
    };
    // 40 shells = 40 objects + 39 lists = 79 levels; the payload adds the rest.
    EXPECT_TRUE(from_json_text<Shell>(shells(40, 48)));
    // 79 levels plus 49 make 128, one past the limit, where the line above reaches exactly 127.
    // The pair pins the boundary from both sides.
    EXPECT_EQ(from_json_text<Shell>(shells(40, 49)).error().code.substr(0, 24), "recursion limit exceeded");
    EXPECT_TRUE(from_json_text<Shell>(shells(64, 0)));   // 127 record levels
    EXPECT_FALSE(from_json_text<Shell>(shells(65, 0)));  // 129
    // Values read into records are not depth-checked again (they came within the limit or
    // were built by code).
    Value deep(Array{});
    // Each pass wraps the current value in one more array, so the result is 1,001 arrays deep, far
    // beyond what the text reader accepts.
    for (int i = 0; i < 1000; ++i) deep = Value(Array{std::move(deep)});
    // The deep value is passed without a move because it is compared with the payload afterwards.
    const Result<Shell> from_value = from_json_value<Shell>(Value(Object{{"payload", deep}}));
    ASSERT_TRUE(from_value);
    EXPECT_EQ(from_value->payload, deep);
}

TEST(JsonRecord, WritersUseDeclaredOrderForTextAndByteOrderForValues) {
    // One optional is empty and one is filled, to show that both keys are written and the empty
    // one becomes null.
    const Device device{"m", "r", true, std::nullopt, "ref"};
    EXPECT_EQ(to_json_text(device),
              R"({"model":"m","board_revision":"r","boardview_available":true,"net_mapping_version":null,"mapping_review_ref":"ref"})");
    // Going through a value sorts the keys by byte. "board_revision" comes before
    // "boardview_available" because an underscore (0x5F) is lower than a v (0x76).
    EXPECT_EQ(compact_json_text(to_json_value(device)),
              R"({"board_revision":"r","boardview_available":true,"mapping_review_ref":"ref","model":"m","net_mapping_version":null})");
    Session session;
    session.session_id = "s";
    // Raw values inside a record follow byte order even in text output: z is given first but
    // written after a, while the record's own keys keep their declared order. The -0 comes back as
    // -0.0 and 2.0 keeps its fraction, since both are held as floating point.
    session.knowledge_snapshot = *json_value_from_str(R"({"z":1,"a":{"y":2.0,"b":-0}})");
    EXPECT_EQ(to_json_text(session),
              R"({"session_id":"s","max_retries":0,"device":{"model":"","board_revision":"","boardview_available":false,)"
              R"("net_mapping_version":null,"mapping_review_ref":null},"changes":[],"declined_tests":[],"retry_counters":{},)"
              R"("knowledge_snapshot":{"a":{"b":-0.0,"y":2.0},"z":1},"pending":null})");
}

TEST(JsonRecord, AnAbsentOmittableMemberLeavesNoKey) {
    Event event{"e1", "2024-01-01T00:00:00Z", std::nullopt};
    EXPECT_EQ(to_json_text(event), R"({"event_id":"e1","reported_at":"2024-01-01T00:00:00Z"})");
    // get returns a null pointer when there is no such key, which differs from a key that holds a
    // JSON null. The omission must therefore also hold for the value writer.
    EXPECT_EQ(to_json_value(event).get("selected_candidate"), nullptr);
    event.selected_candidate = Selection{"r", 3};
    EXPECT_EQ(to_json_text(event),
              R"({"event_id":"e1","reported_at":"2024-01-01T00:00:00Z","selected_candidate":{"record_id":"r","target_index":3}})");
    // Omitting the key is a rule for writing only. An explicit null is still accepted on input,
    // even though this record refuses unknown keys.
    EXPECT_TRUE(from_json_text<Event>(R"({"event_id":"e","reported_at":"t","selected_candidate":null})"));
}

TEST(JsonRecord, WrittenTextReadsBackAsAnEqualRecord) {
    Session session;
    // Mixes multi-byte UTF-8, plain quotes and a newline, so the writer has to escape some
    // characters and carry the others through. The letter q and the space also end the hex
    // escapes; a following hexadecimal digit would be taken into them.
    session.session_id = "\xE2\x80\x9Cquoted\xE2\x80\x9D \"id\"\n";
    session.max_retries = 4294967295u;
    session.device = Device{"m", "r", false, "v1", std::nullopt};
    session.changes = {Change{"x", HypothesisStatus::Active, HypothesisStatus::RuledOutWithEvidence}};
    session.declined_tests = {"b", "a"};
    session.retry_counters = {{"t", 2}, {"T", 0}};
    // 1 and 1.0 stand side by side because they must stay different kinds after a round trip;
    // merging them would break the equality check below.
    session.knowledge_snapshot = *json_value_from_str(R"({"policy":[1,1.0,-1,1e300,"x",null,{}]})");
    // Both integers are at the edge of their range. The lowest std::int64_t is written as a
    // subtraction because 9223372036854775808 without its sign does not fit the signed type.
    session.pending = Audit{18446744073709551615ull, -9223372036854775807 - 1, "ev", Value(Object{})};
    const std::string text = to_json_text(session);
    const Result<Session> back = from_json_text<Session>(text);
    ASSERT_TRUE(back) << back.error().code;
    EXPECT_EQ(*back, session);
    // Equality of records does not prove equal text, so the output is compared as well: writing
    // what was read must give the same bytes.
    EXPECT_EQ(to_json_text(*back), text);
    const Result<Session> from_value = from_json_value<Session>(to_json_value(session));
    ASSERT_TRUE(from_value) << from_value.error().code;
    EXPECT_EQ(*from_value, session);
}

TEST(JsonEnum, AcceptsTheNameOrASingleKeyObject) {
    struct Case {
        std::string_view text;
        std::string_view failure;  // empty: reads as PARTIAL
    };
    const Case cases[] = {
        {R"("PARTIAL")", ""},
        {R"({"PARTIAL":null})", ""},
        {R"( { "PARTIAL" : null } )", ""},
        {R"("P\u0041RTIAL")", ""},
        {R"("partial")", "unknown variant `partial`, expected one of `VALID`, `PARTIAL`, `INVALID`"},
        {R"(" PARTIAL")", "unknown variant ` PARTIAL`, expected one of `VALID`, `PARTIAL`, `INVALID`"},
        {R"({"partial":null})", "unknown variant `partial`, expected one of `VALID`, `PARTIAL`, `INVALID`"},
        {R"({"PARTIAL":1})", "invalid type: integer `1`, expected unit"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"PARTIAL":null,"VALID":null})", "invalid value: map, expected map with a single key"},
        {"1", "invalid type: integer `1`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {R"(["PARTIAL"])", "invalid type: sequence, expected string or map"},
    };
    for (const Case& c : cases) {
        const auto [from_text, from_value] = failures<Tev>(c.text);
        if (c.failure.empty()) {
            EXPECT_EQ(from_text, "ok") << c.text;
            EXPECT_EQ(from_value, "ok") << c.text;
            // Reading without a failure is not enough, since a wrong name-to-enumerator mapping
            // would also give "ok". The value itself is checked too.
            EXPECT_EQ(*from_json_text<Tev>(c.text), Tev::Partial);
        } else {
            EXPECT_EQ(from_text.substr(0, from_text.find(" at line ")), c.failure) << c.text;
            EXPECT_EQ(from_value, c.failure) << c.text;
        }
    }
}

TEST(JsonEnum, EveryVariantWrittenReadsBack) {
    // Each enumeration declared at the top has its own call, because the type is a template
    // argument. One added there is not covered until it gets a line here.
    expect_every_variant_round_trips<HypothesisStatus>();
    expect_every_variant_round_trips<SourceType>();
    expect_every_variant_round_trips<Tev>();
}

}  // namespace
}  // namespace vkr::json
