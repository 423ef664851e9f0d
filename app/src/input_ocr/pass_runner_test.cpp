/*
 * Drives whole OCR runs with scripted passes in place of an engine, then checks which passes were
 * asked for and what the result reports. A script gives texts by pass name, such as "x2 otsu", and
 * one text for the other passes; an empty reading makes that pass fail. Most tests use three
 * processors, which gives the run no helper threads, so the passes come one after the other; the
 * tests with four or more let the pair run beside the first pass.
 */
#include "input_ocr/pass_runner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "input_ocr/scripted_passes_for_tests.h"
#include "json/writer.h"

namespace vkr::input_ocr {
namespace {

using namespace testing;
using Schedule = std::vector<std::string>;

// The passes asked for, with the x2 pair (which may run on two threads) in a fixed order.
Schedule schedule_of(const ScriptedRecognizer& recognizer) {
    // Only the second and third entries are sorted, so the places of the first pass and of the
    // later ones still count. A run that ended early may have fewer than three entries, and the
    // range would then reach past the end.
    Schedule asked = recognizer.asked();
    if (asked.size() >= 3) std::sort(asked.begin() + 1, asked.begin() + 3);
    return asked;
}

std::string join_lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Passes are ranked by the compiled-in pack: a build folder holds no pack beside the tests.
const recognition_db::PackSource& kPacks = recognition_db::PackSource::compiled_in_only();
// The pair stands here in sorted order, "x2" before "x2 otsu", to match what the sorting of the
// recorded passes yields.
const Schedule kClearRun = {"x1", "x2", "x2 otsu"};

TEST(PassRunner, RunsThePassesEachReadingCallsFor) {
    // Holds each device field but no known panic family, so it calls for the header band search
    // and not for field recovery.
    const std::string fields_without_family = join_lines({kModel142, kVersionAndBuild, kUnknownPanic});
    struct Case {
        const char* behaviour;
        PassScript script;
        Schedule schedule;
    } cases[] = {
        {"a clear screenshot costs three recognitions", {.otherwise = kEverything}, kClearRun},
        {"a picture below 1400 on its long side adds x3",
         {.otherwise = kEverything, .picture = {1399, 800}},
         {"x1", "x2", "x2 otsu", "x3"}},
        {"a picture of exactly 1400 does not", {.otherwise = kEverything, .picture = {800, 1400}}, kClearRun},
        {"no family anywhere but a header line: two header band passes",
         {.otherwise = fields_without_family},
         {"x1", "x2", "x2 otsu", "x4 region", "x4 otsu region"}},
        {"a family in the first pass: no header band, whatever the others read",
         {.readings = {{"x1", kEverything}}, .otherwise = fields_without_family},
         kClearRun},
        {"a small picture missing fields: the two field-recovery passes",
         {.otherwise = join_lines({kModel142, kWatchdogPanic}), .picture = {1000, 800}},
         {"x1", "x2", "x2 otsu", "x3", "x3 field", "x4 field"}},
        {"a large picture with one model and no iOS fields: strips, then the version region",
         {.otherwise = join_lines({kModel142, kWatchdogPanic, "OS 17.4.1"})},
         {"x1", "x2", "x2 otsu", "x3 strip", "x4 strip", "x3 strip region", "x4 strip region"}},
        {"a strip that reads the missing build ends the recovery",
         {.readings = {{"x3 strip", kVersionAndBuild}},
          .otherwise = join_lines({kModel142, kVersionOnly, kWatchdogPanic, "OS 17.4.1"})},
         {"x1", "x2", "x2 otsu", "x3 strip", "x4 strip"}},
        {"two model identifiers: no metadata recovery",
         {.readings = {{"x2", join_lines({kModel145, kWatchdogPanic})}},
          .otherwise = join_lines({kModel142, kWatchdogPanic})},
         kClearRun},
        {"a header band pass that fails is dropped, the run goes on",
         {.readings = {{"x4 region", std::nullopt}}, .otherwise = fields_without_family},
         {"x1", "x2", "x2 otsu", "x4 region", "x4 otsu region"}},
    };
    for (Case& c : cases) {
        ScriptedRecognizer recognizer(c.script);
        // A new recogniser for each case keeps the recorded passes of one case out of the next.
        const auto result = ocr_run_passes(recognizer.recognizer(), 3, kPacks);
        ASSERT_TRUE(result) << c.behaviour << ": " << result.error().code;
        EXPECT_EQ(schedule_of(recognizer), c.schedule) << c.behaviour;
    }
}

// Even with helpers, the pair may start only at the first pass's signal or after its success. A
// first pass that fails without giving the signal therefore leaves "x1" as the only pass asked.
TEST(PassRunner, AFailedFirstPassEndsTheRunWithItsCode) {
    ScriptedRecognizer recognizer({.readings = {{"x1", std::nullopt}}, .otherwise = kEverything});
    const auto result = ocr_run_passes(recognizer.recognizer(), 8, kPacks);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "OCR_EXECUTION_FAILED");
    EXPECT_EQ(recognizer.asked(), Schedule{"x1"});
}

TEST(PassRunner, AFaultOfTheObservationsIsTheRunsFailureNotAnEmptyReading) {
    // Text that is not UTF-8 never leaves our engine layer; were it to, the observations
    // refuse it and the run answers their code rather than a reading without fields.
    ScriptedRecognizer recognizer({.otherwise = std::string("\xFF\xFE not text")});
    // The error comes out of the first ranking, which observes the text of "x1" to look for a
    // panic family.
    const auto result = ocr_run_passes(recognizer.recognizer(), 3, kPacks);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "INVALID_UTF8");
}

