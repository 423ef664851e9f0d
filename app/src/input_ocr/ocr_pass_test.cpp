/*
 * Checks the recognition pass from picture bytes to result object, with a real image decoder and a
 * scripted engine that records the bitmaps it is given. Small two-tone pictures keep the expected
 * sizes, gray values and texts easy to work out by hand. The tests cover the complete result
 * object, the answer for each failing stage, the bitmap that reaches the engine, and copies
 * between passes over one shared picture. Each bench owns its engine and its counter, so trace
 * numbers and recorded bitmaps do not carry over from one bench to another.
 */
#include "input_ocr/ocr_pass.h"

#include <gtest/gtest.h>

#include <set>

#include "input_ocr/scripted_ocr_engine_for_tests.h"
#include "json/writer.h"
#include "platform/ocr/leptonica_imaging.h"
#include "platform/ocr/test_pictures_for_tests.h"

namespace vkr::input_ocr {
namespace {

using platform::testing::bytes_of;
using platform::testing::png_file;
using platform::testing::png_header_only;

// A pass over Leptonica pictures, recognised by the scripted engine, numbered from 0.
struct PassBench {
    platform::LeptonicaImaging imaging;
    testing::ScriptedOcrEngine engine;
    // The bench's own counter instead of the process-wide one, so the expected trace numbers don't
    // depend on which tests ran before.
    std::atomic<std::uint64_t> sequence{0};

    Result<json::Value> pass(const std::string& file, OcrPassRequest request = {}, std::uint32_t rotation = 0) {
        // No shared picture is given, so each call decodes for itself and nothing is copied from
        // an earlier call.
        return ocr_recognize_image(PassPlatform{imaging, engine, sequence, recognition_db::PackSource::compiled_in_only()}, bytes_of(file), rotation, request);
    }
};

// Left half gray 30, right half gray 220.
std::string two_tone_png(int width, int height) {
    // Starts all 220 and darkens the left half. The two grays are far apart, so thresholding and
    // stretching both give a result that is easy to predict.
    platform::testing::PixPtr pix = platform::testing::plain_picture(width, height, 220);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width / 2; ++x) pixSetRGBPixel(pix.get(), x, y, 30, 30, 30);
    }
    return png_file(pix.get());
}

platform::OcrLine line_of(std::string a, std::string b) {
    // The two boxes lie side by side, x 1 to 11 and 15 to 25, half a pixel apart in height, so
    // they belong to one row. 2.5 is exact in binary and prints without rounding digits.
    return {a + " " + b, {{a, {1, 2, 10, 8}}, {b, {15, 2.5f, 10, 8}}}};
}

