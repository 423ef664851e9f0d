/*
 * Decides whether one re-check pass settles two competing iOS versions of a single screenshot, and
 * builds the record that explains the choice. Control runs through a chain of filters: the whole
 * input first, then each pass in order, and the first pass to meet every test supplies the result.
 * A pass that fails a test is skipped, except that a re-check pass without layout text ends the
 * search. The readings of the losing version come from the recovery evidence and are judged by the
 * preprocessing of the passes they point to.
 */
#include "ocr_observation/ios_reconcile.h"

#include <map>
#include <utility>
#include <vector>

#include "json/value_ops.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/regex_cache.h"
#include "record_lists/ocr_lists.h"
#include "text/utf8.h"

namespace vkr::ocr {
namespace {

// A member for which string_member finds no string counts as unequal.
bool member_equals(const json::Value& object, std::string_view key, std::string_view expected) {
    const auto* value = string_member(object, key);
    return value && *value == expected;
}

const std::set<std::string>* values_of(const PassFieldValues& values, std::string_view field) {
    auto found = values.find(field);
    return found == values.end() ? nullptr : &found->second;
}

bool differs_by_one_lost_full_stop(std::string_view selected, std::string_view alternative) {
    for (std::size_t at = selected.find('.'); at != std::string_view::npos; at = selected.find('.', at + 1)) {
        std::string shortened(selected);
        shortened.erase(at, 1);
        if (shortened == alternative) return true;
    }
    return false;
}

// Every disagreeing reading must come from a thresholded derivative pass of the one image.
bool only_from_derivative_passes(const std::vector<const json::Value*>& readings, const json::Array& passes) {
    // An empty list would pass this loop, so the caller checks for that itself.
    for (const json::Value* reading : readings) {
        const json::Value* image = reading->get("image_index");
        const json::Value* pass_index = reading->get("pass_index");
        // With a single screenshot 0 is the one valid image index. The pass index is compared with
        // the size of the array before it is used to index it.
        if (!image || !image->is_unsigned() || image->unsigned_value() != 0) return false;
        if (!pass_index || !pass_index->is_unsigned() || pass_index->unsigned_value() >= passes.size()) return false;
        if (!member_equals(passes[pass_index->unsigned_value()], "preprocessing", "GRAYSCALE_OTSU_DERIVATIVE_ONLY")) {
            return false;
        }
    }
    return true;
}

// The reading must stand on a located line of the region: a line holding the version text
// with a four-point polygon.
bool anchored_to_a_line(const json::Value& pass, std::string_view version) {
    const json::Value* lines = pass.get("lines");
    if (!lines || !lines->is_array()) return false;
    for (const json::Value& line : lines->as_array()) {
        const auto* text = string_member(line, "text");
        const json::Value* polygon = line.get("source_polygon");
        // The version may stand anywhere in the line's text, and of the polygon just the number of
        // points is looked at.
        if (text && text->find(version) != std::string::npos && polygon && polygon->is_array() &&
            polygon->as_array().size() == 4) {
            return true;
        }
    }
    return false;
}

}  // namespace

Result<std::optional<json::Value>> reconcile_ios_version_build(const json::Value& ocr,
                                                               const PassFieldValues& pass_field_values,
                                                               const json::Array& recovery_evidence) {
    const std::set<std::string>* versions = values_of(pass_field_values, "ios_version");
    const std::set<std::string>* builds = values_of(pass_field_values, "ios_build");
    // The code below builds on these sizes: it takes the other version from the opposite end of
    // the set and compares the build with the first element.
    if (!ocr.is_array() || ocr.as_array().size() != 1 || !versions || versions->size() != 2 || !builds ||
        builds->size() != 1) {
        return std::nullopt;
    }
    const json::Value* passes_value = ocr.as_array().front().get("passes");
    if (!passes_value || !passes_value->is_array()) return std::nullopt;
    const json::Array& passes = passes_value->as_array();
    // A pattern that cannot be had counts as no decision, not as an error.
    const Result<SharedRegex> pattern = cached_regex(kSourceFieldPattern);
    if (!pattern) return std::nullopt;

    // Which readings show an alternative version, and whether only derivative passes gave
    // them, does not depend on the re-check pass; with two versions there are at most two
    // answers, so each is worked out once however many re-check passes there are.
    struct AlternativeReadings {
        std::vector<const json::Value*> disagreements;
        // False also when no reading of the alternative was found, so a version without evidence
        // is not explained away.
        bool derivative_only;
    };
    // Refusals are kept too: a later re-check pass with the same alternative is turned away
    // without a new search.
    std::map<std::string, AlternativeReadings, std::less<>> by_alternative;

    for (std::size_t index = 0; index < passes.size(); ++index) {
        const json::Value& pass = passes[index];
        if (!member_equals(pass, "purpose", "IOS_SOURCE_FIELD_RECHECK") ||
            !member_equals(pass, "engine", "QA_I6_BOUNDED_REGION_EN_v3_OFFLINE") ||
            !member_equals(pass, "confidence", "UNKNOWN") ||
            !member_equals(member_or_null(pass, "region"), "coordinate_space", "ORIENTED_ROTATED_SOURCE")) {
            continue;
        }
        const auto* layout = string_member(pass, "layout_text");
        // Missing layout text stops everything, even if a qualifying pass follows. A raw text that
        // differs from the layout text merely rules out this pass.
        if (!layout) return std::nullopt;
        const auto* raw = string_member(pass, "raw_text");
        if (!raw || *raw != *layout) continue;

        const text::Subject subject = VKR_TRY(text::Subject::from(*layout));
        const std::vector<text::Match> matches = VKR_TRY(records::collect_regex_captures(**pattern, subject));
        // Exactly two: a third match, even an identical one, disqualifies the pass.
        if (matches.size() != 2) continue;
        const text::Match& first = matches[0];
        const text::Match& second = matches[1];
        // The pattern admits just os_version and build as group 1, so two names that differ
        // without regard to case are one of each. The version in group 2 and the build in group 3
        // must match to the letter.
        if (text::equals_ascii_ci(first.group(1), second.group(1)) || first.group(2) != second.group(2) ||
            first.group(3) != second.group(3)) {
            continue;
        }
        const std::string selected(first.group(2));
        if (!versions->contains(selected) || *builds->begin() != first.group(3)) continue;
        // A full stop sorts before a digit, so the set holds 17.4.1 before 17.41. With 17.4.1
        // selected, the first element equals it and the alternative is the last one, 17.41.
        const std::string& alternative = *versions->begin() == selected ? *versions->rbegin() : *versions->begin();
        if (!differs_by_one_lost_full_stop(selected, alternative)) continue;

        auto known = by_alternative.find(alternative);
        if (known == by_alternative.end()) {
            std::vector<const json::Value*> readings = records::collect_field_value_pairs(recovery_evidence, alternative);
            const bool derivative_only = !readings.empty() && only_from_derivative_passes(readings, passes);
            known = by_alternative.emplace(alternative, AlternativeReadings{std::move(readings), derivative_only}).first;
        }
        if (!known->second.derivative_only) continue;
        const std::vector<const json::Value*>& disagreements = known->second.disagreements;

        json::Array source_fields;
        bool anchored = true;
        for (const text::Match& match : matches) {
            // A version with no located line drops the whole pass, and the search goes on with the
            // next one.
            if (!anchored_to_a_line(pass, match.group(2))) {
                anchored = false;
                break;
            }
            const text::ByteSpan version_span = *match.group_span(2);
            // The offsets cover the version alone, not the field name or the build, and `field`
            // keeps the letter case found in the text.
            source_fields.emplace_back(json::Object{{"build", match.group(3)},
                                                    {"end_byte", version_span.end},
                                                    {"field", match.group(1)},
                                                    {"image_index", 0u},
                                                    {"pass_index", index},
                                                    {"raw_version", match.group(2)},
                                                    {"relative_to", "OCR_PASS_LAYOUT_TEXT"},
                                                    {"start_byte", version_span.begin}});
        }
        if (!anchored) continue;

        json::Array derivative;
        // The readings are pointers up to here; copying them makes the result independent of the
        // recovery evidence.
        for (const json::Value* reading : disagreements) derivative.push_back(*reading);
        // Returning here means later passes are not looked at. `retained_alternatives` holds both
        // versions, the selected one included.
        return json::Value(json::Object{{"derivative_disagreements", json::Value(std::move(derivative))},
                                        {"not_pass_majority", true},
                                        {"raw_ocr_preserved", true},
                                        {"retained_alternatives", json::json_array_from_string_set(*versions)},
                                        {"review_required", true},
                                        {"rule", kDotLossRule},
                                        {"selected", selected},
                                        {"source_fields", json::Value(std::move(source_fields))},
                                        {"status", "RESOLVED_SOURCE_CORROBORATED_OCR_UNVERIFIED"}});
    }
    return std::nullopt;
}

}  // namespace vkr::ocr
