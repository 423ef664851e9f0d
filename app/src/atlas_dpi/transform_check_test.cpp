// One display-scaling sample and the verdict over a run, from small hand-made inputs.
#include "atlas_dpi/transform_check.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "shell/test_support.h"

namespace vkr::atlas_dpi {
namespace {

using test_support::parse;
using test_support::text_at;

// The object is taken by value, so the shared constants stay unchanged and calls can be nested to
// alter several members. The text is parsed as JSON, so a string value needs its own quotes.
json::Value set(json::Value object, std::string_view key, std::string_view json_text) {
    object.as_object().insert(std::string(key), parse(json_text));
    return object;
}

// A marker in the middle of a 200 x 100 photo, drawn through the identity at zoom 1.
const json::Value kSource = parse(R"({"normalized":[0.5,0.5],"image_size":[200,100],"case_ref":"c","asset_id":"a",
    "asset_sha256":"d","marker_id":"m"})");
// The identity matrix puts the photo point (100, 50) exactly on the anchor, so the base view has
// no error at all. The check does not read viewport_css; it is there to show that unknown members
// survive the copy.
const json::Value kView = parse(R"({"matrix":[1,0,0,1,0,0],"anchor_center_css":[100,50],"device_pixel_ratio":1.5,
    "zoom":1,"pan_css":[0,0],"crop_percent":0,"rotation":0,"client_normalized":[0.5,0.5],"anchor_visible":true,
    "viewport_css":[800,600]})");
// 150 percent, 144 dpi and the view's ratio of 1.5 all agree, so a case that changes one of them
// loses its consistency.
const json::Value kNative = parse(R"({"monitor_scale_percent":150,"window_dpi":144,"read_only_os_query":true})");

// A refusal gives the bare code and a sample gives its two statuses as JSON text, quotes included.
// The expected strings below are therefore raw literals for samples and plain ones for codes.
std::string outcome(const Result<json::Value>& sample) {
    if (!sample) return sample.error().code;
    return text_at(*sample, {"transform_status"}) + " " + text_at(*sample, {"accuracy_status"});
}

