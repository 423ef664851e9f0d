/*
 * Pins the guidance texts and the JSON shape around them. Fixed texts are held by byte length,
 * texts with a variable opening by length differences and their first words, and the SMC sentences
 * by full comparison. An intended change of wording therefore needs new numbers here as well.
 */
#include "repair_triage/first_safe_check.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vkr::repair_triage {
namespace {

// The view reads the text held by the check, so the check must outlive it. Passing a temporary
// works below because each view is used up within the same full expression.
std::string_view vi(const json::Value& check) { return check.get("title")->get("vi")->as_string(); }
std::string_view en(const json::Value& check) { return check.get("title")->get("en")->as_string(); }

// Byte lengths pin every fixed text, so a lost blank or accent shows up.
TEST(FirstSafeCheck, FixedTextsKeepTheirExactLengths) {
    struct Case {
        json::Value check;
        std::string_view id;
        std::size_t vi_bytes, en_bytes;
    };
    // Length of the shared English ending with its leading blank, kept apart so that the two
    // watchdog rows count only their own opening: 129 + 121 = 250 bytes for OCR.
    constexpr std::size_t kWatchdogTail = 121;
    const Case cases[] = {
        {symptom_history_check(), "SYMPTOM_HISTORY", 148, 66},
        {watchdog_prs0_check(SourceWording::Ocr), "VERIFY_WATCHDOG_PRS0", 165, 129 + kWatchdogTail},
        {watchdog_prs0_check(SourceWording::Log), "VERIFY_WATCHDOG_PRS0", 224, 143 + kWatchdogTail},
        {aop_eiger_i2cscm_check(), "L1_AOP_EIGER_I2CSCM", 337, 257},
        {aop_eiger_assert_check(), "L1_AOP_EIGER_ASSERT", 231, 146},
        {aop_i2cscm_literal_check(), "L1_AOP_I2CSCM_LITERAL", 253, 176},
        {aop_pearl_pulse_check(true), "L1_AOP_PEARL_PULSE", 253, 186},
        {aop_pearl_pulse_check(false), "L1_AOP_PEARL_PULSE", 203, 186},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::string(vi(c.check)));
        EXPECT_EQ(*c.check.get("id"), json::Value(c.id));
        // size() counts UTF-8 bytes, not letters: an accented Vietnamese letter takes two or
        // three, so these numbers exceed what an editor shows as characters.
        EXPECT_EQ(vi(c.check).size(), c.vi_bytes);
        EXPECT_EQ(en(c.check).size(), c.en_bytes);
    }
    EXPECT_TRUE(en(watchdog_prs0_check(SourceWording::Log)).starts_with("Log text records"));
    // Covers the seam where the two English pieces meet, which must hold exactly one blank.
    EXPECT_TRUE(en(watchdog_prs0_check(SourceWording::Ocr)).ends_with(
        "No component determined. Compare Prs0, confirm the model and obtain the same-incident IPS if available "
        "before hardware isolation; no disassembly."));
}

TEST(FirstSafeCheck, PrefixesBySourceAndTheSharedShape) {
    const json::Value audio_ocr = audio_power_timeout_check(SourceWording::Ocr);
    const json::Value audio_log = audio_power_timeout_check(SourceWording::Log);
    // The shared rest cancels out in the subtraction, leaving the prefixes alone: 82 bytes for OCR
    // against 36 for the log, each counted with its closing blank.
    EXPECT_EQ(vi(audio_ocr).size() - vi(audio_log).size(), 82u - 36u);
    EXPECT_TRUE(vi(audio_log).starts_with("Log ghi nhận Audio Power Timeout. Kiểm tra"));
    EXPECT_EQ(en(audio_ocr).size(), 159u);
    EXPECT_EQ(en(audio_ocr), en(audio_log));
    const json::Value restart_ocr = restart_timeout_check(SourceWording::Ocr);
    const json::Value restart_log = restart_timeout_check(SourceWording::Log);
    EXPECT_EQ(vi(restart_ocr).size() - vi(restart_log).size(), 60u - 37u);
    EXPECT_TRUE(vi(restart_log).starts_with("Log ghi nhận Halt/Restart Timeout. Ghi nhận"));
    EXPECT_EQ(en(restart_log).size(), 160u);
    // Compares member names, order and fixed values in one go. The Vietnamese text is taken from
    // the check itself, so this proves only its place; its length is pinned in the first test.
    EXPECT_EQ(json::compact_json_text(symptom_history_check()),
              R"({"id":"SYMPTOM_HISTORY","level":"L1","not_a_component_test":true,"planner":"EXISTING_FAST_DIAGNOSIS",)"
              R"("title":{"en":"Record repair, impact, liquid and restart history; no disassembly.","vi":")" +
                  std::string(vi(symptom_history_check())) + "\"}}");
}

TEST(FirstSafeCheck, SmcSentenceByFirstMatchingRow) {
    struct Case {
        SmcValueReading reading;
        std::string_view sentence;
    };
    // The first row sets all three fields to show that uncertainty wins. 1 shifted by 63 gives an
    // 8 and fifteen zeros, the full 16 digits the buffer must hold, and 0xab shows the letters
    // raised to capitals.
    const Case cases[] = {
        {{true, true, 64}, "Sensor array có giá trị hoặc nhãn chưa rõ; cần đối chiếu ký tự trong IPS gốc."},
        {{false, true, std::nullopt}, "Có nhiều giá trị hoặc bitmask gộp; không được suy ra linh kiện từ các bit."},
        {{false, false, 64}, "Giá trị sensor S ghi nhận: 0x40 (chỉ là giá trị số, không phải mã linh kiện)."},
        {{false, false, std::uint64_t{1} << 63},
         "Giá trị sensor S ghi nhận: 0x8000000000000000 (chỉ là giá trị số, không phải mã linh kiện)."},
        {{false, false, 0xab}, "Giá trị sensor S ghi nhận: 0xAB (chỉ là giá trị số, không phải mã linh kiện)."},
        {{}, "Chưa trích xuất rõ giá trị sensor array S."},
    };
    for (const Case& c : cases) EXPECT_EQ(smc_value_sentence(c.reading), c.sentence);
    EXPECT_EQ(smc_value_sentence({true, false, std::nullopt}).size(), 98u);
    EXPECT_EQ(smc_value_sentence({false, true, std::nullopt}).size(), 94u);
    EXPECT_EQ(smc_value_sentence({}).size(), 50u);

    const json::Value check = smc_evidence_review_check({false, false, 64});
    const std::string sentence = smc_value_sentence({false, false, 64});
    // The full English text is compared, including the blanks on both sides of the inserted
    // sentence.
    EXPECT_EQ(std::string(en(check)), "SMC signature recorded. " + sentence +
                                          " Review original IPS SMC BSC failure, target/... and sensor arrays; confirm "
                                          "model, restart timing, repair/liquid history and repeated logs. No "
                                          "defective component identified; no disassembly.");
    EXPECT_TRUE(vi(check).starts_with("Log ghi nhận dấu hiệu SMC. " + sentence + " Đối chiếu"));
}

}  // namespace
}  // namespace vkr::repair_triage
