// The text form the journal stores and hashes, and the text reader that reads payloads
// back: byte-exact writing, both shapes, and what the reader refuses.
#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/records.h"

namespace vkr::repair_feedback {
namespace {

using test_fixtures::event;

// The exact bytes expected for the fixture event's context, keys in declared order. A reordered or
// renamed field in the table shows up here as a mismatch.
constexpr std::string_view kContextText =
    R"({"session_id":"5a1d2c3b-0000-4000-8000-000000000001","model":"iPhone14,2","family":"SMC",)"
    R"("rule_ids":["SMC-BSC-0x400000","VKR-CASE-001"],"pack_version":"unified-research-20261111.1",)"
    R"("recognition_version":"recognition-20261001","suggested_components":["CHARGING_FLEX","VKR-CASE-001"],)"
    R"("technical_tokens":["SENSOR_INDEX_1:0x400000"]})";

// Builds the expected event text around any context. `tail` lands after `reported_at` and before
// the closing brace, so a case can splice in a candidate, an unknown key or a repeated one.
std::string event_text(std::string_view context = kContextText, std::string_view tail = "") {
    return std::string(R"({"event_id":"3f0c6f0e-1b2a-4c3d-8e4f-000000000001","context":)") + std::string(context) +
           R"(,"component":"CHARGING_FLEX","operation":"REPLACED","outcome":"RESOLVED",)"
           R"("reported_at":"2026-12-04T00:44:15.334Z")" +
           std::string(tail) + "}";
}

TEST(FeedbackTextForm, IsCompactInDeclaredOrderAndReadsBackToTheSameBytes) {
    EXPECT_EQ(feedback_event_text(event()), event_text());
    EXPECT_EQ(feedback_context_text(event().context), kContextText);

    Event with_candidate = event();
    // The target mixes a tab, a slash and non-ASCII letters: the tab must come out escaped as \t,
    // while the slash and the UTF-8 bytes are written as they are.
    with_candidate.selected_candidate = CandidateSelection{"VKR-CASE-001", 0, "Cáp\tsạc / đầu nối", "AB12"};
    const std::string text = feedback_event_text(with_candidate);
    EXPECT_TRUE(text.ends_with(R"(,"selected_candidate":{"record_id":"VKR-CASE-001","target_index":0,)"
                               "\"target\":\"Cáp\\tsạc / đầu nối\",\"source_sha256\":\"AB12\"}}"))
        << text;
    // Reading and writing again must give the same bytes, because the export digest is taken over
    // text rewritten from stored payloads, not over the payloads themselves.
    auto read = feedback_event_from_json_str(text);
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(feedback_event_text(*read), text);

    // The value form has byte-ordered keys; the journal's text starts with event_id.
    EXPECT_TRUE(json::compact_json_text(feedback_event_to_value(with_candidate)).starts_with(R"({"component":)"));
    // Sorting reaches nested records too: "family" leads the context here, where the text form
    // starts it with "session_id".
    EXPECT_TRUE(json::compact_json_text(feedback_event_to_value(with_candidate)).find(R"("context":{"family":)") !=
                std::string::npos);
}

// The two optional fields differ when empty: the candidate's key disappears, while the model stays
// as an explicit null. Both forms follow the same rule.
TEST(FeedbackTextForm, NoCandidateLeavesTheKeyOutAndNoModelIsNull) {
    Event e = event();
    e.context.model.reset();
    const std::string text = feedback_event_text(e);
    EXPECT_EQ(text.find("selected_candidate"), std::string::npos);
    EXPECT_NE(text.find(R"("model":null)"), std::string::npos);
    const std::string value = json::compact_json_text(feedback_event_to_value(e));
    EXPECT_EQ(value.find("selected_candidate"), std::string::npos);
    EXPECT_NE(value.find(R"("model":null)"), std::string::npos);
    // null read back is no model, and writes null again.
    auto read = feedback_event_from_json_str(text);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->context.model.has_value());
    EXPECT_EQ(feedback_event_text(*read), text);
}

// A refusal is compared as a prefix, so a case need not spell out the rest of the message or its
// position.
struct ReadCase {
    const char* label;
    std::string text;
    const char* refusal;  // the start of the description, or null when the text reads
};

TEST(FeedbackTextReader, ReadsBothShapesAndRefusesAnythingElseWhole) {
    std::string no_model(kContextText);
    // Removes the key together with its trailing comma, so what is left is a valid object that
    // merely lacks the model.
    no_model.erase(no_model.find(R"("model":"iPhone14,2",)"), std::string_view(R"("model":"iPhone14,2",)").size());
    // All eight positions are present, with null for the model, since the array form may not leave
    // a position out.
    const std::string context_array =
        R"(["5a1d2c3b-0000-4000-8000-000000000001",null,"SMC",[],"p","r",[],[]])";
    // Left without its closing bracket so that each case can end it differently: "]" gives six
    // positions, ",null]" gives seven, and ",null,1]" one too many.
    const std::string six = std::string(R"(["3f0c6f0e-1b2a-4c3d-8e4f-000000000001",)") + context_array +
                            R"(,"CHARGING_FLEX","REPLACED","RESOLVED","2026-12-04T00:44:15.334Z")";
    // The index is pasted in as raw JSON, not as a C++ number, so spellings such as 1.0, 1e3 or
    // 18446744073709551616, one above the largest 64-bit value, reach the reader unchanged.
    auto candidate = [](const char* index) {
        return std::string(R"(,"selected_candidate":{"record_id":"r","target_index":)") + index +
               R"(,"target":"t","source_sha256":"d"})";
    };
    // The index cases show that spelling counts as well as value: 1e3 equals 1000 but is refused,
    // because it is not written as an integer.
    const ReadCase cases[] = {
        {"keyed", event_text(), nullptr},
        {"blanks around every token", " \t\r\n" + event_text() + " \n", nullptr},
        {"context without model", event_text(no_model), nullptr},
        {"context as an array", event_text(context_array), nullptr},
        {"context array of seven", event_text(R"(["s",null,"SMC",[],"p","r",[]])"), "invalid length 7"},
        {"positional six", six + "]", nullptr},
        {"positional seven ending in null", six + ",null]", nullptr},
        {"positional eight", six + ",null,1]", "trailing characters"},
        {"comma before the closing bracket", six + ",]", "trailing comma"},
        {"one key more (a note)", event_text(kContextText, R"(,"note":"n")"), "unknown field `note`"},
        {"a key in another case", event_text(kContextText, R"(,"Outcome":"RESOLVED")"), "unknown field `Outcome`"},
        {"a key given twice", event_text(kContextText, R"(,"outcome":"RESOLVED")"), "duplicate field `outcome`"},
        {"data after the event", event_text() + " {}", "trailing characters"},
        {"a number where a text belongs", R"({"event_id":5})", "invalid type: integer `5`"},
        {"target_index 0", event_text(kContextText, candidate("0")), nullptr},
        {"target_index -1", event_text(kContextText, candidate("-1")), "invalid value"},
        {"target_index 1.0", event_text(kContextText, candidate("1.0")), "invalid type"},
        {"target_index 1e3", event_text(kContextText, candidate("1e3")), "invalid type"},
        {"target_index 2^64", event_text(kContextText, candidate("18446744073709551616")), "invalid"},
        {"a string where a list belongs", event_text(R"(["s",null,"f","r","p","r",[],[]])"), "invalid type"},
        {"null", "null", "invalid type: null"},
    };
    for (const ReadCase& c : cases) {
        auto read = feedback_event_from_json_str(c.text);
        if (c.refusal == nullptr) {
            // The streamed message is evaluated only when the expectation fails, so `error()` is
            // not called on a successful read.
            EXPECT_TRUE(read) << c.label << ": " << read.error().code;
            continue;
        }
        ASSERT_FALSE(read) << c.label;
        EXPECT_TRUE(read.error().code.starts_with(c.refusal)) << c.label << ": " << read.error().code;
        // Each refusal must also carry its position, whatever the kind of fault.
        EXPECT_NE(read.error().code.find(" at line "), std::string::npos) << c.label << ": " << read.error().code;
    }
    // The table proves only that the short form reads; this checks that a missing seventh position
    // means no candidate and a null model means no model.
    auto positional = feedback_event_from_json_str(six + "]");
    ASSERT_TRUE(positional);
    EXPECT_FALSE(positional->selected_candidate.has_value());
    EXPECT_FALSE(positional->context.model.has_value());
}

TEST(FeedbackTextReader, OptionalCandidateSelectionIsNullOrTheRecord) {
    struct Case {
        std::string_view text;
        std::string_view outcome;  // "none", "some", or the start of the failure
    };
    // "nul" ends too early and "nulx" has a wrong letter, so they fail with different messages.
    // "{}" is not taken as none: it goes to the record reader, which misses its first field.
    const Case cases[] = {
        {"null", "none"},
        {" \t\r\nnull", "none"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {R"({"record_id":"r","target_index":0,"target":"t","source_sha256":"d"})", "some"},
        {R"(["r",0,"t","d"])", "some"},
        {"{}", "missing field `record_id` at line 1 column 2"},
        {R"(["r",0,"t"])", "invalid length 3, expected struct CandidateSelection with 4 elements"},
        {"", "EOF while parsing a value"},
    };
    for (const Case& c : cases) {
        json::TextReader reader(c.text);
        const Result<std::optional<CandidateSelection>> read = read_optional_candidate_selection_json(reader);
        // Two layers are unfolded here: the result says whether the read worked, and the optional
        // inside it whether a candidate was there.
        const std::string got = !read ? read.error().code : *read ? "some" : "none";
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.text << ": " << got;
    }
}

}  // namespace
}  // namespace vkr::repair_feedback