// Each case alters the passing inputs just enough to reach one check. The order matters where two
// checks could answer: 1e9 is also outside 0 to 1, but the number reader refuses it first.
TEST(DpiTransformCheck, RefusalsAndVerdictsInCheckOrder) {
    struct Case {
        const char* name;
        json::Value source, view, native;
        const char* expected;
    };
    // The set helper can only add or replace a member, so a missing one needs its own copy with
    // the key erased.
    json::Value without_normalized = kSource;
    without_normalized.as_object().erase("normalized");
    // The misses 0.5 and 0.5625 are exact in binary, so the limit is tested without rounding. At
    // zoom 8 the anchor still fits, 8 * 100 - 700 = 100 and 8 * 50 - 350 = 50, and only the ratio
    // of 0.25 against 1.5 holds the sample back. In the case that is off by 0.011 the shift of
    // -101.1 brings x back to 100, so the zoom check alone fails it.
    const Case cases[] = {
        {"passing sample", kSource, kView, kNative, R"("PASS" "PASS_SAMPLE_ONLY")"},
        {"corner 0,0", set(kSource, "normalized", "[0,0]"),
         set(set(kView, "client_normalized", "[0,0]"), "anchor_center_css", "[0,0]"), kNative, R"("PASS" "PASS_SAMPLE_ONLY")"},
        {"corner 1,1 reaches the far corner", set(kSource, "normalized", "[1,1]"),
         set(set(kView, "client_normalized", "[1,1]"), "anchor_center_css", "[200,100]"), kNative, R"("PASS" "PASS_SAMPLE_ONLY")"},
        {"u past 1", set(kSource, "normalized", "[1.0000001,0.5]"), kView, kNative, "DPI_SOURCE_COORDINATE"},
        {"missing point", without_normalized, kView, kNative, "DPI_POINT"},
        {"point of three", set(kSource, "normalized", "[0.1,0.2,0.3]"), kView, kNative, "DPI_POINT"},
        {"point not an array", set(kSource, "normalized", R"("0.5")"), kView, kNative, "DPI_POINT"},
        {"number at the bound", set(kSource, "normalized", "[1e9,0]"), kView, kNative, "DPI_NUMBER"},
        {"16000 wide", set(kSource, "image_size", "[16000,16000]"),
         set(kView, "anchor_center_css", "[8000,8000]"), kNative, R"("PASS" "PASS_SAMPLE_ONLY")"},
        {"16001 wide", set(kSource, "image_size", "[16001,100]"), kView, kNative, "DPI_IMAGE_SIZE"},
        {"null side", set(kSource, "image_size", "[null,100]"), kView, kNative, "DPI_NUMBER"},
        {"five numbers", kSource, set(kView, "matrix", "[1,0,0,1,0]"), kNative, "DPI_MATRIX"},
        {"matrix not an array", kSource, set(kView, "matrix", "{}"), kNative, "DPI_MATRIX"},
        {"string element", kSource, set(kView, "matrix", R"([1,0,"0",1,0,0])"), kNative, "DPI_NUMBER"},
        {"element past 1e9", kSource, set(kView, "matrix", "[1,0,0,1,2e9,0]"), kNative, "DPI_NUMBER"},
        {"singular", kSource, set(kView, "matrix", "[1,2,2,4,0,0]"), kNative, "DPI_SINGULAR_MATRIX"},
        {"error exactly 0.5", kSource, set(kView, "anchor_center_css", "[100.5,50]"), kNative, R"("PASS" "PASS_SAMPLE_ONLY")"},
        {"error 0.5625", kSource, set(kView, "anchor_center_css", "[100.5625,50]"), kNative, R"("FAIL" "FAIL")"},
        {"anchor missing", kSource, set(kView, "anchor_center_css", "null"), kNative, "DPI_POINT"},
        {"zoom 8 and ratio 0.25", kSource,
         set(set(set(kView, "zoom", "8"), "device_pixel_ratio", "0.25"), "matrix", "[8,0,0,8,-700,-350]"), kNative,
         R"("PASS" "INSUFFICIENT_EVIDENCE")"},
        {"zoom 8.01", kSource, set(kView, "zoom", "8.01"), kNative, "DPI_SCALE"},
        {"ratio below 0.25", kSource, set(kView, "device_pixel_ratio", "0.2"), kNative, "DPI_SCALE"},
        {"ratio before zoom", kSource, set(set(kView, "device_pixel_ratio", "true"), "zoom", "99"), kNative, "DPI_NUMBER"},
        {"pan missing", kSource, set(kView, "pan_css", "[1]"), kNative, "DPI_POINT"},
        {"crop not a number", kSource, set(kView, "crop_percent", R"("5")"), kNative, "DPI_NUMBER"},
        {"rotation 45", kSource, set(kView, "rotation", "45"), kNative, "DPI_ROTATION"},
        {"rotation 270.0", kSource, set(kView, "rotation", "270.0"), kNative, R"("PASS" "PASS_SAMPLE_ONLY")"},
        {"client point missing", kSource, set(kView, "client_normalized", "null"), kNative, "DPI_POINT"},
        {"stale client point", kSource, set(kView, "client_normalized", "[0.5,0.5000001]"), kNative, R"("FAIL" "FAIL")"},
        {"zoom 2 consistent", kSource, set(set(kView, "zoom", "2"), "matrix", "[2,0,0,2,-100,-50]"), kNative,
         R"("PASS" "PASS_SAMPLE_ONLY")"},
        {"zoom 2 off by 0.011", kSource, set(set(kView, "zoom", "2"), "matrix", "[2.011,0,0,2,-101.1,-50]"), kNative,
         R"("FAIL" "FAIL")"},
        {"anchor not visible", kSource, set(kView, "anchor_visible", "false"), kNative, R"("PASS" "INSUFFICIENT_EVIDENCE")"},
        {"visible only as true", kSource, set(kView, "anchor_visible", "1"), kNative, R"("PASS" "INSUFFICIENT_EVIDENCE")"},
        {"monitor at 175", kSource, kView, set(kNative, "monitor_scale_percent", "175"), R"("PASS" "INSUFFICIENT_EVIDENCE")"},
        {"ratio 1.25 at 150", kSource, set(kView, "device_pixel_ratio", "1.25"), kNative, R"("PASS" "INSUFFICIENT_EVIDENCE")"},
        {"no system scale", kSource, kView, parse(R"({"monitor_scale_percent":null,"window_dpi":null})"),
         R"("PASS" "INSUFFICIENT_EVIDENCE")"},
        {"scale as a float", kSource, kView, set(kNative, "monitor_scale_percent", "150.0"), R"("PASS" "INSUFFICIENT_EVIDENCE")"},
    };
    for (const Case& c : cases) {
        // The time is any text here, since the check copies it into the sample without reading it.
        EXPECT_EQ(outcome(check_dpi_transform(c.source, c.view, c.native, "t")), c.expected) << c.name;
    }
}

