/*
 * Checks the dot-loss rule on one hand-built screenshot that meets all of its conditions, then on
 * variants of it. `Inputs` holds that starting state in three parts that must agree: the passes,
 * the distinct values per field, and the readings that name passes by index. Tests change a copy
 * and call `reconcile`, which unwraps the result and leaves just the question whether a record
 * came back. Positions matter: the evidence points at passes 2 and 3, and the re-check stands at
 * index 4.
 */
#include "ocr_observation/ios_reconcile.h"

#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vkr::ocr {
namespace {

// The expected offsets are counted in this text. The first version begins at 27: 2 bytes for the
// brace and newline, 15 through the opening quote of the value, 10 for "iPhone OS ". The second
// begins at 65: 45 bytes of earlier lines, 10 through the opening quote, and 10 again.
constexpr std::string_view kRecheckText =
    "{\n\"os_version\": \"iPhone OS 17.4.1 (21E236)\",\n\"build\": \"iPhone OS 17.4.1 (21E236)\"\n}";

// The rule looks at the number of entries alone, so plain numbers can take the place of points.
json::Value polygon() { return json::Array{json::Value(0.0), json::Value(1.0), json::Value(2.0), json::Value(3.0)}; }

// `lines` stays the same whatever `layout` is, so a case with another text changes what the
// pattern finds but not the anchoring. Raw and layout text are both set from `layout`, because a
// pass where they differ is skipped.
json::Value recheck_pass(std::string layout = std::string(kRecheckText)) {
    json::Array lines{json::Object{{"text", "\"os_version\": \"iPhone OS 17.4.1 (21E236)\","}, {"source_polygon", polygon()}},
                      json::Object{{"text", "\"build\": \"iPhone OS 17.4.1 (21E236)\""}, {"source_polygon", polygon()}}};
    return json::Object{{"confidence", "UNKNOWN"},
                        {"engine", "QA_I6_BOUNDED_REGION_EN_v3_OFFLINE"},
                        {"layout_text", layout},
                        {"lines", json::Value(std::move(lines))},
                        {"purpose", "IOS_SOURCE_FIELD_RECHECK"},
                        {"raw_text", layout},
                        {"region", json::Object{{"coordinate_space", "ORIENTED_ROTATED_SOURCE"}}}};
}

// Without a `purpose` member such a pass is not taken for a re-check; it is there for the readings
// to point at.
json::Value plain_pass(std::string_view preprocessing) { return json::Object{{"preprocessing", preprocessing}}; }

// Passes 0-3: two colour passes, two thresholded derivatives; pass 4 is the re-check.
json::Value ocr_with(json::Value recheck) {
    json::Array passes{plain_pass("COLOR"), plain_pass("COLOR"), plain_pass("GRAYSCALE_OTSU_DERIVATIVE_ONLY"),
                       plain_pass("GRAYSCALE_OTSU_DERIVATIVE_ONLY"), std::move(recheck)};
    return json::Array{json::Object{{"passes", json::Value(std::move(passes))}}};
}

json::Value version_reading(std::string_view value, std::uint64_t pass_index) {
    return json::Object{{"field", "ios_version"}, {"image_index", 0u}, {"pass_index", pass_index}, {"value", value}};
}

struct Inputs {
    json::Value ocr = ocr_with(recheck_pass());
    PassFieldValues values{{"ios_version", {"17.4.1", "17.41"}}, {"ios_build", {"21E236"}}};
    // The 17.4.1 reading from colour pass 0 does no harm, as the origin is checked for readings of
    // the alternative alone, and those of 17.41 come from passes 2 and 3.
    json::Array evidence{version_reading("17.4.1", 0), version_reading("17.41", 2), version_reading("17.41", 3)};
};

std::optional<json::Value> reconcile(const Inputs& in) {
    return reconcile_ios_version_build(in.ocr, in.values, in.evidence).value();
}

TEST(IosReconcile, SelectsTheExplicitSourceFieldsOverADerivativeDotLoss) {
    const std::optional<json::Value> result = reconcile(Inputs{});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result->get("selected"), json::Value("17.4.1"));
    EXPECT_EQ(json::compact_json_text(*result->get("retained_alternatives")), R"(["17.4.1","17.41"])");
    // The readings come back whole and in evidence order, without the one of the selected version.
    EXPECT_EQ(json::compact_json_text(*result->get("derivative_disagreements")),
              R"([{"field":"ios_version","image_index":0,"pass_index":2,"value":"17.41"},)"
              R"({"field":"ios_version","image_index":0,"pass_index":3,"value":"17.41"}])");
    EXPECT_EQ(json::compact_json_text(*result->get("source_fields")),
              R"([{"build":"21E236","end_byte":33,"field":"os_version","image_index":0,"pass_index":4,)"
              R"("raw_version":"17.4.1","relative_to":"OCR_PASS_LAYOUT_TEXT","start_byte":27},)"
              R"({"build":"21E236","end_byte":71,"field":"build","image_index":0,"pass_index":4,)"
              R"("raw_version":"17.4.1","relative_to":"OCR_PASS_LAYOUT_TEXT","start_byte":65}])");
    EXPECT_EQ(*result->get("status"), json::Value("RESOLVED_SOURCE_CORROBORATED_OCR_UNVERIFIED"));
    EXPECT_EQ(*result->get("not_pass_majority"), json::Value(true));
    EXPECT_EQ(*result->get("review_required"), json::Value(true));

