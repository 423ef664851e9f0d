// The guided measurement card: what is missing or out of place, and in which order it is found.
#include "atlas/guide_card.h"

#include <gtest/gtest.h>

#include "atlas/fixtures_for_tests.h"

namespace vkr::atlas {
namespace {

using test_support::full_guide_card;
using test_support::parse;

// Turns the status into text so that success and each error code can stand in the same expected
// column.
std::string outcome(const json::Value& card) {
    const Status status = validate_guide_card(card);
    return status ? "ok" : status.error().code;
}

// Starts from a complete card, so the changed member is the only fault. It relies on insert
// replacing a member that already exists, such as red_y.
json::Value with(std::string_view key, json::Value value) {
    json::Value card = full_guide_card();
    card.as_object().insert(std::string(key), std::move(value));
    return card;
}

json::Value without(std::string_view key) {
    json::Value card = full_guide_card();
    card.as_object().erase(key);
    return card;
}

// The one-fault rows tie each rule to its code; the last two rows carry several faults to show
// which is found first.
TEST(GuideCard, EachRuleInItsOrder) {
    struct Case {
        const char* name;
        json::Value card;
        const char* expected;
    };
    const Case cases[] = {
        {"complete", full_guide_card(), "ok"},
        {"other keys ignored", with("notes", parse("[1]")), "ok"},
        {"no card", json::Value(), "GUIDE_INCOMPLETE"},
        {"empty card", json::Value::empty_object(), "GUIDE_INCOMPLETE"},
        {"fail_branch lacks en", with("fail_branch", parse(R"({"vi":"x"})")), "GUIDE_INCOMPLETE"},
        {"blank vi", with("title", parse(R"({"vi":"  ","en":"x"})")), "GUIDE_INCOMPLETE"},
        {"entry not an object", with("safety", json::Value("x")), "GUIDE_INCOMPLETE"},
        {"tool in lower case", with("tool", json::Value("digital_multimeter")), "GUIDE_INCOMPLETE"},
        {"tool missing", without("tool"), "GUIDE_INCOMPLETE"},
        {"tool_model missing", without("tool_model"), "REQUIRED_FIELD"},
        {"provenance blank", with("provenance", json::Value(" ")), "REQUIRED_FIELD"},
        {"black_x as text", with("black_x", json::Value("0.1")), "INVALID_NUMBER"},
        {"red_y at 1", with("red_y", json::Value(1.0)), "ok"},
        {"red_y past 1", with("red_y", json::Value(1.0001)), "INVALID_COORDINATE"},
        {"black_y below 0", with("black_y", json::Value(-0.01)), "INVALID_COORDINATE"},
        // Checked one coordinate at a time: an early bad range wins over a later bad type.
        {"range before later type", [] {
             // Both members are wrong: 2 lies outside 0..1 and "x" is no number. Checking all
             // types first would give INVALID_NUMBER instead.
             json::Value card = with("black_x", json::Value(2));
             card.as_object().insert("red_x", json::Value("x"));
             return card;
         }(), "INVALID_COORDINATE"},
        // Texts come before the tool, the tool before the required texts.
        {"texts first", [] {
             // A missing text and a missing tool share one code, so the result shows that a
             // GUIDE_INCOMPLETE check ran before tool_model, which alone would give
             // REQUIRED_FIELD.
             json::Value card = without("tool");
             card.as_object().erase("before");
             card.as_object().erase("tool_model");
             return card;
         }(), "GUIDE_INCOMPLETE"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.card), c.expected) << c.name;
}

}  // namespace
}  // namespace vkr::atlas