TEST(DpiTransformCheck, TheSampleCarriesItsNumbersAndCopies) {
    // The anchor is moved half a pixel to the right, the largest miss that still passes, so the
    // error members hold numbers other than zero.
    const json::Value view = set(set(kView, "anchor_center_css", "[100.5,50]"), "matrix", "[1,0,0,1,0,0]");
    const json::Value sample = check_dpi_transform(kSource, view, kNative, "2026-01-01T00:00:00+00:00").value();
    EXPECT_EQ(text_at(sample, {"error_css_px"}), "0.5");
    EXPECT_EQ(text_at(sample, {"error_source_px"}), "0.5");
    // The CSS error times the ratio: 0.5 * 1.5 = 0.75.
    EXPECT_EQ(text_at(sample, {"estimated_error_device_px"}), "0.75");
    // Computed points are written as doubles, while the copied view below keeps its integers as
    // they were sent.
    EXPECT_EQ(text_at(sample, {"predicted_anchor_css"}), "[100.0,50.0]");
    EXPECT_EQ(text_at(sample, {"delta_css"}), "[0.5,0.0]");
    EXPECT_EQ(text_at(sample, {"observed_anchor_css"}), "[100.5,50.0]");
    EXPECT_EQ(text_at(sample, {"dpi_context_consistent"}), "true");
    EXPECT_EQ(text_at(sample, {"view", "viewport_css"}), "[800,600]");
    EXPECT_EQ(*sample.get("source"), kSource);
    EXPECT_EQ(*sample.get("native"), kNative);
    EXPECT_EQ(text_at(sample, {"at"}), R"("2026-01-01T00:00:00+00:00")");
    EXPECT_EQ(text_at(sample, {"thresholds"}), R"({"css_px":0.5,"original_px":0.5})");
    // The count catches a member that was added without a check here; a new member in the sample
    // means changing this number as well.
    EXPECT_EQ(sample.as_object().size(), 19u);
}

// A passing sample of marker `marker` at monitor scale `scale` and zoom `zoom`.
json::Value passing(std::string_view marker, int scale, double zoom, std::string_view normalized = "[0.5,0.5]") {
    // The marker name is wrapped in quotes because set parses its text as JSON; without them a
    // name such as m would not parse.
    json::Value source = set(set(kSource, "marker_id", "\"" + std::string(marker) + "\""), "normalized", normalized);
    // Only members that the summary reads are given, and the statuses are set by hand, so these
    // tests do not depend on check_dpi_transform. The scale is an int on purpose, since only a
    // whole JSON number counts as a system scale.
    return json::Value(json::Object{
        {"source", source},
        {"transform_status", "PASS"},
        {"accuracy_status", "PASS_SAMPLE_ONLY"},
        {"native", json::Value(json::Object{{"monitor_scale_percent", scale}})},
        {"view", json::Value(json::Object{{"zoom", zoom}})},
    });
}

json::Value run_of(json::Array samples) {
    return json::Value(json::Object{{"schema", 1}, {"run_id", "r"}, {"samples", json::Value(std::move(samples))}});
}

// The order is fixed and the tests below edit by position: element 0 is 100 percent at zoom 1,
// element 4 is 125 percent at zoom 2 and element 8 is 150 percent at zoom 4.
json::Array full_matrix(std::string_view marker) {
    json::Array samples;
    for (int scale : {100, 125, 150}) {
        for (double zoom : {1.0, 2.0, 4.0}) samples.push_back(passing(marker, scale, zoom));
    }
    return samples;
}

// The run is taken by value because the summary is written into it, while the cases are const. The
// result reads as verdict, sample count and whether a position changed.
std::string verdict(json::Value run) {
    dpi_accuracy_summary(run);
    return text_at(run, {"summary", "DPI_COORDINATE_ACCURACY"}) + " " + text_at(run, {"summary", "samples"}) + " " +
           text_at(run, {"summary", "source_coordinate_changed"});
}

