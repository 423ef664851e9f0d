/*
 * Drives the header-band search and the field recovery with hand-built pass objects and checks
 * which recognitions they ask for. A Recorder stands in for the recogniser: it stores each request
 * and answers with one fixed text, so the tests can compare regions, scale and flags with numbers
 * worked out from the scripted grid. The pool gets no helpers, which makes the order of the
 * recorded requests certain and lets tests address them by index. Two pure text checks, for header
 * lines and version numbers, are tested from plain tables.
 */
#include "input_ocr/recovery_passes.h"

#include <gtest/gtest.h>

#include "input_ocr/scripted_passes_for_tests.h"
#include "json/writer.h"

namespace vkr::input_ocr {
namespace {

// The recovery steps with every pass on the calling thread, in the order asked.
std::unique_ptr<PassPool> one_thread(PassRecognizer recognize) { return std::make_unique<PassPool>(std::move(recognize), 0); }

using namespace testing;

// Both words must be present and unbroken: "pan ic(cpu 3)" fails although its letters are all
// there, and the last two rows each hold only one of the pair.
TEST(RecoveryPasses, AHeaderLineNamesThePanicAndTheCpuInAnyOrderAndCase) {
    struct Case {
        const char* line;
        bool header;
    } cases[] = {
        {"panic(cpu 3 caller 0xff)", true},   {"dorer(cpu 3 caller 0xff)", true}, {"CPU 2 before PANIC", true},
        {"Dorer on Cpu", true},              {"pan ic(cpu 3)", false},           {"panic without the processor", false},
        {"cpu alone", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_header_line(c.line), c.header) << c.line;
}

TEST(RecoveryPasses, AVersionIsTwoOrThreeGroupsOfOneOrTwoDigits) {
    struct Case {
        const char* word;
        bool version;
    } cases[] = {
        {"17.4.1", true}, {"9.3", true},   {"17", false},    {"123.4", false}, {"17.4.", false},
        {".17.4", false}, {"1.2.3.4", false}, {"17.4a", false}, {"", false},   {"17.4\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_version_number(c.word), c.version) << c.word;
}

// A recogniser that records its requests and reads `text` in every pass.
struct Recorder {
    // Filled without a lock, which works only because the pool runs every pass on the calling
    // thread.
    std::vector<OcrPassRequest> requests;
    std::string text = kUnknownPanic;
    // The returned function keeps a pointer to this Recorder, so the Recorder must stay in place
    // and outlive the pool that calls it.
    PassRecognizer recognizer() {
        return [this](const OcrPassRequest& request) -> Result<json::Value> {
            requests.push_back(request);
            // The request is already stored here, so trace numbers start at 1 and differ from the
            // 0 given to the hand-built passes.
            return scripted_pass(request, text, {}, requests.size());
        };
    }
};

// A whole-picture pass at scale 2 whose fourth line (y' = 120, 30 high) is the header line.
json::Value pass_with_header_at_120(std::uint64_t view_height, double first_word_height = kLineHeight * 2) {
    // Lines sit 40 apart, so index 3 starts at 3 x 40 = 120. The same header text follows at 160,
    // so a search that took a later line would give a different band.
    json::Value pass = scripted_pass(OcrPassRequest{.scale = 2}, "a\nb\nc\n" + kUnknownPanic + "\n" + kUnknownPanic,
                                     {1170, view_height}, 0);
    // Rects are in the pass's scaled units: the default height of 30 x 2 = 60 here is 30 in view
    // units.
    json::Value& rect = pass.as_object()["lines"].as_array()[3].as_object()["words"].as_array()[0].as_object()["rect"];
    rect.as_object()["height"] = json::Value(first_word_height);
    return pass;
}

TEST(RecoveryPasses, TheHeaderBandSurroundsTheFirstHeaderLineInTheUpperPart) {
    struct Case {
        const char* behaviour;
        json::Value pass;
        std::optional<OcrRegion> band;
    } cases[] = {
        // top = 120 - 1.2 x 30, bottom = min(120 + 9 x 30, 200)
        {"a line exactly at 0.6 of the height", pass_with_header_at_120(200), OcrRegion{0, 84.0 / 200, 1, 116.0 / 200}},
        {"lines below 0.6 of the height are passed over", pass_with_header_at_120(199), std::nullopt},
        // Height 0: from the line's top down by 0.08 of the view's height.
        {"a first word of height 0", pass_with_header_at_120(1000, 0), OcrRegion{0, 0.12, 1, 0.08}},
    };
    for (Case& c : cases) {
        Recorder recorder;
        json::Array passes{c.pass};
        // The temporary pool lives until the end of this statement, so it is gone before the
        // recorder it calls.
        run_header_band_search(passes, *one_thread(recorder.recognizer()));
        if (!c.band) {
            EXPECT_TRUE(recorder.requests.empty()) << c.behaviour;
            continue;
        }
        // An assertion that stops the test, because the first two requests are indexed below.
        ASSERT_EQ(recorder.requests.size(), 2u) << c.behaviour;
        EXPECT_EQ(passes.size(), 3u) << c.behaviour;
        for (const OcrPassRequest& request : recorder.requests) {
            EXPECT_EQ(request.scale, 4u);
            ASSERT_TRUE(request.region);
            EXPECT_DOUBLE_EQ(request.region->y, c.band->y) << c.behaviour;
            EXPECT_DOUBLE_EQ(request.region->height, c.band->height) << c.behaviour;
            EXPECT_EQ(request.region->x, 0);
            EXPECT_EQ(request.region->width, 1);
        }
        // Colour is asked first and Otsu second; with no helpers the recorded order is the order
        // asked.
        EXPECT_FALSE(recorder.requests[0].grayscale_otsu);
        EXPECT_TRUE(recorder.requests[1].grayscale_otsu);
    }
}

// Separates passing over a pass from ending the search. Where a good pass follows the altered one,
// 0 recognitions shows that the search stopped and 2 that it went on.
TEST(RecoveryPasses, SearchesSkipRegionPassesAndStopAtMissingMembers) {
    json::Value cropped = pass_with_header_at_120(1000);
    // An empty object is enough to mark a region pass; a whole-picture pass carries null here.
    cropped.as_object()["region"] = json::Object{};
    json::Value no_scale = pass_with_header_at_120(1000);
    no_scale.as_object().erase("scale");
    json::Value no_words = pass_with_header_at_120(1000);
    // The line keeps its header text, so it is still found, but has no word to take a position
    // from. The intact header line after it is not tried either.
    no_words.as_object()["lines"].as_array()[3].as_object()["words"] = json::Array{};
    json::Value no_lines_then_header = pass_with_header_at_120(1000);
    no_lines_then_header.as_object()["lines"] = json::Array{};
    struct Case {
        const char* behaviour;
        json::Array passes;
        std::size_t recognitions;
    } cases[] = {
        {"a pass with a region is never searched", {cropped}, 0},
        {"a pass without a numeric scale ends the search", {no_scale, pass_with_header_at_120(1000)}, 0},
        {"a header line without words ends the search", {no_words, pass_with_header_at_120(1000)}, 0},
        {"a pass without lines is passed over", {no_lines_then_header, pass_with_header_at_120(1000)}, 2},
    };
    for (Case& c : cases) {
        Recorder recorder;
        run_header_band_search(c.passes, *one_thread(recorder.recognizer()));
        EXPECT_EQ(recorder.requests.size(), c.recognitions) << c.behaviour;
    }
}

// Follows both metadata steps. The first pass gives the model but neither iOS field, so two strips
// may recover both. They read the version, which leaves only the build for the two passes around
// the "OS" word: 1 + 2 + 2 = 5 passes.
TEST(RecoveryPasses, MetadataPassesCarryTheFieldsTheyMayRecover) {
    ocr::ObservationCache memo(recognition_db::PackSource::compiled_in_only());
    Recorder recorder;
    recorder.text = kVersionOnly;  // the strips read the version, never the build
    // "OS" and its version stand on line 1 (y' = 40) from x' = 0.
    json::Array passes{scripted_pass(OcrPassRequest{}, kModel142 + "\nOS 17.4.1 here\n" + kWatchdogPanic, {}, 0)};
    // The long side is exactly the threshold, which already selects the metadata recovery.
    ASSERT_TRUE(run_field_recovery(passes, memo, *one_thread(recorder.recognizer()), kLargePictureLongSide));
    ASSERT_EQ(passes.size(), 5u);
    // Index 0 is the pass the test supplied, so the strips are at 1 and 2.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(json::compact_json_text(*passes[i].get("allowed_recovery_fields")), R"(["ios_version","ios_build"])");
    }
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(json::compact_json_text(*passes[i].get("allowed_recovery_fields")), R"(["ios_build"])");
    }
    ASSERT_EQ(recorder.requests.size(), 4u);
    // Requests leave out the supplied pass, so index 2 is the first recognition around the
    // version, stored as pass 3.
    const OcrPassRequest& version = recorder.requests[2];
    EXPECT_TRUE(version.field_recovery && version.metadata_strip);
    ASSERT_TRUE(version.region);
    // left = max(0 - 585, 0), top = max(40 - 54, 0), right = 0 + 526.5, bottom = 40 + 135.
    EXPECT_DOUBLE_EQ(version.region->x, 0);
    EXPECT_DOUBLE_EQ(version.region->y, 0);
    EXPECT_DOUBLE_EQ(version.region->width, 526.5 / 1170);
    EXPECT_DOUBLE_EQ(version.region->height, 175.0 / 2532);
}

TEST(RecoveryPasses, NoVersionRegionWithoutAnOsWordInTheUpperPart) {
    struct Case {
        const char* behaviour;
        std::string text;
    } cases[] = {
        {"OS with a single number", kModel142 + "\nOS 17"},
        {"OS with a group of three digits", kModel142 + "\nOS 170.4"},
        {"OS with a trailing dot", kModel142 + "\nOS 17.4."},
        {"a longer word than OS", kModel142 + "\niOS 17.4"},
    };
    for (const Case& c : cases) {
        ocr::ObservationCache memo(recognition_db::PackSource::compiled_in_only());
        Recorder recorder;
        // The strips read only the model again, so the iOS fields stay missing and the search for
        // an "OS" word is still reached. Two requests then mean that it found no usable pair.
        recorder.text = kModel142;
        json::Array passes{scripted_pass(OcrPassRequest{}, c.text, {}, 0)};
        ASSERT_TRUE(run_field_recovery(passes, memo, *one_thread(recorder.recognizer()), kLargePictureLongSide));
        EXPECT_EQ(recorder.requests.size(), 2u) << c.behaviour;  // the two strips only
    }
    // In the lower part of the picture (y' = 1160 > 0.45 x 2532) an "os 9.3" pair is passed over.
    std::string low = kModel142;
    for (int i = 0; i < 28; ++i) low += "\n.";
    low += "\nos 9.3";
    ocr::ObservationCache memo(recognition_db::PackSource::compiled_in_only());
    Recorder recorder;
    recorder.text = kModel142;
    json::Array passes{scripted_pass(OcrPassRequest{}, low, {}, 0)};
    ASSERT_TRUE(run_field_recovery(passes, memo, *one_thread(recorder.recognizer()), kLargePictureLongSide));
    EXPECT_EQ(recorder.requests.size(), 2u);
}

}  // namespace
}  // namespace vkr::input_ocr
