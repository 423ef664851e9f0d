#pragma once
// Sensor names read by OCR from a missing-sensor list often carry a misread glyph
// ("TGOB"), several names run together ("TG0BTG1B") or a line-break escape read as letters
// at the end ("TG0BIn"). A token is mapped onto the closed sensor vocabulary only through
// a closed set of glyph confusions; every change is recorded, and nothing else is guessed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vkr::dorer {

inline constexpr std::string_view kSensorVocabularyVersion = "vkr-sensor-keys-v1";
inline constexpr std::array<std::string_view, 6> kSensorVocabulary{"TG0B", "TG1B", "TG0V",
                                                                   "Prs0", "mic1", "mic2"};
inline constexpr std::string_view kGlyphReconciliationReason =
    "CLOSED_VOCABULARY_OCR_GLYPH_RECONCILIATION";

struct GlyphSubstitution {
    std::uint32_t index = 0;  // position in the chunk, 0..3
    char from = 0;            // as observed
    char to = 0;              // as the key writes it
    friend bool operator==(const GlyphSubstitution&, const GlyphSubstitution&) = default;
};

struct SensorReconciliation {
    std::string raw_token;          // the whole token as given, a stripped artefact included
    std::string normalized_token;   // the vocabulary key of the chunk
    std::vector<GlyphSubstitution> substitutions;
    std::uint64_t chunk_offset = 0; // 0, 4 or 8
    bool split_from_glued_token = false;
    std::optional<std::string> newline_artifact_stripped;  // "In" or "ln"
};

struct SensorChunk {
    std::string_view key;  // a member of kSensorVocabulary
    std::optional<SensorReconciliation> reconciliation;
};

// The chunks of a token in order, or none when any part of it is not a vocabulary key.
std::optional<std::vector<SensorChunk>> reconcile_sensor_token(std::string_view token);

// The record as the JSON object that travels in evidence items.
json::Value sensor_reconciliation_to_json_value(const SensorReconciliation& record);

// "mic1" or "mic2" for a JSON text that spells one of them in any ASCII capitalisation.
std::optional<std::string> mic_sensor_key(const json::Value& value);

}  // namespace vkr::dorer