TEST(PassRunner, TheX2PairRunsOnTwoThreadsOnlyWithMoreThanThreeProcessors) {
    struct Case {
        std::optional<unsigned> processors;
        bool parallel;
    } cases[] = {{4, true}, {3, false}, {1, false}, {std::nullopt, false}};
    // Four is the smallest count that gets helpers, and an unknown count is treated like a small
    // one.
    for (const Case& c : cases) {
        ScriptedRecognizer recognizer({.otherwise = kEverything});
        const json::Value result = ocr_run_passes(recognizer.recognizer(), c.processors, kPacks).value();
        const json::Value& timing = *result.get("worker_timing");
        EXPECT_EQ(*timing.get("initial_pair_parallel"), json::Value(c.parallel)) << c.processors.value_or(0);
        // With helpers the overlap depends on real clock times, so only the runs without them have
        // a value to expect.
        if (!c.parallel) {
            EXPECT_EQ(*timing.get("initial_pair_overlap_ms"), json::Value(0.0));
        }
        // Helpers change when passes run, not how many: the first pass and the pair have a trace
        // each.
        EXPECT_EQ(*timing.get("unique_pass_count"), json::Value(3u));
    }
}

// A copy carries the first pass's timing along with its trace sequence. The run knows it by that,
// leaves the overlap at 0 and adds its time once: 10 ms in all, where counting the three entries
// separately would give 30.
TEST(PassRunner, FailedPairPassesBecomeCopiesOfTheFirstCountedOnce) {
    ScriptedRecognizer recognizer({.readings = {{"x2", std::nullopt}, {"x2 otsu", std::nullopt}}, .otherwise = kEverything});
    const json::Value result = ocr_run_passes(recognizer.recognizer(), 4, kPacks).value();
    const json::Array& passes = result.get("passes")->as_array();
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[1], passes[0]);
    EXPECT_EQ(passes[2], passes[0]);
    const json::Value& timing = *result.get("worker_timing");
    EXPECT_EQ(*timing.get("unique_pass_count"), json::Value(1u));
    EXPECT_EQ(*timing.get("initial_pair_overlap_ms"), json::Value(0.0));
    EXPECT_EQ(*timing.get("sum_unique_passes")->get("pass_total_ms"), json::Value(10.0));
}

TEST(PassRunner, TheLongSideComesFromTheFirstPassAndAMissingSideCountsZero) {
    PassScript script{.otherwise = kEverything};
    ScriptedRecognizer recognizer(script);
    // The first pass lacks `width`; its height alone (2000) makes the picture large.
    const PassRecognizer without_width = [&](const OcrPassRequest& request) -> Result<json::Value> {
        json::Value pass = VKR_TRY(recognizer.recognizer()(request));
        pass.as_object().erase("width");
        pass.as_object()["height"] = json::Value(2000u);
        return pass;
    };
    ASSERT_TRUE(ocr_run_passes(without_width, 3, kPacks));
    EXPECT_EQ(schedule_of(recognizer), kClearRun);
}

