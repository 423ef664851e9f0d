/*
 * Tests the header field patterns on their own and the record built from them. The pattern tests
 * go through observe(), which returns the value sets and can also expose the evidence list; the
 * record tests call literal_metadata_observations() and look at its JSON. Sets are sorted and hold
 * distinct values, while evidence keeps repeats, so the expected counts and orders of the two
 * differ on purpose.
 */
#include "ocr_observation/literal_metadata.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "ocr_observation/metadata_fields.h"
#include "ocr_observation/regex_cache.h"

namespace vkr::ocr {
namespace {

// Keeps the set's byte order, so expected lists must be written sorted, not in the order of the
// text.
std::vector<std::string> as_vector(const std::set<std::string>& values) { return {values.begin(), values.end()}; }

// Callers interested only in the values pass no list, and the spans go to a throwaway one.
MetadataFieldSets observe(std::string_view text, FieldEvidence* observations = nullptr) {
    FieldEvidence scratch;
    return observe_metadata_fields(text::Subject::from(text).value(), observations ? *observations : scratch).value();
}

// Reading skips a pattern when the text holds none of its words, so a pattern that does not
// compile could stay unnoticed until such a text came along.
TEST(MetadataPatterns, EveryRowCompiles) {
    for (const MetadataPattern& row : kMetadataPatterns) {
        SCOPED_TRACE(row.field);
        EXPECT_TRUE(cached_regex(row.pattern));
    }
}

TEST(MetadataFields, KeysAndValueShapes) {
    // The pattern takes up to 220 characters after "Version". "Darwin Kernel Version" is 21
    // characters, so the expected value is cut at 241: those 21, a space and 219 of the 300 x's.
    const std::string long_kernel = "Darwin Kernel Version " + std::string(300, 'x');
    struct Case {
        std::string text;
        std::vector<std::string> bug_type, timestamp, kernel_version, incident_id;
    };
    // The empty rows mark the edges of the patterns. 12345 fails because no word boundary follows
    // its fourth digit, the ISO time because a T stands where white space is required, and
    // Date/Time, kernel_version and Incident Identifier because the key is not followed directly
    // by an optional quote and a colon. In the row with two times, the value without a fraction
    // sorts first, since a space is a lower byte than a dot.
    const std::vector<Case> cases = {
        {R"({"bug_type":"210"})", {"210"}, {}, {}, {}},
        {R"({'BUG_TYPE' : 210,)", {"210"}, {}, {}, {}},
        {"bug_type: 210\n", {"210"}, {}, {}, {}},
        {R"({"bug_type":12345})", {}, {}, {}, {}},
        {R"("timestamp":"2024-01-31 12:34:56.00 +0100", "date": "2024-01-31 12:34:56 -0800")",
         {},
         {"2024-01-31 12:34:56 -0800", "2024-01-31 12:34:56.00 +0100"},
         {},
         {}},
        {R"("timestamp":"2024-01-31T12:34:56Z")", {}, {}, {}, {}},
        {"Date/Time: 2024-01-31 12:34:56.00 +0100", {}, {}, {}, {}},
        {"\"kernel\":\"Darwin  Kernel\tVersion 23.4.0: Fri\\\"more\"", {}, {}, {"Darwin  Kernel\tVersion 23.4.0: Fri"}, {}},
        {"kernel_version: Darwin Kernel Version 23", {}, {}, {}, {}},
        {"kernel: " + long_kernel, {}, {}, {long_kernel.substr(0, 21 + 220)}, {}},
        {"kernel: Darwin Kernel Version 1\r\nx", {}, {}, {"Darwin Kernel Version 1"}, {}},
        {R"("incident":"ABCDEF01-2345-6789-ABCD-EF0123456789")", {}, {}, {}, {"ABCDEF01-2345-6789-ABCD-EF0123456789"}},
        {"Incident Identifier: ABCDEF01-2345-6789-ABCD-EF0123456789", {}, {}, {}, {}},
        // A caseless pattern takes the Kelvin sign for a k and the long s for an s.
        {"\"\u212Aernel\":\"Darwin \u212Aernel Version 23\"", {}, {}, {"Darwin \u212Aernel Version 23"}, {}},
        {"\"time\u017Ftamp\":\"2024-01-31 12:34:56.00 +0100\"", {}, {"2024-01-31 12:34:56.00 +0100"}, {}, {}},
    };
    // Each text alone, and after a long log of JSON lines that names no field.
    std::string log;
    while (log.size() < 100 * 1024) log += "{\"level\":\"warn\",\"msg\":\"panic\"}\n";
    // The log guards the word check made before matching: a field at the very end of over 100 KiB
    // of text must be found just as when it stands alone.
    for (const Case& c : cases) {
        for (const std::string& text : {c.text, log + c.text}) {
            // Traces only the case's own tail of the text, so a failure does not print the whole
            // log.
            SCOPED_TRACE(text.substr(text.size() - c.text.size()) + (text.size() > c.text.size() ? " after a log" : ""));
            const MetadataFieldSets sets = observe(text);
            EXPECT_EQ(as_vector(sets.bug_type), c.bug_type);
            EXPECT_EQ(as_vector(sets.timestamp), c.timestamp);
            EXPECT_EQ(as_vector(sets.kernel_version), c.kernel_version);
            EXPECT_EQ(as_vector(sets.incident_id), c.incident_id);
        }
    }
}

TEST(MetadataFields, ObservationsGoFieldByFieldAfterWhatTheListHeld) {
    FieldEvidence evidence;
    ASSERT_TRUE(evidence.admits("earlier"));
    evidence.push_back(json::Value("earlier"));
    // Bound before the observation runs, and the later checks see the new entries through it.
    const json::Array& observations = evidence.entries();
    const std::string text =
        R"({"incident_id":"bbbbbbbb-0000-0000-0000-000000000000","bug_type":"210",)"
        R"("incident":"aaaaaaaa-0000-0000-0000-000000000000"})";
    const MetadataFieldSets sets = observe(text, &evidence);
    EXPECT_EQ(as_vector(sets.incident_id),
              (std::vector<std::string>{"aaaaaaaa-0000-0000-0000-000000000000", "bbbbbbbb-0000-0000-0000-000000000000"}));
    // One entry was there before and three are new. The bug type comes ahead of the incident that
    // precedes it in the text, because patterns run in table order; within one field the text
    // order holds, so bbbbbbbb comes before aaaaaaaa although the set sorts them the other way.
    ASSERT_EQ(observations.size(), 4u);
    EXPECT_EQ(observations[0], json::Value("earlier"));
    EXPECT_EQ(*observations[1].get("field"), json::Value("bug_type"));
    EXPECT_EQ(*observations[2].get("value"), json::Value("bbbbbbbb-0000-0000-0000-000000000000"));
    EXPECT_EQ(*observations[3].get("value"), json::Value("aaaaaaaa-0000-0000-0000-000000000000"));
}

TEST(LiteralMetadata, NothingFoundStillSaysWhatItIs) {
    EXPECT_EQ(json::compact_json_text(literal_metadata_observations("no header here").value()),
              R"({"evidence_spans":[],"fields":{"bug_type":null,"incident_id":null,"kernel_version":null,)"
              R"("status":"LITERAL_UNVERIFIED_NOT_IOS_INFERENCE","timestamp":null},"relative_to":"INPUT_TEXT"})");
}

TEST(LiteralMetadata, AFieldIsStatedOnlyWhenItHasOneDistinctValue) {
    constexpr std::string_view kId = "01234567-89ab-cdef-0123-456789abcdef";
    const std::string text = std::string(R"({"bug_type":210,"incident_id":")") + std::string(kId) +
                             R"(","timestamp":"2024-01-31 12:34:56 +0100","date":"2024-02-01 00:00:00 +0100"})" +
                             "\nincident: " + std::string(kId) + "\n";
    const json::Value record = literal_metadata_observations(text).value();
    const json::Value& fields = *record.get("fields");
    EXPECT_EQ(*fields.get("bug_type"), json::Value("210"));
    EXPECT_EQ(*fields.get("incident_id"), json::Value(kId));
    EXPECT_TRUE(fields.get("timestamp")->is_null());
    // One span for the bug type, two for the identifier and two for the times make five. The
    // repeated identifier is still one distinct value, whereas the two differing times turn their
    // field to null without losing their spans.
    EXPECT_EQ(record.get("evidence_spans")->as_array().size(), 5u);

