/*
 * Runs short report texts through ocr_dorer_observation with the compiled-in recognition pack and
 * no fallback, and compares chosen parts of the returned JSON record. A test hands in a text,
 * walks the record by key path, and matches the compact JSON found there character for character.
 * The tests share no mutable state, so they can run in any order. Between them they cover a
 * readable report, empty text, conflicting and repeated readings, tolerant label matching, byte
 * spans of evidence, list caps and the UTF-8 refusal.
 */
#include "ocr_observation/text_observation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_info/device_info.h"
#include "json/writer.h"
#include "ocr_observation/ambiguity.h"
#include "ocr_observation/field_observation.h"

namespace vkr::ocr {
namespace {

// The tests run from a build folder, which holds no pack: the compiled-in one is in force.
const recognition_db::PackSource& kPacks = recognition_db::PackSource::compiled_in_only();
using dorer::kMaxListedDeviceValues;

// Leaves the fallback at its null default, so the excerpt can come only from the module's own
// selection of a panic header. Meant for texts where the call is expected to succeed; the tests
// that look at an error call ocr_dorer_observation themselves.
json::Value observe(std::string_view text) { return ocr_dorer_observation(text, kPacks).value(); }

// Follows the keys down from the record and returns the compact JSON of what it reaches. Strings
// therefore come back with their quotes, which is why expected values are written like R"("SMC")",
// and object members have to match in the order they are written out.
std::string text_of(const json::Value& observation, std::initializer_list<std::string_view> path) {
    const json::Value* at = &observation;
    for (std::string_view key : path) {
        // Once a key is missing the pointer stays null for the rest of the path, so a broken path
        // ends in "<absent>". That differs from "null", which means the key is there and holds a
        // JSON null.
        at = at ? at->get(key) : nullptr;
    }
    return at ? json::compact_json_text(*at) : "<absent>";
}

// A one-line JSON header followed by a panic line and a debugger line. It has a model, a version,
// a build and a panic header, so nothing counts as missing, but no kernel version.
constexpr std::string_view kCleanReport =
    R"x({"bug_type":"210","timestamp":"2024-01-31 12:34:56.00 +0100","os_version":"iPhone OS 17.4.1 (21E236)",)x"
    R"("incident_id":"6F1C2A3B-1111-2222-3333-444455556666","product":"iPhone14,2"})"
    "\npanic(cpu 0 caller 0xfffffff0): SMC PANIC - ASSERTION FAILED\nDebugger message: panic\n";

TEST(TextObservation, CleanReportIsReadableButOnlyAPartialLog) {
    const json::Value observation = observe(kCleanReport);
    // The size check fails as soon as a key is added to or dropped from the record, even one that
    // no other expectation reads.
    EXPECT_EQ(observation.as_object().size(), 27u);
    EXPECT_EQ(text_of(observation, {"readability"}), R"("READABLE")");
    EXPECT_EQ(text_of(observation, {"completeness"}), R"("PARTIAL_LOG")");
    EXPECT_EQ(text_of(observation, {"group"}), R"("SMC")");
    EXPECT_EQ(text_of(observation, {"observed_group"}), R"("SMC")");
    // Nothing is missing here, yet further down review_required is still true: a full set of
    // fields does not lift the need for review.
    EXPECT_EQ(text_of(observation, {"missing"}), "[]");
    EXPECT_EQ(text_of(observation, {"field_states"}),
              R"({"BUILD":"EXTRACTED_UNVERIFIED","IOS":"EXTRACTED_UNVERIFIED","MODEL":"EXTRACTED_UNVERIFIED"})");
    EXPECT_EQ(text_of(observation, {"device_info", "model_identifier"}), R"("iPhone14,2")");
    EXPECT_EQ(text_of(observation, {"device_info", "ios_version"}), R"("17.4.1")");
    EXPECT_EQ(text_of(observation, {"device_info", "ios_build"}), R"("21E236")");
    // The excerpt keeps the panic line with its line break and stops before the "Debugger message"
    // line.
    EXPECT_EQ(text_of(observation, {"parsed", "dorer_string"}),
              R"("panic(cpu 0 caller 0xfffffff0): SMC PANIC - ASSERTION FAILED\n")");
    // The text has no kernel version, and the key is still present with null, so a reader of the
    // record need not tell an absent key from an unread value.
    EXPECT_EQ(text_of(observation, {"metadata"}),
              R"({"bug_type":"210","incident_id":"6F1C2A3B-1111-2222-3333-444455556666","kernel_version":null,)"
              R"("status":"LITERAL_UNVERIFIED_NOT_IOS_INFERENCE","timestamp":"2024-01-31 12:34:56.00 +0100"})");
    // The fixed claims: nothing here is verified hardware truth.
    EXPECT_EQ(text_of(observation, {"confidence"}), R"("UNKNOWN")");
    EXPECT_EQ(text_of(observation, {"physical_cause_confirmed"}), "false");
    EXPECT_EQ(text_of(observation, {"review_required"}), "true");
    EXPECT_EQ(text_of(observation, {"source_type"}), R"("USER_INTERPRETATION")");
    EXPECT_EQ(text_of(observation, {"smart_triage", "source"}), R"("OCR")");
    // The watchdog record stands both at the top level and inside the recognition record, and the
    // two must stay equal in content.
    EXPECT_EQ(*observation.get("watchdog"), *observation.get("recognition")->get("watchdog"));
    // The last evidence entry is the excerpt.
    const json::Array& spans = observation.get("evidence_spans")->as_array();
    // Stops the test here if the list is empty, because calling back() on an empty array is
    // undefined.
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(text_of(spans.back(), {"field"}), R"("dorer_excerpt")");
}

// Empty input is a successful call, not an error. Lists come back empty, the excerpt is an empty
// string and the model is null.
TEST(TextObservation, EmptyTextIsUnreadableWithNothingObserved) {
    const json::Value observation = observe("");
    EXPECT_EQ(text_of(observation, {"evidence_spans"}), "[]");
    EXPECT_EQ(text_of(observation, {"readability"}), R"("UNREADABLE")");
    EXPECT_EQ(text_of(observation, {"completeness"}), R"("INSUFFICIENT_DATA")");
    // This value appears even when there is no panic header at all; the absence shows only as
    // DORER_PREAMBLE in the missing list.
    EXPECT_EQ(text_of(observation, {"preamble_selection"}), R"("SINGLE_PREAMBLE")");
    EXPECT_EQ(text_of(observation, {"missing"}), R"(["MODEL","IOS","BUILD","DORER_PREAMBLE"])");
    EXPECT_EQ(text_of(observation, {"parsed", "dorer_string"}), R"("")");
    EXPECT_EQ(text_of(observation, {"parsed", "device_identifier"}), "null");
    EXPECT_EQ(text_of(observation, {"device_info", "observed_values"}),
              R"({"ios_builds":[],"ios_versions":[],"model_identifiers":[]})");
    EXPECT_EQ(text_of(observation, {"device_info", "conflicts"}), "[]");
}

TEST(TextObservation, ModelCandidatesAreReconciledOnlyByTheCatalog) {
    struct Case {
        std::string_view text;
        std::string_view model;
        std::string_view conflicts;
        std::string_view reconciliation;
        std::string_view group;
        std::string_view completeness;
    };
    // In the first row neither model is preferred, so the value is null and both stand in
    // conflicts. In the second the catalog rule picks iPhone14,2 over iPhone99,9, which empties
    // conflicts and moves the pair into model_reconciliation, still marked as not verified.
    const Case cases[] = {
        {"Product: iPhone14,2\nModel: iPhone14,3\n", "null",
         R"([{"field":"model_identifier","values":["iPhone14,2","iPhone14,3"]}])", "null", R"("CONFLICT")",
         R"("AMBIGUOUS")"},
        {"Product: iPhone14,2\nModel: iPhone99,9\n", R"("iPhone14,2")", "[]",
         R"({"observed":["iPhone14,2","iPhone99,9"],"rule":"model-catalog-v1","selected":"iPhone14,2",)"
         R"("status":"CATALOG_RESOLVED_CONFLICT","verified":false})",
         R"("INSUFFICIENT")", R"("INSUFFICIENT_DATA")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json::Value observation = observe(c.text);
        EXPECT_EQ(text_of(observation, {"device_info", "model_identifier"}), c.model);
        // The parsed record must carry the same model as device_info, null included, so a conflict
        // cannot be settled in one place and left open in the other.
        EXPECT_EQ(text_of(observation, {"parsed", "device_identifier"}), c.model);
        EXPECT_EQ(text_of(observation, {"device_info", "conflicts"}), c.conflicts);
        EXPECT_EQ(text_of(observation, {"device_info", "model_reconciliation"}), c.reconciliation);
        EXPECT_EQ(text_of(observation, {"group"}), c.group);
        EXPECT_EQ(text_of(observation, {"completeness"}), c.completeness);
    }
    const json::Value resolved = observe("Product: iPhone14,2\nModel: iPhone99,9\n");
    // After the catalog has chosen, observed_values holds just the selected model; the rejected
    // iPhone99,9 is still listed in model_reconciliation.
    EXPECT_EQ(text_of(resolved, {"device_info", "observed_values", "model_identifiers"}), R"(["iPhone14,2"])");
}

TEST(TextObservation, RepeatedReadingsCountOnceButKeepTheirEvidence) {
    const json::Value observation =
        observe("Product: iPhone14,2\nProduct: iPhone14,2\n\"product\" : • \"iPhone14,2\"\n");
    // Three readings of the same value collapse into one entry here, while the count below shows
    // that each reading keeps its own evidence span.
    EXPECT_EQ(text_of(observation, {"device_info", "observed_values", "model_identifiers"}), R"(["iPhone14,2"])");
    std::size_t model_spans = 0;
    for (const json::Value& span : observation.get("evidence_spans")->as_array()) {
        if (span.get("field")->as_string() == "model_identifier") ++model_spans;
    }
    EXPECT_EQ(model_spans, 3u);  // two plain lines, then the bulleted one by its own pattern
}

TEST(TextObservation, GlyphReadingIsACandidateNeverAValue) {
    // The token has a stray W in front and a dot where the comma belongs. The catalog rule can
    // suggest iPhone14,2 for it, but the suggestion stays in model_candidate and MODEL is still
    // missing. DORER_PREAMBLE is not missing, since the second line is a panic header.
    const json::Value observation = observe("Product: WiPhone14.2\npanic(cpu 0 caller 0x1): x\n");
    EXPECT_EQ(text_of(observation, {"device_info", "model_candidate", "value"}), R"("iPhone14,2")");
    EXPECT_EQ(text_of(observation, {"device_info", "model_candidate", "rule"}), R"("model-glyph-catalog-v1")");
    EXPECT_EQ(text_of(observation, {"device_info", "model_identifier"}), "null");
    EXPECT_EQ(text_of(observation, {"parsed", "device_identifier"}), "null");
    EXPECT_EQ(text_of(observation, {"missing"}), R"(["MODEL","IOS","BUILD"])");
    // The damaged token is also reported raw as an ambiguity.
    EXPECT_EQ(text_of(observation, {"field_states", "MODEL"}), R"("NOT_RECOVERED")");
}

TEST(TextObservation, DifferingReadingsLeaveMetadataAndVersionUnset) {
    const json::Value observation = observe(
        "\"kernel\": \"Darwin Kernel Version 23.4.0: a\"\n\"kernel\": \"Darwin Kernel Version 23.5.0: b\"\n"
        "iOS 16.1\niOS 16.7\npanic(cpu 0 caller 0x1): SMC PANIC\n");
    // Two differing kernel strings give null rather than the first or the last one. They do not
    // show up in the conflicts list, which holds the iOS versions 16.1 and 16.7 alone.
    EXPECT_EQ(text_of(observation, {"metadata", "kernel_version"}), "null");
    EXPECT_EQ(text_of(observation, {"device_info", "conflicts"}),
              R"([{"field":"ios_version","values":["16.1","16.7"]}])");
    EXPECT_EQ(text_of(observation, {"field_states", "IOS"}), R"("AMBIGUOUS")");
    EXPECT_EQ(text_of(observation, {"completeness"}), R"("AMBIGUOUS")");
    EXPECT_EQ(text_of(observation, {"readability"}), R"("PARTIAL")");
}

TEST(TextObservation, FieldLabelsReadAcrossBlanksQuotesAndSeparators) {
    struct Case {
        // An owning string, because some rows are built by concatenation with the blank run; a
        // view of such a temporary would dangle once the table is initialised.
        std::string text;
        std::vector<std::string_view> path;
        std::string_view expected;
    };
    // Long enough that a pattern with several adjacent blank repeats would try a great many ways
    // of splitting the run and could reach the regex limits, failing the call with REGEX_LIMIT.
    const std::string run(6400, ' ');
    // Blanks inside a value are dropped as well as those around the label: "iPhone14 , 2" reads as
    // iPhone14,2.
    const Case cases[] = {
        {"\"model\" \t : \"iPhone14,2\"", {"device_info", "model_identifier"}, R"("iPhone14,2")"},
        {"product ;  ' iPhone14 , 2", {"device_info", "model_identifier"}, R"("iPhone14,2")"},
        {"iOS Version : 17.4.1", {"device_info", "ios_version"}, R"("17.4.1")"},
        {"iPhone OS \"  16.1", {"device_info", "ios_version"}, R"("16.1")"},
        {"Build Number ' : '  21E236", {"device_info", "ios_build"}, R"("21E236")"},
        {"  'build' ; iPhone OS 17.4.1 (21E237)", {"device_info", "ios_build"}, R"("21E237")"},
        // A document's quotes around the report's product: a web page's, a string's escaped
        // ones, the escaped quote before the value read as a V.
        {"&quot;product&quot; : &quot;iPhone15,2&quot;,", {"device_info", "model_identifier"}, R"("iPhone15,2")"},
        {R"(,\n  \"product\" : \"iPhone16,1\",\n)", {"device_info", "model_identifier"}, R"("iPhone16,1")"},
        {R"(  \“product\" : ViPhone16,1\")", {"device_info", "model_identifier"}, R"("iPhone16,1")"},
        // Long blank runs beside a label that goes on with something else: no reading,
        // and no match-limit failure either.
        {"model" + run + "x , : iPhone", {"device_info", "model_identifier"}, "null"},
        {"iOS" + run + "x .", {"device_info", "ios_version"}, "null"},
        {"Build" + run + "x , : 1", {"device_info", "ios_build"}, "null"},
        {"model" + run + "iPhone14,2", {"device_info", "model_identifier"}, R"("iPhone14,2")"},
    };
    for (const Case& c : cases) {
        // Calls the function directly so that a failure is reported with its error code. Messages
        // quote the first 40 bytes of the text, which keeps the 6400 blanks out of the output.
        const Result<json::Value> observation = ocr_dorer_observation(c.text, kPacks);
        ASSERT_TRUE(observation) << c.text.substr(0, 40) << ": " << observation.error().code;
        const json::Value* at = &*observation;
        for (std::string_view key : c.path) at = at->get(key);
        // Rows that expect "null" need the key to be present with a JSON null, so a null pointer
        // here is a failure for them too.
        ASSERT_NE(at, nullptr) << c.text.substr(0, 40);
        EXPECT_EQ(json::compact_json_text(*at), c.expected) << c.text.substr(0, 40);
    }
}

// Each model reading is kept with the bytes of its value, however many quotes stand
// before, inside or between the labels.
TEST(TextObservation, QuotedModelLabelsPointAtTheirValues) {
    struct Case {
        std::string_view text;
        // Start and end byte offsets of each value, end exclusive and without the quotes. In the
        // first row the value starts at byte 12, after {"product":" and runs for ten bytes, giving
        // 12 to 22.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    };
    const Case cases[] = {
        {R"({"product":"iPhone14,2","model":"iPhone14,2"})", {{12, 22}, {33, 43}}},
        {R"(''model' : iPhone14,2)", {{11, 21}}},
        {R"("'product'"iPhone14,2 "'"modelCode": "iPhone14,2")", {{11, 21}, {38, 48}}},
        {R"("product""model":"iPhone14,2")", {{18, 28}}},
        {R"("product" "iPhone14,2" "Model Identifier: iPhone14,2)", {{11, 21}, {42, 52}}},
        {R"(x"modelCode":"iPhone14,2"model:iPhone14,2)", {{14, 24}, {31, 41}}},
    };
    for (const Case& c : cases) {
        const json::Value observation = observe(c.text);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        for (const json::Value& span : observation.get("evidence_spans")->as_array()) {
            // The evidence list mixes the spans of different fields, so only the model readings
            // are kept for the comparison.
            if (span.get("field")->as_string() != "model_identifier") continue;
            spans.emplace_back(span.get("start_byte")->unsigned_value(), span.get("end_byte")->unsigned_value());
        }
        // Order counts as well: the spans are expected in the order in which the values stand in
        // the text.
        EXPECT_EQ(spans, c.spans) << c.text;
        EXPECT_EQ(text_of(observation, {"device_info", "model_identifier"}), R"("iPhone14,2")") << c.text;
    }
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

// Distinct identifiers the catalog does not know, then one it knows: the reconciliation
// selects the known one and lists what it saw.
std::string model_lines(std::size_t distinct) {
    std::string text;
    // For distinct = 3 this writes iPhone9101,1 and iPhone9102,1, and the known iPhone14,2 follows
    // as the third, so the text holds exactly that many different identifiers.
    for (std::size_t i = 1; i < distinct; ++i) text += "Product: iPhone9" + std::to_string(100 + i) + ",1\n";
    return text + "Product: iPhone14,2\n";
}

TEST(TextObservation, ListsThatReachTheirCapSayTheyStoppedThere) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string_view> list;  // path to the list
        std::size_t listed;
        bool limit_reached;
    };
    const std::vector<std::string_view> reconciled{"device_info", "model_reconciliation", "observed"};
    // Each cap is tried at its exact size and one above it. A list that is just full carries no
    // flag; the flag appears only when something was left out, as with one identifier more than
    // kMaxListedDeviceValues.
    const std::vector<Case> cases = {
        {"models under", model_lines(kMaxListedDeviceValues - 1), reconciled, kMaxListedDeviceValues - 1, false},
        {"models at", model_lines(kMaxListedDeviceValues), reconciled, kMaxListedDeviceValues, false},
        {"models over", model_lines(kMaxListedDeviceValues + 1), reconciled, kMaxListedDeviceValues, true},
        {"readings at", repeated("Product: iPhone14,2\n", kMaxFieldObservations), {"evidence_spans"},
         kMaxFieldObservations, false},
        {"readings over", repeated("Product: iPhone14,2\n", kMaxFieldObservations + 1), {"evidence_spans"},
         kMaxFieldObservations, true},
        {"tokens at", repeated("iPhone. ", kMaxAmbiguousFields), {"ambiguous_fields"}, kMaxAmbiguousFields, false},
        {"tokens over", repeated("iPhone. ", kMaxAmbiguousFields + 1), {"ambiguous_fields"}, kMaxAmbiguousFields, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json::Value observation = observe(c.text);
        const json::Value* holder = &observation;
        // Stops one key short of the list, because the flag sits beside the list in the same
        // object. For a one-key path the loop does not run and the holder is the observation
        // itself.
        for (std::size_t i = 0; i + 1 < c.list.size(); ++i) holder = holder->get(c.list[i]);
        ASSERT_NE(holder, nullptr);
        const std::string flag = std::string(c.list.back()) + "_limit_reached";
        EXPECT_EQ(holder->get(c.list.back())->as_array().size(), c.listed);
        // Below or at the cap the flag key must be absent altogether, not present with false.
        EXPECT_EQ(holder->get(flag) != nullptr, c.limit_reached);
        if (c.limit_reached) {
            EXPECT_EQ(*holder->get(flag), json::Value(true));
        }
    }
    // Past the cap the decision still weighs every identifier: the known one is selected.
    const json::Value over = observe(model_lines(kMaxListedDeviceValues + 1));
    EXPECT_EQ(text_of(over, {"device_info", "model_identifier"}), R"("iPhone14,2")");
    const json::Array& observed = over.get("device_info")->get("model_reconciliation")->get("observed")->as_array();
    // The known model is on the last line of the text but first in the list, so the cut at the cap
    // does not drop it. The unknown ones follow, starting with iPhone9101,1.
    EXPECT_EQ(observed.front(), json::Value("iPhone14,2"));
    EXPECT_EQ(observed.at(1), json::Value("iPhone9101,1"));
}

TEST(TextObservation, RefusesTextThatIsNotUtf8) {
    // The byte 0xFF cannot occur anywhere in valid UTF-8, so a single one is enough to make the
    // call fail instead of returning a record.
    EXPECT_EQ(ocr_dorer_observation("\xff", kPacks).error().code, "INVALID_UTF8");
}

}  // namespace
}  // namespace vkr::ocr
