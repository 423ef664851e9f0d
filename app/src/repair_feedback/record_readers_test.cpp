// The repair-feedback records: both forms, unknown and missing keys, integer ranges, and the
// key order of written objects.
#include <gtest/gtest.h>

#include "repair_feedback/record_readers.h"
#include "json/writer.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::parse;

// The context in its keyed form with all eight keys present; the event built below embeds it, and
// the model test cuts one key out of it.
constexpr std::string_view kContext =
    R"({"session_id":"s","model":"iPhone12,1","family":"f","rule_ids":["r"],"pack_version":"p",)"
    R"("recognition_version":"v","suggested_components":[],"technical_tokens":["t"]})";
// The positional form: the place decides the field, so null in second place is the model, "f" the
// family, "p" the pack version and "v" the recognition version.
constexpr std::string_view kContextArray = R"(["s",null,"f",[],"p","v",[],[]])";
constexpr std::string_view kCandidate = R"({"record_id":"c","target_index":2,"target":"x","source_sha256":"d"})";

// The extra text goes in just before the closing brace, so it must bring its own leading comma;
// empty text gives an event of six keys without a selected candidate.
std::string event_with(std::string_view extra) {
    return std::string(R"({"event_id":"e","context":)") + std::string(kContext) +
           R"(,"component":"c","operation":"o","outcome":"u","reported_at":"t")" + std::string(extra) + "}";
}

// One input and whether the reader should accept it; the label names the case when an expectation
// fails.
struct ReadCase {
    const char* label;
    std::string text;
    bool reads;
};

TEST(FeedbackEventReader, AcceptsBothFormsAndRefusesWhatIsNotTheRecord) {
    // Positional form nested in positional form. Only the last place, the selected candidate, is
    // left out.
    const std::string six = std::string(R"(["e",)") + std::string(kContextArray) + R"(,"c","o","u","t"])";
    // Some texts are cut from good ones. The first 15 characters of the keyed event are its
    // opening brace and the whole event_id pair, so substr(15) goes on at the comma before the
    // context, and only the capital E differs. The array of eight drops the closing bracket, then
    // adds null for the candidate and a 1 that has no field.
    const ReadCase cases[] = {
        {"object", event_with(""), true},
        {"extra key", event_with(R"(,"note":"n")"), false},
        {"key in other case", std::string(R"({"Event_id":"e")") + event_with("").substr(15), false},
        {"selected candidate null", event_with(R"(,"selected_candidate":null)"), true},
        {"selected candidate empty object", event_with(R"(,"selected_candidate":{})"), false},
        {"selected candidate", event_with(std::string(R"(,"selected_candidate":)") + std::string(kCandidate)), true},
        {"array of six", six, true},
        {"array of five", std::string(R"(["e",)") + std::string(kContextArray) + R"(,"c","o","u"])", false},
        {"array of eight", six.substr(0, six.size() - 1) + R"(,null,1])", false},
        {"missing reported_at", std::string(R"({"event_id":"e","context":)") + std::string(kContext) +
                                    R"(,"component":"c","operation":"o","outcome":"u"})",
         false},
        {"string", R"("event")", false},
        {"null", "null", false},
    };
    for (const ReadCase& c : cases) {
        auto event = deserialize_feedback_event_value(parse(c.text));
        EXPECT_EQ(event.has_value(), c.reads) << c.label;
    }
    // A place left off the end must read as no candidate, not as an empty one.
    auto six_read = deserialize_feedback_event_value(parse(six));
    ASSERT_TRUE(six_read);
    EXPECT_FALSE(six_read->selected_candidate.has_value());
}