    const json::Value two_ids = literal_metadata_observations(
                                    "incident: 01234567-89ab-cdef-0123-456789abcdef incident: "
                                    "11234567-89ab-cdef-0123-456789abcdef")
                                    .value();
    EXPECT_TRUE(two_ids.get("fields")->get("incident_id")->is_null());
    EXPECT_EQ(two_ids.get("evidence_spans")->as_array().size(), 2u);
}

TEST(LiteralMetadata, ListsTheFirstSpansOfAFieldAndSaysWhenThereWereMore) {
    // Both runs expect the same span count: the limit is per field, so one incident line too many
    // is dropped while the bug type's span is still added. Only the flag tells the runs apart, and
    // it is absent, not false, when nothing was dropped.
    for (const std::size_t lines : {kMaxFieldObservations, kMaxFieldObservations + 1}) {
        SCOPED_TRACE(lines);
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) text += "incident: 01234567-89ab-cdef-0123-456789abcdef\n";
        text += "bug_type: 210\n";
        const json::Value record = literal_metadata_observations(text).value();
        // The one distinct identifier is still stated, and the bug type keeps its span.
        EXPECT_EQ(*record.get("fields")->get("incident_id"), json::Value("01234567-89ab-cdef-0123-456789abcdef"));
        EXPECT_EQ(record.get("evidence_spans")->as_array().size(), kMaxFieldObservations + 1);
        EXPECT_EQ(record.get("evidence_spans_limit_reached") != nullptr, lines > kMaxFieldObservations);
    }
}

TEST(LiteralMetadata, TextThatIsNotUtf8IsRefusedNotReadAsEmpty) {
    // The byte FF can never occur in UTF-8. A readable bug type stands before it, so neither a
    // partial reading nor an empty one would pass.
    const auto refused = literal_metadata_observations("bug_type: 210 \xFF");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "INVALID_UTF8");
}

}  // namespace
}  // namespace vkr::ocr
