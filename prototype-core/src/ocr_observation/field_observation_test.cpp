/*
 * Checks how single field readings are captured, normalized, refused, capped and reported as
 * errors. Most tests go through observe, which runs one pattern over one text with fresh evidence
 * and returns both the listed records and the distinct values. Tests that need evidence shared
 * between calls, or an error result, call ocr_field_observation directly. The patterns here are
 * local to the tests, so a case can pair a field with a pattern that breaks its rules.
 */
#include "ocr_observation/field_observation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "record_lists/capped_list_for_tests.h"

namespace vkr::ocr {
namespace {

// The blanks allowed around the comma let a capture span a line break, which the white space cases
// below depend on.
constexpr std::string_view kModelPattern = R"((?i)(iphone\s*[0-9]{1,2}\s*,\s*[0-9]{1,2}))";
// Takes up to three digits a part, one more than the accepted version shape. 117.4 is therefore
// captured whole and refused; with two digits the match would start at the second 1 and yield a
// false 17.4.
constexpr std::string_view kVersionPattern = R"(([0-9]{1,3}(?:\s*\.\s*[0-9]{1,3}){1,2}))";

struct Reading {
    FieldEvidence evidence;
    std::set<std::string> values;
    const json::Array& observations() const { return evidence.entries(); }
};

Reading observe(std::string_view text, std::string_view pattern, std::string_view field) {
    Reading reading;
    // value() expects success, so this helper suits only patterns that keep the contract.
    reading.values = ocr_field_observation(text::Subject::from(text).value(), pattern, field, reading.evidence).value();
    return reading;
}

std::string member(const json::Value& record, std::string_view key) {
    // The key must be present, since the result of get is dereferenced. Numbers come back bare and
    // strings keep their JSON quotes, hence "0" beside "\"iPhone11,8\"" in the expectations.
    return json::compact_json_text(*record.get(key));
}

TEST(FieldObservation, RecordsEightKeysWithSpanAndNamedNormalisation) {
    const Reading reading = observe("Model Identifier: iPhone12,1\n", kModelPattern, "model_identifier");
    ASSERT_EQ(reading.observations().size(), 1u);
    // The whole record is compared as text, so key order counts too. "Model Identifier: " takes 18
    // bytes and the reading 10, which gives the span 18 to 28 with an exclusive end.
    EXPECT_EQ(json::compact_json_text(reading.observations()[0]),
              R"({"confidence":"UNKNOWN","end_byte":28,"field":"model_identifier","level":"OCR_OBSERVATION",)"
              R"("normalization":"WHITESPACE_ONLY_NO_CHARACTER_CORRECTION","raw_value":"iPhone12,1",)"
              R"("start_byte":18,"value":"iPhone12,1"})");
}

TEST(FieldObservation, ModelIdentifierPrefixAndWhiteSpaceRules) {
    struct Case {
        std::string_view text;
        std::string_view value;
        std::string_view raw;
        std::string_view normalization;
    };
    const Case cases[] = {
        {"IPHONE14,2 ", "iPhone14,2", "IPHONE14,2", kIdentifierPrefixCase},
        {"iphone14 , 2;", "iPhone14,2", "iphone14 , 2", kIdentifierPrefixCase},
        // The code follows the raw capture only: blanks went, yet the prefix was right.
        {"iPhone12 ,\n1\"", "iPhone12,1", "iPhone12 ,\n1", kWhitespaceOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading reading = observe(c.text, kModelPattern, "model_identifier");
        ASSERT_EQ(reading.observations().size(), 1u);
        const json::Value& record = reading.observations()[0];
        EXPECT_EQ(*record.get("value"), json::Value(c.value));
        EXPECT_EQ(*record.get("raw_value"), json::Value(c.raw));
        EXPECT_EQ(*record.get("normalization"), json::Value(c.normalization));
        // The span covers the raw capture, blanks included: "iPhone12 ,\n1" is 12 bytes long
        // although its value has 10.
        EXPECT_EQ(record.get("end_byte")->unsigned_value() - record.get("start_byte")->unsigned_value(), c.raw.size());
    }
}

TEST(FieldObservation, ReadingsThatRunOnAreDropped) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
        std::string_view field;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"ends iPhone12,1.", kModelPattern, "model_identifier", {}},
        {"iPhone12,1|x", kModelPattern, "model_identifier", {}},
        {"iPhone12,1a", kModelPattern, "model_identifier", {}},
        // A third number would be read as another model: the whole token is dropped.
        {"iPhone12,1,3", kModelPattern, "model_identifier", {}},
        {"iPhone12,1 ", kModelPattern, "model_identifier", {"iPhone12,1"}},
        {"iPhone12,1\"", kModelPattern, "model_identifier", {"iPhone12,1"}},
        {"iPhone12,1;", kModelPattern, "model_identifier", {"iPhone12,1"}},
        {"iPhone12,1", kModelPattern, "model_identifier", {"iPhone12,1"}},
        {"iPhone12,1\xC3\xA9", kModelPattern, "model_identifier", {"iPhone12,1"}},
        {"iOS 17 . 4 . 1 ", kVersionPattern, "ios_version", {"17.4.1"}},
        {"17.4b", kVersionPattern, "ios_version", {}},
        {"17.4,", kVersionPattern, "ios_version", {"17.4"}},
        {"17.4.1.2", kVersionPattern, "ios_version", {}},
        {"17.123", R"(([0-9]{1,2}\.[0-9]{1,2}))", "ios_version", {}},
        {"117.4 ", kVersionPattern, "ios_version", {}},  // fails the version shape
        {"build 21E236.", R"(\b([0-9]{2}[A-Z][0-9]{1,4})\b)", "ios_build", {"21E236"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Reading reading = observe(c.text, c.pattern, c.field);
        EXPECT_EQ(std::vector<std::string>(reading.values.begin(), reading.values.end()), c.values);
        // Each text yields at most one accepted reading, so records and values must be equal in
        // number. A refused reading may leave neither.
        EXPECT_EQ(reading.observations().size(), c.values.size());
    }
}

TEST(FieldObservation, ObservationsInTextOrderValuesInByteOrder) {
    Reading reading;
    // An entry placed beforehand shows that a reading appends to the evidence and does not replace
    // it.
    ASSERT_TRUE(reading.evidence.admits("other"));
    reading.evidence.push_back(json::Value("kept"));
    reading.values = ocr_field_observation(text::Subject::from("iPhone12,1 and iPhone11,8 and iPhone12,1 ").value(),
                                           kModelPattern, "model_identifier", reading.evidence)
                         .value();
    // The repeated iPhone12,1 gives one value but two records. The set puts iPhone11,8 first,
    // although the text names it second.
    EXPECT_EQ(reading.values, (std::set<std::string>{"iPhone11,8", "iPhone12,1"}));
    ASSERT_EQ(reading.observations().size(), 4u);
    EXPECT_EQ(reading.observations()[0], json::Value("kept"));
    EXPECT_EQ(member(reading.observations()[1], "start_byte"), "0");
    EXPECT_EQ(member(reading.observations()[2], "value"), "\"iPhone11,8\"");
    // Two earlier readings of 10 bytes and two " and " of 5 bytes put the third reading at byte
    // 30.
    EXPECT_EQ(member(reading.observations()[3], "start_byte"), "30");
}

TEST(FieldObservation, ListsTheFirstObservationsOfEachFieldUpToTheCap) {
    for (const records::CapCase& c : records::cases_around_cap(kMaxFieldObservations)) {
        SCOPED_TRACE(c.count);
        std::string models;
        // The trailing blank keeps neighbours apart; without it the next "i" would make each
        // reading run on. The first number must stay below 100, because the pattern takes at most
        // two digits there.
        for (std::size_t i = 0; i < c.count; ++i) models += "iPhone" + std::to_string(i + 1) + ",1 ";
        Reading reading;
        reading.values = ocr_field_observation(text::Subject::from(models).value(), kModelPattern,
                                               "model_identifier", reading.evidence)
                             .value();
        // Another field keeps its own room however full the first one is.
        const std::set<std::string> versions =
            ocr_field_observation(text::Subject::from("17.4 ").value(), kVersionPattern, "ios_version", reading.evidence)
                .value();
        // The flag is shared by the whole list, so the version reading that did fit does not clear
        // it.
        EXPECT_EQ(reading.evidence.limit_reached(), c.limit_reached);
        // Every reading still counts as a value.
        EXPECT_EQ(reading.values.size(), c.count);
        EXPECT_EQ(versions.size(), 1u);
        const std::size_t listed = std::min(c.count, kMaxFieldObservations);
        // One more than the listed models, for the single version record that follows them.
        ASSERT_EQ(reading.observations().size(), listed + 1);
        for (std::size_t i = 0; i < listed; ++i) {
            ASSERT_EQ(*reading.observations()[i].get("value"), json::Value("iPhone" + std::to_string(i + 1) + ",1")) << i;
        }
        EXPECT_EQ(*reading.observations().back().get("field"), json::Value("ios_version"));

        json::Object record;
        // Moves the list out of the evidence, so this comes after the checks that read it.
        std::move(reading.evidence).insert_into(record, "evidence_spans");
        EXPECT_EQ(record.find("evidence_spans")->as_array().size(), listed + 1);
        EXPECT_EQ(record.contains("evidence_spans_limit_reached"), c.limit_reached);
    }
}

TEST(FieldObservation, OffsetsCountBytes) {
    const Reading reading = observe("\xE2\x80\xA2 iPhone12,1", kModelPattern, "model_identifier");
    ASSERT_EQ(reading.observations().size(), 1u);
    // The bullet takes three bytes and the blank one. Counting characters would give 2.
    EXPECT_EQ(member(reading.observations()[0], "start_byte"), "4");
}

TEST(FieldObservation, OnlyAsciiBlanksLeaveAValue) {
    // A vertical tab is not one of the five blanks, so the version keeps it and fails shape.
    EXPECT_TRUE(observe("17\v.4 ", R"(([0-9]{1,2}\s*\.[0-9]))", "ios_version").values.empty());
    // The vertical tab and the two bytes of the no-break space must survive, while the five listed
    // blanks go.
    EXPECT_EQ(remove_ascii_white_space(" a\tb\nc\fd\re\v\xC2\xA0"), "abcde\v\xC2\xA0");
}

TEST(FieldObservation, PatternsThatBreakTheContractAreFaultsNotReadings) {
    FieldEvidence observations;
    const text::Subject subject = text::Subject::from("iPad8,1 x").value();
    // The alternation matches "iPad" first, without group 1 taking part, so the call fails before
    // it reaches the "x".
    const auto unset = ocr_field_observation(subject, "(x)|iPad", "bug_type", observations);
    ASSERT_FALSE(unset);
    EXPECT_EQ(unset.error().code, kObservationPatternFault);
    // The capture iPad8,1 passes the run-on check, because a blank follows it, and then fails for
    // lack of the iPhone prefix.
    const auto not_iphone = ocr_field_observation(subject, R"((iPad[0-9],[0-9]))", "model_identifier", observations);
    ASSERT_FALSE(not_iphone);
    EXPECT_EQ(not_iphone.error().code, kObservationPatternFault);
    const auto broken = ocr_field_observation(subject, "(", "bug_type", observations);
    ASSERT_FALSE(broken);
    // A pattern that does not compile keeps the error code of the regex layer.
    EXPECT_EQ(broken.error().code, "REGEX_COMPILE");
    // All three calls share this evidence, and each fails before it asks for room.
    EXPECT_TRUE(observations.entries().empty());
}

}  // namespace
}  // namespace vkr::ocr