TEST(FeedbackContextReader, ModelMayBeLeftOutOnlyInTheObjectForm) {
    std::string no_model = std::string(kContext);
    // The erased text includes the comma after the pair, so what remains is still valid JSON and
    // the case tests the missing key, not a syntax error.
    no_model.erase(no_model.find(R"("model":"iPhone12,1",)"), std::string_view(R"("model":"iPhone12,1",)").size());
    // Without the null, every later value moves up one place: "f" stands where the model belongs
    // and a list where the family belongs. An absent model therefore has to be written as null in
    // an array.
    const ReadCase cases[] = {
        {"object without model", no_model, true},
        {"array with null model", std::string(kContextArray), true},
        {"array without model", R"(["s","f",[],"p","v",[],[]])", false},
        {"rule_ids null", R"(["s",null,"f",null,"p","v",[],[]])", false},
        {"rule_ids with a number", R"(["s",null,"f",[1],"p","v",[],[]])", false},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(feedback_context_from_json_value(parse(c.text)).has_value(), c.reads) << c.label;
    }
    auto read = feedback_context_from_json_value(parse(no_model));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->model.has_value());
}

// The limits are those of the field types: 4294967295 is the largest 32-bit unsigned value and the
// next number is refused. 1.0 is refused although it is whole, because it is written as a
// fraction.
TEST(IntegerFields, RangesAndKindsAreExact) {
    const struct {
        const char* number;
        bool reads;
    } schema_versions[] = {{"1", true}, {"4294967295", true}, {"1.0", false}, {"-1", false}, {"4294967296", false}};
    for (const auto& c : schema_versions) {
        const std::string pack = std::string(R"({"schema_version":)") + c.number + R"(,"records":[],"sha256":"d"})";
        EXPECT_EQ(deserialize_feedback_pack_value(parse(pack)).has_value(), c.reads) << c.number;
    }
    const struct {
        const char* number;
        bool reads;
    } indexes[] = {{"18446744073709551615", true}, {"-1", false}, {"2.5", false}};
    for (const auto& c : indexes) {
        const std::string candidate =
            std::string(R"({"record_id":"c","target_index":)") + c.number + R"(,"target":"x","source_sha256":"d"})";
        auto read = deserialize_candidate_selection_value(parse(candidate));
        EXPECT_EQ(read.has_value(), c.reads) << c.number;
        if (read) {
            // Only the first index reads, so one fixed expected value is enough; it shows that all
            // 64 bits survive, where a detour through a double would round.
            EXPECT_EQ(read->target_index, UINT64_MAX);
        }
    }
}

TEST(FeedbackWriters, AnEventWithoutCandidateLeavesTheKeyOut) {
    auto event = deserialize_feedback_event_value(parse(event_with("")));
    ASSERT_TRUE(event);
    const std::string written = json::compact_json_text(feedback_event_to_value(*event));
    EXPECT_EQ(written.find("selected_candidate"), std::string::npos);
    // The event gets a candidate before it is written again, so the round trip below covers the
    // nested record too.
    event->selected_candidate = deserialize_candidate_selection_value(parse(kCandidate)).value();
    // Keys come out in alphabetical order, not in the order they were read: kCandidate has
    // target_index second, the written text has it last.
    EXPECT_EQ(json::compact_json_text(candidate_selection_to_value(*event->selected_candidate)),
              R"({"record_id":"c","source_sha256":"d","target":"x","target_index":2})");
    // Reading back what was written gives the same record.
    auto again = deserialize_feedback_event_value(feedback_event_to_value(*event));
    ASSERT_TRUE(again);
    EXPECT_EQ(json::compact_json_text(feedback_event_to_value(*again)),
              json::compact_json_text(feedback_event_to_value(*event)));
}

// Unlike an event's missing candidate, a missing model keeps its key and is written as null.
TEST(FeedbackWriters, AContextWithoutModelWritesNull) {
    auto context = feedback_context_from_json_value(parse(kContextArray));
    ASSERT_TRUE(context);
    EXPECT_EQ(json::compact_json_text(feedback_context_to_value(*context)),
              R"({"family":"f","model":null,"pack_version":"p","recognition_version":"v","rule_ids":[],)"
              R"("session_id":"s","suggested_components":[],"technical_tokens":[]})");
    repair_feedback::Pack pack{7, {}, "d"};
    EXPECT_EQ(json::compact_json_text(feedback_pack_to_value(pack)), R"({"records":[],"schema_version":7,"sha256":"d"})");
}

}  // namespace
}  // namespace vkr
