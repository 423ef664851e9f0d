/*
 * Turns a token read by OCR into known four-character sensor keys, keeping a record of each
 * repair. reconcile_sensor_token strips a possible newline artifact, cuts the rest into chunks and
 * matches every chunk against the whole vocabulary. One chunk without exactly one matching key
 * rejects the entire token, so callers never get a partial list. The remaining functions write a
 * repair record as JSON and recognise the two mic keys in a JSON value.
 */
#include "watchdog/sensor_tokens.h"

#include "text/utf8.h"

namespace vkr::dorer {
namespace {

// One direction only: `observed` is what the token holds and `accepted_for` what the key holds. An
// "O" may stand for a "0" in a key, but a "0" is not accepted for an "O".
struct GlyphConfusion {
    char observed;
    char accepted_for;
    bool allowed_in_mic_keys;
};

// The only differences between what OCR read and a key that are accepted. The mic keys are
// excluded from the I/l confusion because "micl" is as likely a misread word as a sensor.
constexpr std::array<GlyphConfusion, 5> kGlyphConfusions{{
    {'O', '0', true},
    {'o', '0', true},
    {'I', '1', false},
    {'l', '1', false},
    {'8', 'B', true},
}};

constexpr size_t kChunkLength = 4;
// What is left of a line break once its backslash is lost and the "n" is preceded by a misread
// stroke; compared case-sensitively.
constexpr std::array<std::string_view, 2> kNewlineArtifacts{"In", "ln"};

bool is_mic_key(std::string_view key) { return key == "mic1" || key == "mic2"; }

bool glyph_accepted(char observed, char key_char, std::string_view key) {
    for (const GlyphConfusion& confusion : kGlyphConfusions) {
        if (confusion.observed == observed && confusion.accepted_for == key_char &&
            (confusion.allowed_in_mic_keys || !is_mic_key(key))) {
            return true;
        }
    }
    return false;
}

// The substitutions that turn `chunk` into `key`, or none when they do not match.
std::optional<std::vector<GlyphSubstitution>> match_key(std::string_view chunk, std::string_view key) {
    std::vector<GlyphSubstitution> substitutions;
    // Reads four characters of both arguments unchecked, so chunk and key must each be at least
    // that long.
    for (size_t i = 0; i < kChunkLength; ++i) {
        if (chunk[i] == key[i]) continue;
        if (!glyph_accepted(chunk[i], key[i], key)) return std::nullopt;
        // The index counts within the chunk; the position in the raw token is chunk_offset plus
        // index, so index 2 in the chunk at 4 is byte 6.
        substitutions.push_back({static_cast<std::uint32_t>(i), chunk[i], key[i]});
    }
    return substitutions;
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<SensorChunk>> reconcile_sensor_token(std::string_view token) {
    if (token.empty()) return std::nullopt;

    std::string_view body = token;
    std::optional<std::string_view> artifact;
    // A remainder of 2 means whole chunks plus two extra characters: "mic1In" has 6 and leaves
    // "mic1". A token of whole chunks that happens to end in "In" is left alone, and the minimum
    // of 3 keeps a bare "In" from becoming an empty body.
    if (token.size() >= 3 && token.size() % 4 == 2) {
        for (std::string_view candidate : kNewlineArtifacts) {
            if (token.ends_with(candidate)) {
                artifact = candidate;
                body.remove_suffix(candidate.size());
                break;
            }
        }
    }
    // One to three glued keys are accepted. An unstripped remainder, as in a 6-character token
    // with another ending, also stops here.
    if (body.size() != 4 && body.size() != 8 && body.size() != 12) return std::nullopt;
    // Chunks are cut by bytes and substitutions are stored as single chars, so a multi-byte
    // character could be split.
    if (!is_ascii(body)) return std::nullopt;

    const size_t chunk_count = body.size() / kChunkLength;
    std::vector<SensorChunk> chunks;
    chunks.reserve(chunk_count);
    for (size_t offset = 0; offset < body.size(); offset += kChunkLength) {
        const std::string_view chunk = body.substr(offset, kChunkLength);
        std::optional<std::string_view> matched_key;
        std::vector<GlyphSubstitution> substitutions;
        int matches = 0;
        // No early exit on a match, even an exact one: the count must reveal a second reachable
        // key. The values kept are those of the last match, which is the only match once the check
        // below passes.
        for (std::string_view key : kSensorVocabulary) {
            if (auto found = match_key(chunk, key)) {
                ++matches;
                matched_key = key;
                substitutions = std::move(*found);
            }
        }
        // Two keys reachable from one chunk would be a guess; none at all is not a sensor.
        if (matches != 1) return std::nullopt;

        SensorChunk result{*matched_key, std::nullopt};
        // A token that is exactly one key gets no record. When a record is made it carries the
        // full raw token, artifact included, so every chunk of a glued token can be traced back
        // through its offset.
        if (!substitutions.empty() || chunk_count > 1 || artifact) {
            result.reconciliation = SensorReconciliation{
                .raw_token = std::string(token),
                .normalized_token = std::string(*matched_key),
                .substitutions = std::move(substitutions),
                .chunk_offset = offset,
                .split_from_glued_token = chunk_count > 1,
                .newline_artifact_stripped =
                    artifact ? std::optional<std::string>(std::string(*artifact)) : std::nullopt,
            };
        }
        chunks.push_back(std::move(result));
    }
    return chunks;
}

json::Value sensor_reconciliation_to_json_value(const SensorReconciliation& record) {
    json::Array substitutions;
    substitutions.reserve(record.substitutions.size());
    for (const GlyphSubstitution& s : record.substitutions) {
        substitutions.emplace_back(json::Object{
            {"index", json::Value(s.index)},
            {"from", json::Value(std::string(1, s.from))},
            {"to", json::Value(std::string(1, s.to))},
        });
    }
    // Without a stripped artifact the last key is still written, with a default json::Value.
    return json::Object{
        {"raw_token", json::Value(record.raw_token)},
        {"normalized_token", json::Value(record.normalized_token)},
        {"reason", json::Value(kGlyphReconciliationReason)},
        {"vocabulary", json::Value(kSensorVocabularyVersion)},
        {"substitutions", json::Value(std::move(substitutions))},
        {"chunk_offset", json::Value(record.chunk_offset)},
        {"split_from_glued_token", json::Value(record.split_from_glued_token)},
        {"newline_artifact_stripped", record.newline_artifact_stripped
                                          ? json::Value(*record.newline_artifact_stripped)
                                          : json::Value()},
    };
}

// Ignores case but applies no glyph confusions: "MIC1" gives "mic1", while "micl" gives nothing,
// as does a value that is not a string.
std::optional<std::string> mic_sensor_key(const json::Value& value) {
    const auto* text = value.if_string();
    if (text == nullptr) return std::nullopt;
    std::string lowered = text::ascii_lower(*text);
    if (lowered == "mic1" || lowered == "mic2") return lowered;
    return std::nullopt;
}

}  // namespace vkr::dorer