TEST(DpiAccuracySummary, VerdictsOverRuns) {
    json::Array with_fail = full_matrix("m");
    // This tenth sample repeats a combination that is already covered, so the nine stay complete
    // and only its failure can change the verdict.
    with_fail.push_back(passing("m", 100, 1));
    with_fail.back().as_object().insert("transform_status", "FAIL");
    json::Array two_markers = full_matrix("m");
    // Four samples go to marker n and five stay with m. Together they cover all nine combinations,
    // but neither marker does so alone.
    for (std::size_t i = 0; i < 4; ++i) two_markers[i].as_object()["source"].as_object().insert("marker_id", "n");
    json::Array moved = full_matrix("m");
    // The same marker now has y = 0.6 instead of 0.5. The sample itself passes, so the verdict
    // comes from the position change alone.
    moved.push_back(passing("m", 100, 1, "[0.5,0.6]"));
    json::Array integer_position = full_matrix("m");
    // Marker k forms a group of its own next to the complete one of m. Its two positions are equal
    // as numbers but not as JSON values, and that difference in one group fails the whole run.
    integer_position.push_back(passing("k", 100, 1, "[1,0]"));
    integer_position.push_back(passing("k", 100, 1, "[1.0,0]"));
    json::Array zoom_edges = full_matrix("m");
    // 0.995 * 100 is 99.5, which rounds away from zero to 100 and still fills the first
    // combination.
    zoom_edges[0].as_object()["view"].as_object().insert("zoom", 0.995);  // still 100 %
    json::Array below_edge = full_matrix("m");
    // 0.9949 * 100 is 99.49, which rounds to 99. That is in no table, so the sample is counted but
    // fills nothing.
    below_edge[0].as_object()["view"].as_object().insert("zoom", 0.9949);  // 99 %: nothing
    json::Array not_pass = full_matrix("m");
    // Element 8 is the only sample for 150 percent at zoom 4, so taking away its pass leaves eight
    // combinations. Nothing failed, so the run lacks evidence and is not a failure.
    not_pass[8].as_object().insert("accuracy_status", "INSUFFICIENT_EVIDENCE");
    json::Array float_scale = full_matrix("m");
    // The value is stored as a double, and the summary skips a scale that is not an unsigned
    // integer, even though 150.0 equals 150.
    float_scale[8].as_object()["native"].as_object().insert("monitor_scale_percent", 150.0);

    struct Case {
        const char* name;
        json::Value run;
        const char* expected;
    };
    // The count in each expected text is the number of all samples in the run, passing or not: the
    // failed one makes it 10 and the two of marker k make it 11. Samples that are not an array
    // count as 0.
    const Case cases[] = {
        {"no samples", run_of({}), R"("INSUFFICIENT_EVIDENCE" 0 false)"},
        {"samples not an array", parse(R"({"schema":1,"samples":{"a":1}})"), R"("INSUFFICIENT_EVIDENCE" 0 false)"},
        {"nine of one marker", run_of(full_matrix("m")), R"("PASS" 9 false)"},
        {"nine plus a failure", run_of(with_fail), R"("FAIL" 10 false)"},
        {"nine over two markers", run_of(two_markers), R"("INSUFFICIENT_EVIDENCE" 9 false)"},
        {"marker moved", run_of(moved), R"("FAIL" 10 true)"},
        {"1 and 1.0 differ", run_of(integer_position), R"("FAIL" 11 true)"},
        {"zoom 0.995 is 100 %", run_of(zoom_edges), R"("PASS" 9 false)"},
        {"zoom 0.9949 is 99 %", run_of(below_edge), R"("INSUFFICIENT_EVIDENCE" 9 false)"},
        {"one not passing", run_of(not_pass), R"("INSUFFICIENT_EVIDENCE" 9 false)"},
        {"scale written as a float", run_of(float_scale), R"("INSUFFICIENT_EVIDENCE" 9 false)"},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict(c.run), c.expected) << c.name;
}

TEST(DpiAccuracySummary, ReplacesTheOldSummaryWithTheFixedTexts) {
    json::Value run = run_of({});
    // The old summary is a plain string, so the test also shows that its type does not matter when
    // it is replaced.
    run.as_object().insert("summary", "old");
    dpi_accuracy_summary(run);
    // The whole summary is compared as compact text, which fixes the key order and the wording
    // down to the spacing in "scales100/125/150". A change to any of the fixed texts has to be
    // made here too.
    EXPECT_EQ(json::compact_json_text(*run.get("summary")),
              R"({"DPI_COORDINATE_ACCURACY":"INSUFFICIENT_EVIDENCE","MULTI_MONITOR_DPI":"NOT_TESTED",)"
              R"("interpretation":"Projection/anchor consistency with authoritative stored coordinates. Does not )"
              R"(verify a real component location or all multi-monitor transitions.","knowledge_updated":false,)"
              R"("required_matrix":"same existing marker, native monitor scales100/125/150 x zoom100/200/400; no )"
              R"(emulation substitutes","samples":0,"source_coordinate_changed":false,"verified_promoted":false})");
}

}  // namespace
}  // namespace vkr::atlas_dpi