TEST(PassRunner, TheBestPassIsTheGreatestKeyTheEarliestAmongEqualsAndNeverARecoveryPass) {
    // All equal: position 0.
    ScriptedRecognizer equal({.otherwise = kEverything});
    EXPECT_EQ(*ocr_run_passes(equal.recognizer(), 3, kPacks).value().get("selected_pass"), json::Value(0u));

    // The Otsu pass reads more than the others.
    ScriptedRecognizer better({.readings = {{"x2 otsu", kEverything}}, .otherwise = join_lines({kModel142, kWatchdogPanic})});
    // Passes are stored as first, colour, Otsu whatever order they finish in, so the Otsu pass has
    // position 2.
    const json::Value chosen = ocr_run_passes(better.recognizer(), 3, kPacks).value();
    EXPECT_EQ(*chosen.get("selected_pass"), json::Value(2u));
    EXPECT_EQ(*chosen.get("layout_text"), json::Value(kEverything));

    // A field-recovery pass reads every field (and another model): never chosen, but its
    // model is listed as a disagreement.
    const std::string partial = join_lines({kModel142, kWatchdogPanic});
    // The small picture adds x3 and the missing fields add two recovery passes, six in all. The
    // range open to selection is fixed before recovery, so "x4 field" at position 5 cannot win,
    // while disagreements are gathered from all six. Version and build are read by that pass
    // alone, and a single value is no disagreement.
    ScriptedRecognizer recovery({.readings = {{"x4 field", join_lines({kModel145, kVersionAndBuild, kWatchdogPanic})}},
                                 .otherwise = partial,
                                 .picture = {1000, 800}});
    const json::Value result = ocr_run_passes(recovery.recognizer(), 3, kPacks).value();
    EXPECT_EQ(result.get("passes")->as_array().size(), 6u);
    EXPECT_EQ(*result.get("selected_pass"), json::Value(0u));
    EXPECT_EQ(json::compact_json_text(*result.get("field_disagreements")),
              R"([{"field":"model_identifier","values":["iPhone14,2","iPhone14,5"]}])");
}

// The variant joins the list before the run looks for a pass with every device field. It has them
// all, so no field recovery follows and the list ends at four: the first pass, the pair and the
// variant at position 3.
TEST(PassRunner, ARawTextVariantIsKeptOnlyWhenItRanksHigher) {
    // The first pass's engine order holds the whole report; its reading order lost a line.
    ScriptedRecognizer recognizer({.otherwise = join_lines({kModel142, kWatchdogPanic}),
                                   .raw_readings = {{"x1", kEverything}}});
    const json::Value result = ocr_run_passes(recognizer.recognizer(), 3, kPacks).value();
    const json::Array& passes = result.get("passes")->as_array();
    ASSERT_EQ(passes.size(), 4u);  // only the first pass's variant ranks higher than its source
    EXPECT_EQ(*passes[3].get("layout_text"), json::Value(kEverything));
    EXPECT_EQ(*passes[3].get("layout_normalization"), json::Value(kEngineLineOrderNormalization));
    EXPECT_EQ(*result.get("selected_pass"), json::Value(3u));
    // A variant is a copy with its raw text put in as layout text, so both members of the chosen
    // result are equal.
    EXPECT_EQ(*result.get("layout_text"), *result.get("raw_text"));
}

TEST(PassRunner, AnOversizedPictureRunsSixRefusalsAndAnswersTheFirst) {
    // A refusal is a successful outcome that holds an error member, so the pair is not replaced by
    // copies. With no width or height the long side is 0, which counts as small and brings in x3.
    const PassRecognizer refuse = [](const OcrPassRequest&) -> Result<json::Value> {
        return json::Value(json::Object{{"error", "IMAGE_DIMENSION_LIMIT"}});
    };
    const json::Value result = ocr_run_passes(refuse, 4, kPacks).value();
    EXPECT_EQ(*result.get("error"), json::Value("IMAGE_DIMENSION_LIMIT"));
    EXPECT_EQ(result.get("passes")->as_array().size(), 6u);  // first, pair, x3, two field recovery
    // All refusals rank the same, and the earliest of equal ranks stays.
    EXPECT_EQ(*result.get("selected_pass"), json::Value(0u));
    EXPECT_EQ(*result.get("field_disagreements"), json::Value(json::Array{}));
    EXPECT_EQ(*result.get("selection_policy"), json::Value(kSelectionPolicy));
    const json::Value& timing = *result.get("worker_timing");
    // Without a trace sequence no pass is counted, and the sums are then left out instead of being
    // listed as zeros.
    EXPECT_EQ(*timing.get("unique_pass_count"), json::Value(0u));
    EXPECT_EQ(*timing.get("sum_unique_passes"), json::Value(json::Object{}));
}

// The first pass gets 7 and the pair gets -1 and 2.5. Only 7 reads as an unsigned number, so the
// other two add neither to the count nor to the sums.
TEST(PassRunner, OnlyUnsignedTraceSequencesCountInTheTiming) {
    // This counter has no lock, so the test needs a processor count without helpers, where each
    // pass runs on the calling thread.
    std::uint64_t pass_number = 0;
    const PassRecognizer odd_traces = [&](const OcrPassRequest& request) -> Result<json::Value> {
        json::Value pass = scripted_pass(request, kEverything, {}, 0);
        const json::Value traces[] = {json::Value(7u), json::Value(-1), json::Value(2.5), json::Value()};
        pass.as_object()["timing"].as_object()["trace_sequence"] = traces[pass_number++ % 4];
        return pass;
    };
    const json::Value result = ocr_run_passes(odd_traces, 3, kPacks).value();
    EXPECT_EQ(*result.get("worker_timing")->get("unique_pass_count"), json::Value(1u));
}

}  // namespace
}  // namespace vkr::input_ocr