    Inputs first_dot_lost;
    // Here the first full stop is lost, giving 174.1. The set and the evidence must change
    // together, since the readings are looked up by the alternative's value.
    first_dot_lost.values["ios_version"] = {"17.4.1", "174.1"};
    for (json::Value& reading : first_dot_lost.evidence) {
        if (reading.get("value")->as_string() == "17.41") reading.as_object().insert("value", "174.1");
    }
    EXPECT_TRUE(reconcile(first_dot_lost).has_value());
}

TEST(IosReconcile, AnyBrokenConditionLeavesTheDisagreementUnresolved) {
    std::vector<std::pair<std::string, Inputs>> cases;
    // Each case starts from fresh qualifying inputs and makes one change, so an unresolved result
    // can be traced to that change.
    auto add = [&](std::string name, auto change) {
        Inputs in;
        change(in);
        cases.emplace_back(std::move(name), std::move(in));
    };
    // Dropping one stop from 17.4.1 gives 174.1 or 17.41, and neither is 17.4: here a digit is
    // gone as well.
    add("not a single lost full stop", [](Inputs& in) { in.values["ios_version"] = {"17.4.1", "17.4"}; });
    add("another version", [](Inputs& in) { in.values["ios_version"] = {"16.4.1", "17.4.1"}; });
    add("three versions", [](Inputs& in) { in.values["ios_version"].insert("17.5"); });
    add("two builds", [](Inputs& in) { in.values["ios_build"].insert("21E237"); });
    // Passes 2 and 3 still give 17.41, but one more reading from a colour pass is enough to
    // refuse.
    add("reading from a colour pass", [](Inputs& in) { in.evidence.push_back(version_reading("17.41", 1)); });
    // Keeps the 17.4.1 reading alone, so the search for readings of 17.41 comes back empty.
    add("no derivative reading", [](Inputs& in) { in.evidence.resize(1); });
    add("two images", [](Inputs& in) { in.ocr.as_array().push_back(in.ocr.as_array().front()); });
    add("only os_version shown", [](Inputs& in) {
        in.ocr = ocr_with(recheck_pass("\"os_version\": \"iPhone OS 17.4.1 (21E236)\""));
    });
    add("different builds", [](Inputs& in) {
        in.ocr = ocr_with(recheck_pass(
            "\"os_version\": \"iPhone OS 17.4.1 (21E236)\",\n\"build\": \"iPhone OS 17.4.1 (21E237)\""));
    });
    // Two matches are found, with equal version and build, but neither is the build field.
    add("both keys os_version", [](Inputs& in) {
        in.ocr = ocr_with(recheck_pass(
            "\"os_version\": \"iPhone OS 17.4.1 (21E236)\",\n\"os_version\": \"iPhone OS 17.4.1 (21E236)\""));
    });
    add("raw text edited", [](Inputs& in) {
        in.ocr.as_array()[0].as_object()["passes"].as_array()[4].as_object().insert("raw_text", "edited");
    });
    // The lines still hold the version text, so it is the empty polygon that fails the anchoring.
    add("lines without polygons", [](Inputs& in) {
        json::Value& pass = in.ocr.as_array()[0].as_object()["passes"].as_array()[4];
        for (json::Value& line : pass.as_object()["lines"].as_array()) line.as_object().insert("source_polygon", json::Array{});
    });
    add("layout text missing ends the search", [](Inputs& in) {
        json::Value broken = recheck_pass();
        broken.as_object().erase("layout_text");
        json::Array& passes = in.ocr.as_array()[0].as_object()["passes"].as_array();
        passes.insert(passes.begin() + 4, std::move(broken));  // a qualifying pass still follows
    });
    for (const auto& [name, in] : cases) EXPECT_FALSE(reconcile(in).has_value()) << name;
}

TEST(IosReconcile, EditedRecheckIsPassedOverForALaterQualifyingOne) {
    Inputs in;
    json::Array& passes = in.ocr.as_array()[0].as_object()["passes"].as_array();
    json::Value edited = recheck_pass();
    edited.as_object().insert("raw_text", "something else");
    // Inserting at 4 moves the good pass to 5, which is the index expected below. Passes 2 and 3
    // keep their places, so the evidence still points at the derivatives.
    passes.insert(passes.begin() + 4, std::move(edited));
    const std::optional<json::Value> result = reconcile(in);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result->get("source_fields")->as_array()[0].get("pass_index"), json::Value(5u));
    // The key in capitals is the same field.
    Inputs capitals;
    capitals.ocr = ocr_with(recheck_pass(
        "{\n\"OS_VERSION\": \"iPhone OS 17.4.1 (21E236)\",\n\"build\": \"iPhone OS 17.4.1 (21E236)\"\n}"));
    EXPECT_TRUE(reconcile(capitals).has_value());
}

}  // namespace
}  // namespace vkr::ocr
