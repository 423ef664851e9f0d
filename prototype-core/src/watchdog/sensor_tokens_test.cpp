/*
 * Pins down which sensor tokens resolve to vocabulary keys and what is recorded about each change.
 * The table test compares only the resulting keys, flattened by a small helper, while the two
 * tests after it open the records that go with the chunks. The last test covers the separate
 * lookup of microphone keys in JSON values, which ignores case where token reading does not.
 */
#include "watchdog/sensor_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"

namespace vkr::dorer {
namespace {

std::vector<std::string> keys_of(const std::vector<SensorChunk>& chunks) {
    std::vector<std::string> keys;
    for (const SensorChunk& chunk : chunks) keys.emplace_back(chunk.key);
    return keys;
}

TEST(ReconcileSensorToken, AcceptsOnlyTheClosedGlyphConfusions) {
    struct Case {
        std::string_view token;
        std::vector<std::string> keys;  // empty: unresolved
    };
    // Length matters as well as spelling: "TG0BTG1BTG0V" gives three keys, but "TG0BTG1BTG0VPrs0"
    // is refused although each of its four pieces is a key. One bad piece refuses the whole token,
    // as in "TG0BXXXX".
    const Case cases[] = {
        {"TG0B", {"TG0B"}},
        {"TGOB", {"TG0B"}},
        {"TGoB", {"TG0B"}},
        {"TG08", {"TG0B"}},
        {"TGIB", {"TG1B"}},
        {"TGlV", {}},  // no key reads "TG1V"
        {"Prso", {"Prs0"}},
        {"mic1", {"mic1"}},
        {"micl", {}},
        {"micI", {}},
        {"tg0b", {}},
        {"MIC1", {}},
        {"TG0BTG1B", {"TG0B", "TG1B"}},
        {"TG0BTG1BTG0V", {"TG0B", "TG1B", "TG0V"}},
        {"TG0BTG1BIn", {"TG0B", "TG1B"}},
        {"TG0Bln", {"TG0B"}},
        {"TG0BX", {}},
        {"TG0BTG1BTG0VPrs0", {}},
        {"In", {}},
        {"", {}},
        {"TG0BXXXX", {}},
        {"T\u00C9B", {}},  // four bytes, not ASCII
    };
    for (const Case& c : cases) {
        const auto chunks = reconcile_sensor_token(c.token);
        // A refused token is turned into an empty list, the form the table uses for unresolved.
        EXPECT_EQ(chunks ? keys_of(*chunks) : std::vector<std::string>{}, c.keys) << c.token;
    }
}

TEST(ReconcileSensorToken, RecordsEveryChangeAndNothingForAnExactKey) {
    const auto exact = reconcile_sensor_token("TG0B");
    ASSERT_TRUE(exact);
    // The absence of a record is what marks a key as read unchanged.
    EXPECT_FALSE((*exact)[0].reconciliation);

    const auto misread = reconcile_sensor_token("TGOB");
    ASSERT_TRUE(misread && (*misread)[0].reconciliation);
    // The whole text is compared, so key order and the explicit null count too. Index 2 is the O
    // in "TGOB", counted from zero.
    EXPECT_EQ(json::compact_json_text(sensor_reconciliation_to_json_value(*(*misread)[0].reconciliation)),
              R"({"chunk_offset":0,"newline_artifact_stripped":null,"normalized_token":"TG0B",)"
              R"("raw_token":"TGOB","reason":"CLOSED_VOCABULARY_OCR_GLYPH_RECONCILIATION",)"
              R"("split_from_glued_token":false,"substitutions":[{"from":"O","index":2,"to":"0"}],)"
              R"("vocabulary":"vkr-sensor-keys-v1"})");
}

TEST(ReconcileSensorToken, MarksGluedChunksAndTheStrippedArtefact) {
    const auto glued = reconcile_sensor_token("TG0BTG1BIn");
    ASSERT_TRUE(glued);
    ASSERT_EQ(glued->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& record = (*glued)[i].reconciliation;
        ASSERT_TRUE(record);
        EXPECT_EQ(record->raw_token, "TG0BTG1BIn");
        // Chunks are four bytes long, so TG0B starts at 0 and TG1B at 4.
        EXPECT_EQ(record->chunk_offset, 4 * i);
        EXPECT_TRUE(record->split_from_glued_token);
        EXPECT_EQ(record->newline_artifact_stripped, "In");
        // Splitting and stripping alone call for a record, even with no glyph changed.
        EXPECT_TRUE(record->substitutions.empty());
    }
    const auto artefact = reconcile_sensor_token("TG0Bln");
    ASSERT_TRUE(artefact && (*artefact)[0].reconciliation);
    EXPECT_EQ((*artefact)[0].reconciliation->newline_artifact_stripped, "ln");
    // Once "ln" is stripped a single key remains, so nothing was glued.
    EXPECT_FALSE((*artefact)[0].reconciliation->split_from_glued_token);
}

TEST(MicSensorKey, FoldsAsciiCaseOfTextsOnly) {
    EXPECT_EQ(mic_sensor_key(json::Value("MIC2")), "mic2");
    EXPECT_EQ(mic_sensor_key(json::Value("Mic1")), "mic1");
    EXPECT_EQ(mic_sensor_key(json::Value("mic3")), std::nullopt);
    EXPECT_EQ(mic_sensor_key(json::Value("TG0B")), std::nullopt);
    EXPECT_EQ(mic_sensor_key(json::Value(1)), std::nullopt);
    EXPECT_EQ(mic_sensor_key(json::Value()), std::nullopt);
}

}  // namespace
}  // namespace vkr::dorer