// The engine answers the lower line first: "first" sits at y -12, above "second row" at y 2.
// raw_text must keep the engine's order while layout_text puts "first" on top, and the negative
// coordinate must come through unchanged.
TEST(OcrPass, WritesTheEnginesLinesTheTextsAndTheFixedLabels) {
    PassBench bench;
    bench.engine.answer = [](const platform::Bgra8Bitmap&) {
        return std::vector<platform::OcrLine>{line_of("second", "row"), {"first", {{"first", {0, -12, 10, 8}}}}};
    };
    const json::Value pass = bench.pass(two_tone_png(40, 20)).value();
    json::Value without_timing = pass;
    // Copied out before the erase, which would otherwise destroy the member being looked at. The
    // times vary from run to run, so they are left out of the exact text comparison and checked by
    // key.
    const json::Value timing = *without_timing.as_object().find("timing");
    without_timing.as_object().erase("timing");
    EXPECT_EQ(json::compact_json_text(without_timing),
              R"({"confidence":"UNKNOWN","engine":"Windows.Media.Ocr","field_recovery_only":false,"height":20,)"
              R"("language":"en-US","layout_normalization":"WORD_BOUNDS_READING_ORDER_ONLY_NO_CHARACTER_CORRECTION",)"
              R"("layout_text":"first\nsecond row","lines":[)"
              R"({"confidence":"UNKNOWN","review_required":true,"text":"second row","words":[)"
              R"({"rect":{"height":8.0,"width":10.0,"x":1.0,"y":2.0},"text":"second"},)"
              R"({"rect":{"height":8.0,"width":10.0,"x":15.0,"y":2.5},"text":"row"}]},)"
              R"({"confidence":"UNKNOWN","review_required":true,"text":"first","words":[)"
              R"({"rect":{"height":8.0,"width":10.0,"x":0.0,"y":-12.0},"text":"first"}]}],)"
              R"("preprocessing":"ORIGINAL_COLOR_DERIVATIVE_ONLY","preprocessing_threshold":null,)"
              R"("raw_text":"second row\nfirst","region":null,"review_required":true,"rotation":0,"scale":1.0,)"
              R"("source_level":"UNKNOWN","unreadable_regions":"NOT_DETERMINABLE_BY_ENGINE","verified_repair":false,)"
              R"("view_height":20,"view_width":40,"width":40})");
    std::set<std::string> keys;
    for (const auto& member : timing.as_object()) keys.insert(member.key);
    EXPECT_EQ(keys, (std::set<std::string>{"collect_layout_ms", "decode_ms", "ocr_ms", "pass_total_ms",
                                           "preprocess_ms", "trace_sequence"}));
    EXPECT_EQ(*timing.get("trace_sequence"), json::Value(0u));
    // A second pass on the same bench gets the next number, although picture and request are the
    // same.
    EXPECT_EQ(*bench.pass(two_tone_png(40, 20)).value().get("timing")->get("trace_sequence"), json::Value(1u));
}

// The failing bench's engine would fail every recognition, so a case on it that expects another
// outcome also shows that the pass stopped before recognising.
TEST(OcrPass, RefusesFrameSizesBeforeDecodingAndAnswersEachStagesCode) {
    PassBench engine_less;
    engine_less.engine.has_recogniser = false;
    PassBench failing;
    failing.engine.recognition_fails = true;
    PassBench small_limit;
    small_limit.engine.max_dimension = 1000;
    const std::string picture = two_tone_png(40, 20);
    // The size cases are header-only files: 6000 x 4000 = 24,000,000 passes the check and then
    // fails to decode, while 6000 x 4001 = 24,006,000 gets the refusal object, which shows that
    // the size is judged before decoding. In the band case a height of 8000 against a limit of
    // 1000 scales by 1/8, which leaves a 1-pixel width at 0.125, too little for any band.
    struct Case {
        const char* behaviour;
        PassBench* bench;
        std::string file;
        OcrPassRequest request;
        std::string outcome;  // the code, or the refusal object
    } cases[] = {
        {"24,000,000 pixels pass the size check (and then fail to decode)", &failing, png_header_only(6000, 4000), {},
         "IMAGE_DECODE_FAILED"},
        {"one row more is refused", &failing, png_header_only(6000, 4001), {}, R"({"error":"IMAGE_DIMENSION_LIMIT"})"},
        {"a frame of height 0 is refused", &failing, png_header_only(640, 0), {}, R"({"error":"IMAGE_DIMENSION_LIMIT"})"},
        {"a frame of width 0 is refused", &failing, png_header_only(0, 480), {}, R"({"error":"IMAGE_DIMENSION_LIMIT"})"},
        {"bytes no decoder reads", &failing, "not a picture", {}, "IMAGE_DECODE_FAILED"},
        {"a band that does not fit a picture scaled to no width", &small_limit,
         png_file(platform::testing::plain_picture(1, 8000, 9).get()), {.field_recovery = true},
         "IMAGE_TRANSFORM_FAILED"},
        {"no recogniser for the language", &engine_less, picture, {}, "OCR_ENGINE_UNAVAILABLE"},
        {"a recognition that fails", &failing, picture, {}, "OCR_EXECUTION_FAILED"},
    };
    for (Case& c : cases) {
        const auto pass = c.bench->pass(c.file, c.request);
        // Brings both kinds of answer to one string: the refusal is a successful value and is
        // compared as JSON, a failure by its code.
        EXPECT_EQ(pass ? json::compact_json_text(*pass) : pass.error().code, c.outcome) << c.behaviour;
    }
}

