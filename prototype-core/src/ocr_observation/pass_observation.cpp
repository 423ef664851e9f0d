/*
 * Observes the report text, then walks every pass of every screenshot and gathers field values,
 * evidence records and microphone signatures in one PassWork. Reconciliation and the closing
 * decisions then work from that collection. The report text and the pass texts go through the same
 * cache, so equal texts share one observation. Two cases return early with the text observation:
 * no passes at all, and a text that no longer matches the screenshots.
 */
#include "ocr_observation/pass_observation.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dorer_core/parse_warnings.h"
#include "json/value_ops.h"
#include "json/writer.h"
#include "ocr_observation/ios_reconcile.h"
#include "ocr_observation/layout_recovery.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/pass_decisions.h"
#include "ocr_observation/pass_work.h"
#include "ocr_observation/text_observation.h"
#include "record_lists/ocr_lists.h"
#include "watchdog/sensor_tokens.h"

namespace vkr::ocr {
namespace {

// The position in this array is the only link between a field and its flag in the two functions
// below.
constexpr std::array<std::string_view, 3> kRecoverableFields{"model_identifier", "ios_version", "ios_build"};

// Which of the recoverable fields a pass may give, in the order of `kRecoverableFields`:
// every one when the pass lists none, else those it names. Worked out once per pass, since a
// pass can carry many spans.
std::array<bool, kRecoverableFields.size()> fields_allowed(const json::Value& pass) {
    std::array<bool, kRecoverableFields.size()> allowed{};
    const json::Value* listed = pass.get("allowed_recovery_fields");
    // Anything but an array counts as no list and allows all three fields.
    if (!listed || !listed->is_array()) {
        allowed.fill(true);
        return allowed;
    }
    for (const json::Value& name : listed->as_array()) {
        // Entries that are not strings, and names outside the three, are skipped. An empty list or
        // one of unknown names therefore allows nothing.
        if (!name.is_string()) continue;
        for (std::size_t i = 0; i < kRecoverableFields.size(); ++i) {
            if (name.as_string() == kRecoverableFields[i]) allowed[i] = true;
        }
    }
    return allowed;
}

// A recoverable field that the pass allows.
bool may_recover(const std::array<bool, kRecoverableFields.size()>& allowed, std::string_view field) {
    for (std::size_t i = 0; i < kRecoverableFields.size(); ++i) {
        if (field == kRecoverableFields[i]) return allowed[i];
    }
    // Other fields are refused even for a pass that lists no restriction.
    return false;
}

// The comparison is exact, byte for byte. Layouts A and B match only "A\nB"; both "AB" and
// "A\nB\n" count as edited.
bool text_was_edited(std::string_view text, const json::Array& images) {
    std::string joined;
    const std::vector<std::string_view> layouts = records::collect_layout_texts(images);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        // The separator depends on the position and not on the content, so an empty layout still
        // adds its line feed.
        if (i > 0) joined.push_back('\n');
        joined.append(layouts[i]);
    }
    return joined != text;
}

// Turns the microphones of one pass into a sorted, compact JSON text such as ["mic1","mic2"].
// Reading order and repeats vanish, so two passes agree exactly when their texts are equal.
void collect_sensor_signature(const json::Value& pass, const json::Value& pass_observation, PassWork& work) {
    const std::vector<std::string> tokens = read_sensor_tokens(member_path(pass_observation, {"watchdog", "missing_sensors"}));
    const std::set<std::string> token_set = records::collect_sensor_token_set(records::collect_sensor_tokens(tokens));
    // A pass that read no microphone is silent rather than in disagreement, and a pass meant only
    // for field recovery is not compared.
    if (token_set.empty() || is_true(pass.get("field_recovery_only"))) return;
    work.sensor_signatures.insert(json::compact_json_text(json::json_array_from_string_set(token_set)));
}

void collect_field_evidence(const json::Value& pass, const json::Value& pass_observation, std::size_t image_index,
                            std::size_t pass_index, PassWork& work) {
    const json::Value* spans = pass_observation.get("evidence_spans");
    if (!spans || !spans->is_array()) return;
    const auto allowed = fields_allowed(pass);
    for (const json::Value& span : spans->as_array()) {
        const auto* field = string_member(span, "field");
        const auto* value = string_member(span, "value");
        if (!field || !may_recover(allowed, *field) || !value) continue;
        // Equal values merge in this set, while the evidence list below gets one record for each
        // span. The decisions count distinct values; the evidence keeps every sighting.
        work.pass_field_values[*field].insert(*value);
        // The span belongs to the cached observation, which another pass with the same text may
        // use again, so the position is added to a copy.
        json::Value record = span;
        json::Object& object = record.as_object();
        object.insert("image_index", image_index);
        object.insert("pass_index", pass_index);
        object.insert("relative_to", kPassLayoutText);
        object.insert("region", member_or_null(pass, "region"));
        object.insert("preprocessing", member_or_null(pass, "preprocessing"));
        work.recovery_evidence.push_back(std::move(record));
    }
}

bool observes_several_reports(const json::Value& observation) {
    const json::Value* warnings = member_path(observation, {"parsed", "parse_warnings"});
    if (!warnings || !warnings->is_array()) return false;
    // The parser's own warning is the sign of several reports; without a warning list the text
    // counts as one report.
    return std::ranges::any_of(warnings->as_array(), [](const json::Value& warning) {
        return warning.is_string() && warning.as_string() == dorer::kWarnReportsNotMerged;
    });
}

}  // namespace

