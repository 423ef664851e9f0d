/*
 * Searches the layout texts of one image's passes for a model identifier and an iOS build, and
 * adds what it accepts to the shared `PassWork`: values to `pass_field_values`, located records to
 * `recovery_evidence`. Three model rules are tried in turn, each only while neither the
 * observation nor the shared values hold a model, so their order is a ranking. No model is
 * accepted unless some identifier has two distinct OCR readings, counted by trace number and not
 * by pass. The glyph rule also writes to the observation's `device_info`. The build rule comes
 * last and does not depend on a model being found.
 */
#include "ocr_observation/layout_recovery.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device_info/device_catalog.h"
#include "json/value_ops.h"
#include "ocr_observation/field_observation.h"
#include "ocr_observation/model_candidates.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/regex_cache.h"
#include "ocr_observation/text_observation.h"
#include "record_lists/ocr_lists.h"

namespace vkr::ocr {
namespace {

constexpr std::string_view kRule1Validation = "EXPLICIT_PRODUCT_FIELD_PREFIX_NOISE_CORROBORATED_TWO_OCR_READINGS";
constexpr std::string_view kRule1Normalization = "LEADING_QUOTE_ARTIFACT_REMOVED_PREFIX_CASE_ONLY_NUMERIC_SUFFIX_UNCHANGED";
constexpr std::string_view kRule2Validation = "EXPLICIT_PRODUCT_PUNCTUATION_TWO_NATIVE_READINGS_NUMERIC_SUFFIX_UNCHANGED";
constexpr std::string_view kRule3Validation = "CLOSED_CONFUSION_PRODUCT_FIELD_CATALOG_IDENTIFIER";
constexpr std::string_view kOsBuildValidation = "SAME_IMAGE_EXPLICIT_IOS_VERSION_CORROBORATED";

// What was found for one identifier. `traces` is a set, so several matches in one pass, or several
// passes with the same trace number, count as one reading, while `records` gets an entry for every
// find.
struct Readings {
    std::set<std::uint64_t> traces;
    json::Array records;
};
using ModelReadings = std::map<std::string, Readings>;

// A pass without layout text reads as empty text and does not stop a rule. The view points into
// the pass, which must outlive it.
std::string_view layout_text_of(const json::Value& pass) {
    const auto* layout = string_member(pass, "layout_text");
    return layout ? std::string_view(*layout) : std::string_view();
}

// The pass's OCR reading number, when the pass may feed the model rules.
std::optional<std::uint64_t> eligible_trace(const json::Value& pass) {
    if (is_true(pass.get("field_recovery_only"))) return std::nullopt;
    // Without a trace number a pass cannot be told apart from another reading of the same image,
    // so it is left out.
    const json::Value* trace = member_path(pass, {"timing", "trace_sequence"});
    if (!trace || !trace->is_unsigned()) return std::nullopt;
    return trace->unsigned_value();
}

// Looks at the current state on each call: a rule that adds a model to `pass_field_values` closes
// the gate for the rules after it. A mere `model_candidate` in `device_info` does not close it.
bool model_gate_open(const json::Value& observation, const PassWork& work) {
    if (!is_null_or_absent(member_path(observation, {"device_info", "model_identifier"}))) return false;
    auto found = work.pass_field_values.find("model_identifier");
    return found == work.pass_field_values.end() || found->second.empty();
}

// `span` must be the place of `raw`, not of `value`; the two texts can differ when a rule has
// normalised the value.
json::Object located_record(std::string_view field, std::string_view value, std::string_view raw, text::ByteSpan span,
                            std::size_t image_index, std::size_t pass_index, std::string_view validation) {
    return json::Object{{"confidence", kUnknownConfidence}, {"end_byte", span.end},
                        {"field", field},                  {"image_index", image_index},
                        {"level", kObservationLevel},      {"pass_index", pass_index},
                        {"raw_value", raw},                {"relative_to", kPassLayoutText},
                        {"start_byte", span.begin},        {"validation", validation},
                        {"value", value}};
}

// A product-field rule counts only when some identifier was read by two distinct OCR
// readings; then every identifier read is handed on, and the field decision judges them.
void accept_corroborated(ModelReadings& readings, PassWork& work) {
    bool corroborated = false;
    // With iPhone14,2 read in traces 3 and 5 and iPhone14,3 in trace 3, the first meets the test
    // and both are handed on. With one trace each, nothing is.
    for (const auto& [identifier, reading] : readings) corroborated = corroborated || reading.traces.size() >= 2;
    if (!corroborated) return;
    for (auto& [identifier, reading] : readings) {
        work.pass_field_values["model_identifier"].insert(identifier);
        // This moves the records out, so `readings` is spent afterwards.
        records::collect_ocr_pass_values(work.recovery_evidence, std::move(reading.records));
    }
}

// One loop serves both product rules: `native_rule` picks the pattern, limits the passes to the
// native engine and decides how the identifier is formed. Matches are gathered over all passes
// before any is accepted, because corroboration comes from comparing passes.
Status run_product_rule(const json::Array& passes, std::size_t image_index, PassWork& work, bool native_rule) {
    const SharedRegex pattern =
        VKR_TRY(cached_regex(native_rule ? kNativeProductPunctuationPattern : kProductPrefixNoisePattern));
    ModelReadings readings;
    for (std::size_t pass_index = 0; pass_index < passes.size(); ++pass_index) {
        const json::Value& pass = passes[pass_index];
        const std::optional<std::uint64_t> trace = eligible_trace(pass);
        if (!trace) continue;
        if (native_rule) {
            const auto* engine = string_member(pass, "engine");
            if (!engine || *engine != kNativeOcrEngine) continue;
        }
        const text::Subject subject = VKR_TRY(text::Subject::from(layout_text_of(pass)));
        text::MatchIterator matches = pattern->matches(subject);
        while (std::optional<text::Match> match = VKR_TRY(matches.next())) {
            const std::string_view group = match->group(1);
            // The first six characters give way to the exact spelling, so a capture of IPHONE14,2
            // becomes iPhone14,2 with its digits untouched. The capture must be at least six
            // characters long, as substr throws when it starts past the end.
            const std::string identifier = native_rule ? std::string(group) : "iPhone" + std::string(group.substr(6));
            // Dropped before its trace is counted, so an identifier the catalogue has no name for
            // cannot corroborate anything.
            if (!dorer::device_name_for_identifier(identifier)) continue;
            Readings& reading = readings[identifier];
            reading.traces.insert(*trace);
            // The prefix rule records the whole match, so whatever surrounds the capture stays
            // visible in `raw_value`; the native rule records the capture alone.
            json::Object record =
                native_rule ? located_record("model_identifier", identifier, group, *match->group_span(1), image_index,
                                             pass_index, kRule2Validation)
                            : located_record("model_identifier", identifier, match->text(),
                                             text::ByteSpan{match->begin(), match->end()}, image_index, pass_index,
                                             kRule1Validation);
            if (!native_rule) record.insert("normalization", kRule1Normalization);
            reading.records.emplace_back(std::move(record));
        }
    }
    accept_corroborated(readings, work);
    return ok();
}

// Takes at most one reading per pass and decides after the last pass between conflict, acceptance
// and a mere candidate. `observation` must already hold an object under `device_info`, which is
// fetched even when nothing was read.
Status run_glyph_rule(const json::Array& passes, std::size_t image_index, json::Value& observation, PassWork& work) {
    ModelReadings readings;
    for (std::size_t pass_index = 0; pass_index < passes.size(); ++pass_index) {
        const json::Value& pass = passes[pass_index];
        const std::optional<std::uint64_t> trace = eligible_trace(pass);
        if (!trace) continue;
        const text::Subject subject = VKR_TRY(text::Subject::from(layout_text_of(pass)));
        std::optional<GlyphModelReading> reading = VKR_TRY(model_identifier_glyph_observation(subject));
        if (!reading) continue;
        // A reference into `reading->observation`: the members must be added before that value is
        // moved into the records below.
        json::Object& record = reading->observation.as_object();
        record.insert("image_index", image_index);
        record.insert("pass_index", pass_index);
        record.insert("relative_to", kPassLayoutText);
        record.insert("validation", kRule3Validation);
        Readings& readings_of_identifier = readings[reading->identifier];
        readings_of_identifier.traces.insert(*trace);
        readings_of_identifier.records.push_back(std::move(reading->observation));
    }

    json::Object& device_info = observation.as_object()["device_info"].as_object();
    // Stricter than the product rules: iPhone14,2 in two traces and iPhone14,3 in one still count
    // as a conflict. Both are listed, an earlier candidate is replaced by null, and
    // `pass_field_values` gets nothing.
    if (readings.size() >= 2) {
        std::set<std::string> identifiers;
        for (const auto& [identifier, reading] : readings) identifiers.insert(identifier);
        device_info.insert("model_candidate", json::Value());
        device_info.insert("model_candidate_disagreement", json::json_array_from_string_set(identifiers));
    } else if (readings.size() == 1) {
        auto& [identifier, reading] = *readings.begin();
        if (reading.traces.size() >= 2) {
            work.pass_field_values["model_identifier"].insert(identifier);
            device_info.insert("model_reconciliation",
                               json::Object{{"rule", kModelGlyphCatalogRule},
                                            {"selected", identifier},
                                            {"status", "OCR_RECONCILED_CORROBORATED_TWO_READINGS"},
                                            {"verified", false}});
            records::collect_ocr_pass_values(work.recovery_evidence, std::move(reading.records));
        } else if (is_null_or_absent(device_info.find("model_candidate"))) {
            // A single reading is only suggested: it enters neither `pass_field_values` nor the
            // evidence, and a candidate already present is kept. `records` cannot be empty here,
            // since each trace is added together with a record.
            device_info.insert("model_candidate", json::Object{{"evidence", reading.records.front()},
                                                               {"rule", kModelGlyphCatalogRule},
                                                               {"status", "OCR_RECONCILED_SINGLE_READING"},
                                                               {"value", identifier},
                                                               {"verified", false}});
        }
    }
    return ok();
}

Status run_os_build_rule(const json::Array& passes, std::size_t image_index, PassWork& work) {
    const std::set<std::string> versions = VKR_TRY(records::collect_layout_field_set(
        passes, [&](const json::Value& pass) { return ocr_layout_ios_version(work.cache, pass); }));
    // With no version, or with several, there is no one version to tie a build to, so none is
    // taken.
    if (versions.size() != 1) return ok();
    const std::string& version = *versions.begin();
    const SharedRegex pattern = VKR_TRY(cached_regex(kOsBuildLinePattern));
    for (std::size_t pass_index = 0; pass_index < passes.size(); ++pass_index) {
        const json::Value& pass = passes[pass_index];
        // Unlike the model rules, this one asks for no trace number and no second reading: one
        // matching line in one pass is enough.
        if (is_true(pass.get("field_recovery_only"))) continue;
        const text::Subject subject = VKR_TRY(text::Subject::from(layout_text_of(pass)));
        text::MatchIterator matches = pattern->matches(subject);
        while (std::optional<text::Match> match = VKR_TRY(matches.next())) {
            // With 17.4.1 as the image's version, a match that reads 17.4 is passed over together
            // with its build.
            if (match->group(1) != version) continue;
            const std::string_view build = match->group(2);
            // The set keeps a repeated build once, while the evidence gets a record for each
            // match.
            work.pass_field_values["ios_build"].insert(std::string(build));
            work.recovery_evidence.emplace_back(located_record("ios_build", build, build, *match->group_span(2),
                                                               image_index, pass_index, kOsBuildValidation));
        }
    }
    return ok();
}

}  // namespace

Status recover_image_layout_fields(const json::Array& passes, std::size_t image_index, json::Value& observation,
                                   PassWork& work) {
    // The gate is asked again before each rule, since the one before may have supplied a model. An
    // error returns at once: what earlier rules added stays in `work`, and the build rule is not
    // reached.
    if (model_gate_open(observation, work)) VKR_TRY(run_product_rule(passes, image_index, work, false));
    if (model_gate_open(observation, work)) VKR_TRY(run_product_rule(passes, image_index, work, true));
    if (model_gate_open(observation, work)) VKR_TRY(run_glyph_rule(passes, image_index, observation, work));
    return run_os_build_rule(passes, image_index, work);
}

}  // namespace vkr::ocr