TEST(OcrPass, TheEngineGetsTheUprightScaledCroppedAndCleanedBitmap) {
    // The source is 40 x 20 with grays 30 and 220. A quarter turn swaps the sides to 20 x 40, and
    // a limit of 20 gives the factor 20 / 40 = 0.5 and a 20 x 10 bitmap even though scale 2 was
    // asked for. Otsu and the stretch both turn the two grays into 0 and 255, but Otsu alone
    // reports a threshold.
    struct Case {
        const char* behaviour;
        OcrPassRequest request;
        std::uint32_t rotation;
        std::uint32_t limit;
        platform::PixelSize seen;
        std::set<int> blue_values;  // of the bitmap the engine got
        std::string label;
        // Held as JSON text, so that a missing threshold and a number are compared in the same
        // way.
        std::string threshold;
        double scale;
    } cases[] = {
        {"as it is", {}, 0, 10000, {40, 20}, {30, 220}, "ORIGINAL_COLOR_DERIVATIVE_ONLY", "null", 1.0},
        {"turned a quarter", {}, 1, 10000, {20, 40}, {30, 220}, "ORIGINAL_COLOR_DERIVATIVE_ONLY", "null", 1.0},
        {"shrunk to the engine's limit", {.scale = 2}, 0, 20, {20, 10}, {30, 220}, "ORIGINAL_COLOR_DERIVATIVE_ONLY",
         "null", 0.5},
        {"black and white at the Otsu threshold", {.grayscale_otsu = true}, 0, 10000, {40, 20}, {0, 255},
         "GRAYSCALE_OTSU_DERIVATIVE_ONLY", "30", 1.0},
        // The header band of a 40 x 20 view at scale 1: rows 2 to 9, stretched to 0..255.
        {"field recovery stretches the band's grays", {.field_recovery = true}, 0, 10000, {40, 8}, {0, 255},
         "GRAYSCALE_AUTOCONTRAST_HEADER_DERIVATIVE_ONLY", "null", 1.0},
        {"the metadata strip keeps its colours", {.field_recovery = true, .metadata_strip = true}, 0, 10000, {30, 3},
         {30, 220}, "ORIGINAL_COLOR_METADATA_STRIP_ONLY", "null", 1.0},
    };
    for (const Case& c : cases) {
        // A new bench for each case, so that the engine has seen exactly one bitmap when it is
        // checked.
        PassBench bench;
        bench.engine.max_dimension = c.limit;
        const json::Value pass = bench.pass(two_tone_png(40, 20), c.request, c.rotation).value();
        const auto seen = bench.engine.seen();
        ASSERT_EQ(seen.size(), 1u) << c.behaviour;
        EXPECT_EQ((platform::PixelSize{seen[0].width, seen[0].height}), c.seen) << c.behaviour;
        std::set<int> blues;
        // Four bytes make a pixel and the first is blue. The pictures are gray, with equal
        // channels, so blue alone tells the level.
        for (std::size_t i = 0; i < seen[0].bytes.size(); i += 4) blues.insert(seen[0].bytes[i]);
        if (c.limit >= 40) {  // a shrunk picture blends at the seam
            EXPECT_EQ(blues, c.blue_values) << c.behaviour;
        }
        EXPECT_EQ(*pass.get("preprocessing"), json::Value(c.label)) << c.behaviour;
        EXPECT_EQ(json::compact_json_text(*pass.get("preprocessing_threshold")), c.threshold) << c.behaviour;
        EXPECT_EQ(*pass.get("scale"), json::Value(c.scale)) << c.behaviour;
        EXPECT_EQ(*pass.get("field_recovery_only"), json::Value(c.request.field_recovery)) << c.behaviour;
        // No case gives a region of its own, so a region is reported exactly when field recovery
        // cuts out a band.
        EXPECT_EQ(pass.get("region")->is_null(), !c.request.field_recovery) << c.behaviour;
        EXPECT_EQ(*pass.get("width"), json::Value(40u)) << c.behaviour;
    }
}