std::vector<std::string> read_sensor_tokens(const json::Value* missing_sensors) {
    std::vector<std::string> tokens;
    if (!missing_sensors || !missing_sensors->is_array()) return tokens;
    for (const json::Value& sensor : missing_sensors->as_array()) {
        // Repeats are kept here; the signature step removes them by building a set.
        if (std::optional<std::string> key = dorer::mic_sensor_key(sensor)) tokens.push_back(std::move(*key));
    }
    return tokens;
}

Result<json::Value> ocr_observe_passes(std::string_view text, const json::Value& ocr,
                                       const recognition_db::PackSource& packs, const DorerTextFallback* fallback) {
    // Without passes nothing meets the text again: it is observed once, and neither it nor
    // its observation is kept a second time for later lookups (a pasted text may be 2 MiB,
    // and its observation holds it more than once).
    if (!ocr.is_array() || ocr.as_array().empty()) return ocr_dorer_observation(text, packs, fallback);
    PassWork work(packs, fallback);
    // Held as a value of its own, unlike the pass observations below, because it is edited from
    // here on.
    json::Value observation = VKR_TRY(work.cache.observe(text));
    const json::Array& images = ocr.as_array();

    // Comes before any pass is read, so an edited text gains only this note and keeps its own
    // fields, group and triage.
    if (text_was_edited(text, images)) {
        observation.as_object().insert("pass_field_recovery",
                                       json::Object{{"reason", kTextEditedReason}, {"status", "SKIPPED_TEXT_EDITED"}});
        return observation;
    }

    // Each screenshot of a text of several reports shows one of the reports: its passes give
    // nothing of a text that names no phone.
    const std::size_t read_images = observes_several_reports(observation) ? 0 : images.size();
    // With a count of 0 the loop is skipped, yet the decisions below still run, on empty
    // collections.
    for (std::size_t image_index = 0; image_index < read_images; ++image_index) {
        const json::Value& image = images[image_index];
        const json::Value* listed = image.get("passes");
        // A screenshot without a pass list is its own one and only pass.
        const bool has_pass_list = listed && listed->is_array();
        // Declared outside the branch because the reference to the passes may point to it for the
        // whole inner loop.
        json::Array single;
        if (!has_pass_list) single.push_back(image);
        const json::Array& passes = has_pass_list ? listed->as_array() : single;
        for (std::size_t pass_index = 0; pass_index < passes.size(); ++pass_index) {
            const json::Value& pass = passes[pass_index];
            // A pass without a layout string is observed as the empty text instead of being
            // skipped.
            const auto* layout = string_member(pass, "layout_text");
            // Points to the cache's observation. Both collectors finish with it, copying what they
            // keep, before the next lookup.
            const json::Value* pass_observation =
                VKR_TRY(work.cache.observed(layout ? std::string_view(*layout) : std::string_view()));
            collect_sensor_signature(pass, *pass_observation, work);
            collect_field_evidence(pass, *pass_observation, image_index, pass_index, work);
        }
        // Runs once for each screenshot, after all its passes have added their readings to the
        // shared work.
        VKR_TRY(recover_image_layout_fields(passes, image_index, observation, work));
    }

    // Needs the values and evidence of all screenshots, so it waits for the loop to end, and its
    // result has to exist before the iOS version is decided.
    const std::optional<json::Value> reconciliation =
        VKR_TRY(reconcile_ios_version_build(ocr, work.pass_field_values, work.recovery_evidence));
    VKR_TRY(summarize_pass_fields(observation, reconciliation, work.pass_field_values, work.sensor_signatures, text,
                                  packs));
    // The evidence is moved out only here, after its last reader.
    observation.as_object().insert("pass_field_recovery",
                                   json::Object{{"dorer_excerpt_merged", false},
                                                {"evidence", json::Value(std::move(work.recovery_evidence))},
                                                {"no_character_correction", true},
                                                {"status", "LITERAL_CANDIDATES_ONLY"}});
    return observation;
}

}  // namespace vkr::ocr
