/*
 * Runs the whole pass observation on small hand-built OCR records and checks the resulting JSON.
 * The first tests cover when passes are used at all and where evidence comes from; the later ones
 * cover how pass values, the report text and the catalog settle each field, and what follows for
 * group, readability, microphones and completeness. Most cases give the screenshot the report text
 * as its layout, so that the edit check lets the passes through, and vary only the layout texts of
 * the passes.
 */
#include "ocr_observation/pass_observation.h"

#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "ocr_observation/pass_decisions.h"
#include "ocr_observation/text_observation.h"

namespace vkr::ocr {
namespace {

// The tests run from a build folder, which holds no pack: the compiled-in one is in force.
const recognition_db::PackSource& kPacks = recognition_db::PackSource::compiled_in_only();

// The report text as the technician reviewed it: a panic line, no device fields.
constexpr std::string_view kText = "panic(cpu 0 caller 0xfffffff0): SMC PANIC - x\n";

// Strings come back with their JSON quotes, which is why the expectations are raw literals. A
// missing member gives "<absent>" and a JSON null gives "null", so the two can be told apart.
std::string text_of(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    return at ? json::compact_json_text(*at) : "<absent>";
}

// Describes one pass, with defaults for all but the layout. Leaving the allowed list unset lets
// the pass give all three fields, while an empty array forbids all of them.
struct PassSpec {
    std::string layout;
    std::optional<std::uint64_t> trace = std::nullopt;
    std::string engine = "Windows.Media.Ocr";
    bool field_recovery_only = false;
    std::optional<json::Value> allowed = std::nullopt;
};

json::Value make_pass(const PassSpec& spec) {
    json::Object pass{{"engine", spec.engine},
                      {"field_recovery_only", spec.field_recovery_only},
                      {"layout_text", spec.layout},
                      {"preprocessing", "COLOR"},
                      {"region", json::Object{{"x", 0.5}}}};
    // Optional members are left out entirely when unset, since an absent key and an empty list
    // mean different things to the code under test.
    if (spec.trace) pass.insert("timing", json::Object{{"trace_sequence", *spec.trace}});
    if (spec.allowed) pass.insert("allowed_recovery_fields", *spec.allowed);
    return json::Value(std::move(pass));
}

// This layout is what the edit check compares with the report text. The layouts of the passes are
// independent of it and may say something else.
json::Value screenshot(std::string_view layout, std::vector<PassSpec> passes) {
    json::Array list;
    for (const PassSpec& spec : passes) list.push_back(make_pass(spec));
    return json::Object{{"layout_text", layout}, {"passes", json::Value(std::move(list))}};
}

// Unwraps the result, as the inputs used here are expected to succeed.
json::Value observe(std::string_view text, const json::Value& ocr) { return ocr_observe_passes(text, ocr, kPacks).value(); }

TEST(PassObservation, WithoutPassesOrWithEditedTextTheTextObservationStands) {
    const json::Value plain = ocr_dorer_observation(kText, kPacks).value();
    // Null, an object and an empty array all take the early return, so the result equals the plain
    // observation and has no recovery note.
    for (const json::Value& ocr : {json::Value(), json::Value(json::Object{}), json::Value::empty_array()}) {
        EXPECT_EQ(observe(kText, ocr), plain);
    }
    // One layout has an extra line feed at the end, the other y in place of x; differences this
    // small already count as an edit.
    const std::vector<std::string> edited_layouts{std::string(kText) + "\n", "panic(cpu 0 caller 0xfffffff0): SMC PANIC - y\n"};
    for (const std::string& layout : edited_layouts) {
        // The pass would give a model identifier; it must not be used.
        json::Value observation = observe(kText, json::Array{screenshot(layout, {{.layout = "Product: iPhone14,2"}})});
        EXPECT_EQ(text_of(observation, {"pass_field_recovery"}),
                  R"({"reason":"Do not override technician edits with older OCR","status":"SKIPPED_TEXT_EDITED"})");
        // With the note removed nothing else may differ, which shows that the model in the pass
        // left no trace.
        observation.as_object().erase("pass_field_recovery");
        EXPECT_EQ(observation, plain);
    }
}

TEST(PassObservation, EditGuardJoinsScreenshotLayoutsWithLineFeeds) {
    const json::Value a = json::Object{{"layout_text", "A"}};
    const json::Value b = json::Object{{"layout_text", "B"}};
    const json::Value none = json::Object{};
    // Returns only the status, which tells whether the passes were used or skipped.
    auto used = [](std::string_view text, json::Array ocr) {
        return text_of(observe(text, json::Value(std::move(ocr))), {"pass_field_recovery", "status"});
    };
    EXPECT_EQ(used("A\nB", {a, b}), R"("LITERAL_CANDIDATES_ONLY")");
    EXPECT_EQ(used("AB", {a, b}), R"("SKIPPED_TEXT_EDITED")");
    // The third screenshot has no layout text but still takes part in the join as an empty text,
    // so its line feed is expected at the end. Without it, as in the next line, the text counts as
    // edited.
    EXPECT_EQ(used("A\nB\n", {a, b, none}), R"("LITERAL_CANDIDATES_ONLY")");
    EXPECT_EQ(used("A\nB", {a, b, none}), R"("SKIPPED_TEXT_EDITED")");
}

TEST(PassObservation, CollectsDeviceFieldEvidenceThatEachPassMayGive) {
    const json::Value ios_build_only = json::Array{json::Value("ios_build")};
    // Pass 0 may give everything, pass 1 has an empty list and gives nothing, pass 2 may give only
    // the build, and pass 3 repeats the model without a restriction.
    const json::Array ocr{
        screenshot(kText, {{.layout = "Product: iPhone14,2\niOS 17.4 (21E219)"},
                           {.layout = "Product: iPhone14,2", .allowed = json::Value::empty_array()},
                           {.layout = "Product: iPhone14,2 iOS 17.4 (21E219)", .allowed = ios_build_only},
                           {.layout = "Product: iPhone14,2"}}),
        // A member without passes is one pass of its own screenshot.
        json::Object{{"layout_text", "Incident: 11111111-2222-3333-4444-555555555555"}},
    };
    // Has to equal the two layouts joined by a line feed. The first already ends in one, so an
    // empty line stands between them.
    const std::string text = std::string(kText) + "\nIncident: 11111111-2222-3333-4444-555555555555";
    const json::Value observation = observe(text, json::Value(ocr));
    std::string where;
    for (const json::Value& record : observation.get("pass_field_recovery")->get("evidence")->as_array()) {
        where += record.get("field")->as_string() + "@" + std::to_string(record.get("image_index")->unsigned_value()) +
                 "." + std::to_string(record.get("pass_index")->unsigned_value()) + " ";
        EXPECT_EQ(text_of(record, {"relative_to"}), R"("OCR_PASS_LAYOUT_TEXT")");
        EXPECT_EQ(text_of(record, {"region"}), R"({"x":0.5})");
        EXPECT_EQ(text_of(record, {"preprocessing"}), R"("COLOR")");
    }
    // Pass 1 is missing and pass 2 appears only with its build. The model is listed for passes 0
    // and 3, although both read the same value.
    EXPECT_EQ(where, "model_identifier@0.0 ios_version@0.0 ios_build@0.0 ios_build@0.2 model_identifier@0.3 ");
    // Two sightings of one identifier are one distinct value, which fills the field that the
    // report text left empty.
    EXPECT_EQ(text_of(observation, {"device_info", "model_identifier"}), R"("iPhone14,2")");
    EXPECT_EQ(text_of(observation, {"field_states"}),
              R"({"BUILD":"EXTRACTED_UNVERIFIED_FROM_RETAINED_PASS","IOS":"EXTRACTED_UNVERIFIED_FROM_RETAINED_PASS",)"
              R"("MODEL":"EXTRACTED_UNVERIFIED_FROM_RETAINED_PASS"})");
    // All three fields were filled by passes, so the list built from the text alone has been
    // replaced.
    EXPECT_EQ(text_of(observation, {"missing"}), "[]");
    EXPECT_EQ(text_of(observation, {"parsed", "device_identifier"}), R"("iPhone14,2")");
    EXPECT_EQ(text_of(observation, {"device_info", "commercial_model_name"}), R"("iPhone 13 Pro")");
    // Recognition is computed from the watchdog record of the observation, so the two copies must
    // not drift apart.
    EXPECT_EQ(*observation.get("watchdog"), *observation.get("recognition")->get("watchdog"));
}

TEST(PassDecisions, ModelReadingsAreSettledOnlyByTheCatalog) {
    // Two identifiers were read and only iPhone14,2 is in the catalog, so the rule may choose it.
    const json::Value resolved = observe(kText, json::Array{screenshot(kText, {{.layout = "Product: iPhone14,2"},
                                                                               {.layout = "Product: iPhone99,9"}})});
    EXPECT_EQ(text_of(resolved, {"device_info", "model_identifier"}), R"("iPhone14,2")");
    EXPECT_EQ(text_of(resolved, {"field_states", "MODEL"}), R"("CATALOG_RESOLVED_OCR_UNVERIFIED")");
    EXPECT_EQ(text_of(resolved, {"device_info", "model_reconciliation"}),
              R"({"observed":["iPhone14,2","iPhone99,9"],"rule":"model-catalog-v1","selected":"iPhone14,2",)"
              R"("status":"CATALOG_RESOLVED_CONFLICT","verified":false})");
    // A disagreement settled by the catalog is recorded as a reconciliation and not as a conflict,
    // so the group stays the recognised family.
    EXPECT_EQ(text_of(resolved, {"device_info", "conflicts"}), "[]");
    EXPECT_EQ(text_of(resolved, {"group"}), R"("SMC")");

    // Here the catalog knows both identifiers and cannot decide between them, so the field is
    // cleared and the conflict reaches group, completeness and readability.
    const json::Value conflict = observe(kText, json::Array{screenshot(kText, {{.layout = "Product: iPhone14,2"},
                                                                               {.layout = "Product: iPhone14,3"}})});
    EXPECT_EQ(text_of(conflict, {"device_info", "model_identifier"}), "null");
    EXPECT_EQ(text_of(conflict, {"device_info", "conflicts"}),
              R"([{"field":"model_identifier","values":["iPhone14,2","iPhone14,3"]}])");
    EXPECT_EQ(text_of(conflict, {"field_states", "MODEL"}), R"("AMBIGUOUS")");
    EXPECT_EQ(text_of(conflict, {"device_info", "model_candidate"}), "null");
    EXPECT_EQ(text_of(conflict, {"group"}), R"("CONFLICT")");
    EXPECT_EQ(text_of(conflict, {"completeness"}), R"("AMBIGUOUS")");
    EXPECT_EQ(text_of(conflict, {"readability"}), R"("PARTIAL")");
    // A disputed model is null and therefore listed as missing, although two values were read for
    // it.
    EXPECT_EQ(text_of(conflict, {"missing"}), R"(["MODEL","IOS","BUILD"])");
}

TEST(PassDecisions, ASinglePassValueNeverReplacesTheTextValue) {
    const std::string text = std::string(kText) + "iOS 17.4 (21E219)";
    // The screenshot carries the report text itself, so the edit check passes and only the reading
    // inside the pass differs.
    const json::Value observation =
        observe(text, json::Array{screenshot(text, {{.layout = "iOS 17.5 (21F79)"}})});
    // The text read 17.4; the one pass read 17.5: the text's value and state stay, and the
    // pass value is only listed among the observed values.
    EXPECT_EQ(text_of(observation, {"device_info", "ios_version"}), R"("17.4")");
    EXPECT_EQ(text_of(observation, {"field_states", "IOS"}), R"("EXTRACTED_UNVERIFIED")");
    EXPECT_EQ(text_of(observation, {"device_info", "observed_values", "ios_versions"}), R"(["17.5"])");
    // One distinct pass value is no conflict, even when it differs from the value in the text.
    EXPECT_EQ(text_of(observation, {"device_info", "conflicts"}), "[]");
}

TEST(PassDecisions, NothingCollectedKeepsTheTextFields) {
    const json::Value observation = observe(kText, json::Array{screenshot(kText, {{.layout = "nothing here"}})});
    // The three keys are written even when no pass read anything, each with an empty array.
    EXPECT_EQ(text_of(observation, {"device_info", "observed_values"}),
              R"({"ios_builds":[],"ios_versions":[],"model_identifiers":[]})");
    // The passes were used but found nothing: the status is the normal one and the evidence is
    // empty, unlike the note for an edited text.
    EXPECT_EQ(text_of(observation, {"pass_field_recovery"}),
              R"({"dorer_excerpt_merged":false,"evidence":[],"no_character_correction":true,"status":"LITERAL_CANDIDATES_ONLY"})");
    EXPECT_EQ(text_of(observation, {"missing"}), R"(["MODEL","IOS","BUILD"])");
}

TEST(PassDecisions, ReadabilityAgreesWithTheSinglePassPath) {
    // Every device field is read and nothing is ambiguous, so only the family decides.
    struct Case {
        std::string_view headline;
        std::string_view group;
        std::string_view readability;
    };
    const Case cases[] = {
        {"panic(cpu 0 caller 0xfffffff0): SMC PANIC - x\n", R"("SMC")", R"("READABLE")"},
        {"panic(cpu 0 caller 0xfffffff0): nothing any signature knows\n", R"("OTHER_DORER")", R"("PARTIAL")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline);
        const std::string text = std::string(c.headline) + "Product: iPhone14,2\niOS 17.4 (21E219)\n";
        const json::Value single = ocr_dorer_observation(text, kPacks).value();
        // The only pass repeats the report text, so its values equal those already read and change
        // no decision. Both ways to an observation must then agree.
        const json::Value passes = observe(text, json::Array{screenshot(text, {{.layout = text}})});
        for (const json::Value* observation : {&single, &passes}) {
            EXPECT_EQ(text_of(*observation, {"missing"}), "[]");
            EXPECT_EQ(text_of(*observation, {"group"}), c.group);
            EXPECT_EQ(text_of(*observation, {"readability"}), c.readability);
        }
    }
}

// Only the sensor list varies between these texts, so a difference between two passes can come
// from nothing but the microphones.
std::string watchdog_text(std::string_view sensors) {
    return "panic(cpu 0 caller 0x1): userspace watchdog timeout: no successful checkins from thermalmonitord in "
           "180 seconds\nservice: thermalmonitord\nMissing sensor(s): " +
           std::string(sensors) + "\nDebugger message: x\n";
}

TEST(PassDecisions, MicrophonePassesThatDisagreeAreFlaggedNotResolved) {
    const std::string one = watchdog_text("mic1");
    // The mixed case is deliberate input: tokens are folded, so MIC1 here and mic1 in the other
    // text are the same microphone.
    const std::string both = watchdog_text("MIC1 mic2");
    // Makes sure the report text by itself reads as one microphone, without which the comparisons
    // below would mean little.
    ASSERT_EQ(text_of(observe(one, json::Value()), {"watchdog", "missing_sensors"}), R"(["mic1"])");
    const json::Value disagreeing =
        observe(one, json::Array{screenshot(one, {{.layout = one}, {.layout = both}})});
    EXPECT_EQ(text_of(disagreeing, {"watchdog", "sensor_pass_disagreement"}), "true");
    // Each entry is itself a JSON text, hence the escaped quotes. The longer one comes first
    // because the entries are sorted as strings and a comma sorts before a closing bracket.
    EXPECT_EQ(text_of(disagreeing, {"watchdog", "sensor_pass_observations"}), R"(["[\"mic1\",\"mic2\"]","[\"mic1\"]"])");
    std::size_t warnings = 0;
    for (const json::Value& warning : disagreeing.get("watchdog")->get("warnings")->as_array()) {
        warnings += warning.as_string() == kMicPassDisagreementWarning ? 1 : 0;
    }
    // The warning belongs to the disagreement as a whole and is added once, not once for each
    // pass.
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(*disagreeing.get("watchdog"), *disagreeing.get("recognition")->get("watchdog"));
    // The triage is rebuilt from the decided record, so it names the uncertainty.
    const auto blocked_by_mics = [](const json::Value& observation) {
        for (const json::Value& code : observation.get("smart_triage")->get("blocked_reasons")->as_array()) {
            if (code.as_string() == "MIC1_MIC2_UNCERTAIN") return true;
        }
        return false;
    };
    EXPECT_TRUE(blocked_by_mics(disagreeing));

    // Two equal signatures collapse into one, so the size stays below the 2 that flags a
    // disagreement.
    const json::Value agreeing = observe(one, json::Array{screenshot(one, {{.layout = one}, {.layout = one}})});
    // Agreement leaves the key out; it is not written as false.
    EXPECT_EQ(text_of(agreeing, {"watchdog", "sensor_pass_disagreement"}), "<absent>");
    EXPECT_FALSE(blocked_by_mics(agreeing));
    // A field-recovery pass's microphones are not compared.
    const json::Value recovery_only = observe(
        one, json::Array{screenshot(one, {{.layout = one}, {.layout = both, .field_recovery_only = true}})});
    EXPECT_EQ(text_of(recovery_only, {"watchdog", "sensor_pass_disagreement"}), "<absent>");
}

TEST(PassDecisions, TextConflictClearedByPassesKeepsTheTextCompleteness) {
    // The text names two catalog models; the passes read no model at all. The conflict list
    // is rebuilt from the passes (empty), while completeness keeps the text's verdict.
    const std::string text = std::string(kText) + "Product: iPhone14,2\nModel: iPhone14,3\n";
    // Confirms the starting point: the text alone is already ambiguous, so the later check shows a
    // verdict that was kept and not one newly made.
    ASSERT_EQ(text_of(ocr_dorer_observation(text, kPacks).value(), {"completeness"}), R"("AMBIGUOUS")");
    const json::Value observation = observe(text, json::Array{screenshot(text, {{.layout = "nothing"}})});
    EXPECT_EQ(text_of(observation, {"device_info", "conflicts"}), "[]");
    EXPECT_EQ(text_of(observation, {"completeness"}), R"("AMBIGUOUS")");
    // The group follows the rebuilt conflict list, which is empty, and so names the family again
    // instead of CONFLICT.
    EXPECT_EQ(text_of(observation, {"group"}), R"("SMC")");
    // No pass gave a model, so no branch of the decision touched this field, and both the state
    // and the null value are still those of the text.
    EXPECT_EQ(text_of(observation, {"field_states", "MODEL"}), R"("AMBIGUOUS")");
    EXPECT_EQ(text_of(observation, {"device_info", "model_identifier"}), "null");
}

}  // namespace
}  // namespace vkr::ocr