// Passes of one run share the picture; a pass whose bitmap an earlier pass already
// recognised is a copy of that pass (its trace too), and the engine reads the bitmap once.
// On a picture larger than the engine limit the x1 and x2 colour passes are such a pair.
TEST(OcrPass, APassOverTheSameBitmapAsAnEarlierOneIsItsCopy) {
    PassBench bench;
    bench.engine.max_dimension = 30;  // below the picture's 40: scales 1 and 2 both give 30
    bench.engine.answer = [](const platform::Bgra8Bitmap&) { return std::vector<platform::OcrLine>{line_of("a", "b")}; };
    // Declared before the shared picture, which keeps a view of these bytes and not a copy.
    const std::string file = two_tone_png(40, 20);
    SharedPicture shared(bench.imaging, bytes_of(file));
    PassPlatform platform{bench.imaging, bench.engine, bench.sequence, recognition_db::PackSource::compiled_in_only(),
                          &shared};
    auto pass = [&](OcrPassRequest request) {
        return ocr_recognize_image(platform, bytes_of(file), 0, request).value();
    };
    const json::Value first = pass({.scale = 1});
    // The passes run one after another, so the x1 reading is already published and this call
    // returns without waiting. Both plan the factor 30 / 40 = 0.75 with the same interpolation and
    // label, hence the same key.
    const json::Value x2 = pass({.scale = 2});
    const json::Value otsu = pass({.scale = 2, .grayscale_otsu = true});
    const json::Value x3 = pass({.scale = 3});  // smoother scaling: another bitmap
    // Equal down to the timing, because the copy is the first pass's whole object and not a new
    // one with equal text.
    EXPECT_EQ(json::compact_json_text(x2), json::compact_json_text(first));
    EXPECT_EQ(bench.engine.seen().size(), 3u) << "x1, Otsu and x3 recognised; x2 copied";
    // x1 took number 0 and x2 took 1, although x2 shows the 0 of the pass it copies. Otsu
    // therefore gets 2 and x3 gets 3.
    EXPECT_EQ(*otsu.get("timing")->get("trace_sequence"), json::Value(2u));
    EXPECT_EQ(*x3.get("timing")->get("trace_sequence"), json::Value(3u));

    // A copy of a pass that failed fails alike.
    PassBench broken;
    broken.engine.max_dimension = 30;
    broken.engine.recognition_fails = true;
    // Needs its own shared picture: readings are kept there, so the one above would answer with
    // its successful x1 reading and this engine would not be asked.
    SharedPicture broken_shared(broken.imaging, bytes_of(file));
    PassPlatform broken_platform{broken.imaging, broken.engine, broken.sequence,
                                 recognition_db::PackSource::compiled_in_only(), &broken_shared};
    // Scale 1 makes the reading and fails; scale 2 arrives at the same key and must receive that
    // failure.
    for (std::uint32_t scale : {1u, 2u}) {
        const auto outcome = ocr_recognize_image(broken_platform, bytes_of(file), 0, OcrPassRequest{.scale = scale});
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code, kOcrExecutionFailed);
    }
    // One recorded bitmap for two failures shows that the second came from the published outcome
    // and not from another attempt.
    EXPECT_EQ(broken.engine.seen().size(), 1u);
}

}  // namespace
}  // namespace vkr::input_ocr
