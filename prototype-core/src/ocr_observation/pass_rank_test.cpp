/*
 * Checks the rank key from small JSON texts, through the same public function that callers use.
 * The first test compares whole keys to prove the order of the members, the second covers the
 * length cap and unusable layout text, and the third works out the score from its parts. Each
 * fixture holds just the members its case needs, so whatever is left out counts as not read.
 */
#include "ocr_observation/pass_rank.h"

#include <string>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace vkr::ocr {
namespace {

json::Value parse(std::string_view text) { return json::json_value_from_str(text).value(); }

OcrPassRankKey key_of(std::string_view pass, std::string_view observation) {
    return ocr_pass_rank_key(parse(pass), parse(observation)).value();
}

// A bare member without outer braces, to be spliced into a larger object; it supplies all three
// scored fields.
constexpr std::string_view kAllFields =
    R"("device_info":{"ios_build":"21E219","ios_version":"17.4","model_identifier":"iPhone14,2"})";

TEST(PassRankKey, ComparesFamilyThenWatchdogThenScoreThenHeaderThenLength) {
    // Scores 6 from its three fields, yet must rank below a bare known family that scores 0.
    const OcrPassRankKey conflict = key_of("{}", std::string(R"({"group":"CONFLICT",)") + std::string(kAllFields) + "}");
    const OcrPassRankKey family = key_of("{}", R"({"group":"SMC"})");
    const OcrPassRankKey family_watchdog = key_of("{}", R"({"group":"SMC","watchdog":{"watchdog_service":"x"}})");
    const OcrPassRankKey family_score = key_of("{}", std::string(R"({"group":"SMC",)") + std::string(kAllFields) + "}");
    EXPECT_FALSE(conflict.family_known);
    for (std::string_view group : {"OTHER_DORER", "INSUFFICIENT"}) {
        EXPECT_FALSE(key_of("{}", std::string(R"({"group":")") + std::string(group) + "\"}").family_known);
    }
    EXPECT_LT(conflict, family);
    EXPECT_LT(family_score, family_watchdog);  // a watchdog service outranks a higher score
    EXPECT_LT(family, family_score);
    // Three fields at 2 each, with no bus controller points and no sensor array.
    EXPECT_EQ(family_score.evidence_score, 6u);

    const OcrPassRankKey header = key_of(R"({"layout_text":"x PANIC(CPU 0"})", R"({"group":"SMC"})");
    const OcrPassRankKey own_wording = key_of(R"({"layout_text":"dorer(cpu 0"})", R"({"group":"SMC"})");
    EXPECT_FALSE(header.has_dorer_cpu);  // the letter case must match
    EXPECT_TRUE(own_wording.has_dorer_cpu);
    // The search for the header also accepts this spelling, and it needs no known group.
    EXPECT_TRUE(key_of(R"({"layout_text":"panic(cpu 0"})", "{}").has_dorer_cpu);
}

TEST(PassRankKey, TextLengthIsCappedAndMissingTextIsEmpty) {
    // With an empty observation and a text of one repeated letter, length is the only member that
    // can differ.
    auto length_key = [](std::size_t length) {
        return key_of(std::string(R"({"layout_text":")") + std::string(length, 'a') + "\"}", "{}");
    };
    EXPECT_EQ(length_key(1500), length_key(4000));
    EXPECT_LT(length_key(1499), length_key(1500));
    // A number where the text should be is treated as no text, not as an error.
    const OcrPassRankKey none = key_of(R"({"layout_text":7})", "{}");
    EXPECT_EQ(none.text_length, 0u);
    EXPECT_FALSE(none.has_dorer_cpu);
}

TEST(PassRankKey, ScoreCountsFieldsSmcArrayAndASingleBusController) {
    // LITERALS is a placeholder that each case replaces; the one sensor array stays in every case
    // and adds the odd point.
    const std::string smc =
        R"("recognition":{"literal_details":{"observations":LITERALS},"smc_observation":{"arrays":[{"kind":"S",)"
        R"("label_status":"EXACT_RANGE_SYNTAX","range_start_literal":"0","range_end_literal":"0","values":[{"value":1}]}]}})";
    auto observation = [&](std::string_view literals, std::string_view panic) {
        std::string recognition = smc;
        // 8 is the length of the placeholder; another length would leave broken JSON.
        recognition.replace(recognition.find("LITERALS"), 8, literals);
        return std::string("{") + std::string(kAllFields) + "," + recognition + R"(,"parsed":{"dorer_string":")" +
               std::string(panic) + "\"}}";
    };
    // The two entries differ only in letter case and must count as one controller.
    const std::string one_literal = R"([{"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED","raw":"I2C3"},)"
                                    R"({"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED","raw":"i2c3"}])";
    const std::string two_literals = R"([{"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED","raw":"i2c3"},)"
                                     R"({"kind":"BUS_CONTROLLER","status":"LITERAL_UNVERIFIED","raw":"i2c4"}])";
    // 2 * 3 + 1: the fields and the sensor array alone.
    EXPECT_EQ(key_of("{}", observation("[]", "")).evidence_score, 7u);
    // 2 * (3 + 4) + 1, the top score.
    EXPECT_EQ(key_of("{}", observation(one_literal, "i2c3::_checkBusStatus")).evidence_score, 15u);
    // A second controller loses all four points, although the panic text still matches.
    EXPECT_EQ(key_of("{}", observation(two_literals, "i2c3::_checkBusStatus")).evidence_score, 7u);
    // One controller in the literals is not enough without a bus check in the panic text.
    EXPECT_EQ(key_of("{}", observation(one_literal, "no bus check")).evidence_score, 7u);
    // A field named by the pass itself counts when the observation lacks it.
    EXPECT_EQ(key_of(R"({"same_pass_metadata_fields":["ios_version"]})",
                     R"({"device_info":{"model_identifier":"iPhone14,2"}})")
                  .evidence_score,
              4u);
}

}  // namespace
}  // namespace vkr::ocr
