/*
 * Judges what a text observation can claim, from facts gathered by its caller. The scan collects
 * malformed model tokens from the whole text and doubtful codes from the excerpt into one capped
 * list. That list then feeds two later steps: the field states look in it for a model entry, and
 * the quality verdict asks whether it is empty. The missing fields are worked out separately and
 * enter the same verdict.
 */
#include "ocr_observation/ambiguity.h"

#include <utility>

#include "ocr_observation/observation_json.h"
#include "ocr_observation/regex_cache.h"
#include "recognition_db/recognition_pack.h"

namespace vkr::ocr {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a token matched by the technical code pattern, so the two-character prefix is there to
// cut off. "0x1F" is certain, "0xIF" and "0x1l" are not, and "Ox1F" is refused for its prefix
// alone.
bool is_uncertain_code(std::string_view token) {
    if (token.starts_with("Ox")) return true;
    for (char c : token.substr(2)) {
        if (!is_hex_digit(c)) return true;
    }
    return false;
}

// The candidate count decides first. A malformed model token matters only when there is no
// candidate, where it turns "not recovered" into "ambiguous".
std::string_view state_for(std::size_t count, bool model_token_ambiguous) {
    if (count >= 2) return "AMBIGUOUS";
    if (count == 1) return "EXTRACTED_UNVERIFIED";
    return model_token_ambiguous ? "AMBIGUOUS" : "NOT_RECOVERED";
}

}  // namespace

// An explicit null and an absent key are treated alike. The order of the checks is the order of
// the output.
json::Array missing_fields(const json::Value& device_info, bool has_preamble) {
    json::Array missing;
    if (is_null_or_absent(device_info.get("model_identifier"))) missing.emplace_back("MODEL");
    if (is_null_or_absent(device_info.get("ios_version"))) missing.emplace_back("IOS");
    if (is_null_or_absent(device_info.get("ios_build"))) missing.emplace_back("BUILD");
    if (!has_preamble) missing.emplace_back(kMissingDorerPreamble);
    return missing;
}

// A regex that cannot be obtained or a match that fails ends the scan with that error, and the
// entries gathered so far are not returned.
Result<records::CappedArray> scan_ambiguous_fields(const text::Subject& text, const text::Subject& excerpt) {
    const SharedRegex model_token = VKR_TRY(cached_regex(kModelTokenScanPattern));
    const SharedRegex well_formed = VKR_TRY(cached_regex(kWellFormedIdentifierPattern));
    const SharedRegex technical_code = VKR_TRY(cached_regex(kTechnicalCodePattern));

    records::CappedArray entries(kMaxAmbiguousFields);
    text::MatchIterator tokens = model_token->matches(text);
    // "iPhone14,2" is well formed and skipped, while "iPhone14.2" is listed because of its dot.
    // Skipped tokens take no place in the list.
    while (std::optional<text::Match> token = VKR_TRY(tokens.next())) {
        // Tokens are ASCII, so the token alone is a valid subject.
        if (VKR_TRY(well_formed->is_match(VKR_TRY(text::Subject::from(token->text()))))) continue;
        // Asked only once there is an entry to add, so exactly 256 entries still count as a
        // complete list. Returning here also leaves out the pass over the excerpt.
        if (!entries.admits()) return entries;
        entries.push_back(json::Object{{"end_byte", token->end()},
                                          {"field", "MODEL"},
                                          {"raw", std::string(token->text())},
                                          {"reason", "INVALID_IDENTIFIER_TOKEN_NO_CHARACTER_REPAIR"},
                                          {"start_byte", token->begin()},
                                          {"status", "AMBIGUOUS"}});
    }
    // These offsets count in the excerpt, which is why the entries carry "relative_to" and the
    // model entries do not. Both passes fill the same list and share its cap.
    text::MatchIterator codes = technical_code->matches(excerpt);
    while (std::optional<text::Match> code = VKR_TRY(codes.next())) {
        if (!is_uncertain_code(code->text())) continue;
        if (!entries.admits()) return entries;
        entries.push_back(json::Object{{"end_byte", code->end()},
                                          {"field", "TECHNICAL_CODE"},
                                          {"raw", std::string(code->text())},
                                          {"reason", "UNCERTAIN_NUMERIC_CHARACTERS_NO_REPAIR"},
                                          {"relative_to", "DORER_EXCERPT"},
                                          {"start_byte", code->begin()},
                                          {"status", "AMBIGUOUS"}});
    }
    return entries;
}

json::Object field_states(const CandidateCounts& counts, const json::Array& ambiguous_fields) {
    // One model entry is enough; technical codes have no influence on the field states.
    bool model_token_ambiguous = false;
    for (const json::Value& entry : ambiguous_fields) {
        const auto* field = string_member(entry, "field");
        if (field && *field == "MODEL") model_token_ambiguous = true;
    }
    // The scan produces no entries for the build or the version, so these two depend on their
    // counts alone.
    return json::Object{{"BUILD", state_for(counts.ios_builds, false)},
                        {"IOS", state_for(counts.ios_versions, false)},
                        {"MODEL", state_for(counts.models, model_token_ambiguous)}};
}

TextQuality judge_text_quality(bool has_conflicts, bool excerpt_empty, const json::Array& missing,
                               const json::Array& ambiguous_fields, std::string_view primary_family) {
    // Conflicts are tested before the empty excerpt, so a text with both is "AMBIGUOUS" and not
    // "INSUFFICIENT_DATA".
    if (has_conflicts) return {excerpt_empty ? "UNREADABLE" : "PARTIAL", "AMBIGUOUS"};
    if (excerpt_empty) return {"UNREADABLE", "INSUFFICIENT_DATA"};
    // A single gap, doubtful token or unspecific family is enough to lower readability. Only
    // whether the lists are empty matters, not what they hold.
    if (!missing.empty() || !ambiguous_fields.empty() || primary_family == recognition_db::kFamilyInsufficient ||
        primary_family == recognition_db::kFamilyOther) {
        return {"PARTIAL", "PARTIAL_LOG"};
    }
    return {"READABLE", "PARTIAL_LOG"};
}

}  // namespace vkr::ocr
