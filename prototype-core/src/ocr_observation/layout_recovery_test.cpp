/*
 * Checks what a whole observation makes of the layout texts of several OCR passes over one image.
 * A test builds passes with pass(), sends them through observe(), which makes a full observation
 * rather than calling the recovery step alone, and reads facts back as compact JSON with
 * text_of(). The trace number given to pass() decides whether two passes count as separate
 * readings, so most expectations turn on it. Negative cases expect a JSON null, which text_of()
 * keeps apart from a missing member.
 */
#include "ocr_observation/layout_recovery.h"

#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "ocr_observation/pass_observation.h"

namespace vkr::ocr {
namespace {

// Names no model, version or build, so what a test finds in those facts came from its passes.
constexpr std::string_view kText = "panic(cpu 0 caller 0xfffffff0): SMC PANIC - x\n";
// The stray B before iPhone is the damage under test. The line is 24 bytes long, which is where
// the end_byte of the expected record comes from.
constexpr std::string_view kNoisyProduct = "\"product\": \"BiPhone14,2\"";

// Stops at the first missing step and answers <absent>, so a wrong path cannot pass for a fact
// that is present but null. Strings come back with their JSON quotes, hence expectations such as
// "\"iPhone14,2\"".
std::string text_of(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    return at ? json::compact_json_text(*at) : "<absent>";
}

// An empty trace leaves the timing member out altogether instead of writing a null, which is how a
// pass of unknown origin is made. The default engine is the native one, so a test of another
// engine has to name it.
json::Value pass(std::string_view layout, std::optional<std::uint64_t> trace, std::string_view engine = "Windows.Media.Ocr",
                 bool recovery_only = false) {
    json::Object object{{"engine", engine}, {"field_recovery_only", recovery_only}, {"layout_text", layout}};
    if (trace) object.insert("timing", json::Object{{"trace_sequence", *trace}});
    return json::Value(std::move(object));
}

// The passes all belong to one image, so image_index is 0 in the records and pass_index is the
// position in the array given here. The text serves both as the observed text and as the image's
// own layout text.
json::Value observe(json::Array passes, std::string_view text = kText) {
    const json::Value ocr = json::Array{json::Object{{"layout_text", text}, {"passes", json::Value(std::move(passes))}}};
    return ocr_observe_passes(text, ocr, recognition_db::PackSource::compiled_in_only()).value();
}

TEST(LayoutRecovery, PrefixNoiseRuleNeedsTwoDistinctReadings) {
    const json::Value recovered = observe({pass(kNoisyProduct, 1), pass(kNoisyProduct, 2)});
    EXPECT_EQ(text_of(recovered, {"device_info", "model_identifier"}), R"("iPhone14,2")");
    const json::Array& evidence = recovered.get("pass_field_recovery")->get("evidence")->as_array();
    ASSERT_EQ(evidence.size(), 2u);
    // Comparing the whole record pins the raw value and the cleaned value together: BiPhone14,2
    // stays in raw_value while value drops the B, and the byte range covers the raw text.
    EXPECT_EQ(json::compact_json_text(evidence[1]),
              R"({"confidence":"UNKNOWN","end_byte":24,"field":"model_identifier","image_index":0,)"
              R"("level":"OCR_OBSERVATION","normalization":"LEADING_QUOTE_ARTIFACT_REMOVED_PREFIX_CASE_ONLY_NUMERIC_SUFFIX_UNCHANGED",)"
              R"("pass_index":1,"raw_value":"\"product\": \"BiPhone14,2\"","relative_to":"OCR_PASS_LAYOUT_TEXT",)"
              R"("start_byte":0,"validation":"EXPLICIT_PRODUCT_FIELD_PREFIX_NOISE_CORROBORATED_TWO_OCR_READINGS",)"
              R"("value":"iPhone14,2"})");

    struct Case {
        const char* name;
        json::Array passes;
    };
    // Each row breaks one condition of the successful case above: the trace is shared, the trace
    // is missing, the second pass is for recovery only, or two good readings agree on iPhone99,9,
    // which has the right shape but is no catalog entry.
    const Case unrecovered[] = {
        {"one reading twice", {pass(kNoisyProduct, 1), pass(kNoisyProduct, 1)}},
        {"no trace", {pass(kNoisyProduct, 1), pass(kNoisyProduct, std::nullopt)}},
        {"recovery-only pass", {pass(kNoisyProduct, 1), pass(kNoisyProduct, 2, "Windows.Media.Ocr", true)}},
        {"identifier not in catalog", {pass("\"product\": \"BiPhone99,9\"", 1), pass("\"product\": \"BiPhone99,9\"", 2)}},
    };
    for (const Case& c : unrecovered) {
        EXPECT_EQ(text_of(observe(c.passes), {"device_info", "model_identifier"}), "null") << c.name;
    }
}

TEST(LayoutRecovery, CorroborationCarriesEveryIdentifierReadToTheDecision) {
    const json::Value observation = observe(
        {pass(kNoisyProduct, 1), pass(kNoisyProduct, 2), pass("\"product\": \"BiPhone14,3\"", 3)});
    // iPhone14,3 was read only once and could not be accepted alone, yet it must still block
    // iPhone14,2. Dropping such single readings before the decision would hide the contradiction.
    EXPECT_EQ(text_of(observation, {"device_info", "conflicts"}),
              R"([{"field":"model_identifier","values":["iPhone14,2","iPhone14,3"]}])");
}

TEST(LayoutRecovery, NativePunctuationRuleReadsOnlyNativeEnginePasses) {
    // The same line also passes the glyph rule, so the rule that took it shows in the record.
    const std::string_view line = "'product •: \"iPhone14,2\"";
    auto validation_of = [](const json::Value& observation) {
        const json::Array& evidence = observation.get("pass_field_recovery")->get("evidence")->as_array();
        return evidence.empty() ? std::string("<none>") : text_of(evidence.back(), {"validation"});
    };
    EXPECT_EQ(validation_of(observe({pass(line, 1), pass(line, 2)})),
              R"("EXPLICIT_PRODUCT_PUNCTUATION_TWO_NATIVE_READINGS_NUMERIC_SUFFIX_UNCHANGED")");
    json::Value no_engine = pass(line, 2);
    no_engine.as_object().erase("engine");
    // With one native pass left, the two native readings the rule needs are not there, whether the
    // other engine is different or unnamed. The identifier is then taken by the glyph rule, so
    // only the validation text tells the outcomes apart.
    for (const json::Value& other : {pass(line, 2, "tesseract"), no_engine}) {
        EXPECT_EQ(validation_of(observe({pass(line, 1), other})), R"("CLOSED_CONFUSION_PRODUCT_FIELD_CATALOG_IDENTIFIER")");
    }
}

TEST(LayoutRecovery, GlyphRuleGivesACandidateFromOneReadingAndAValueFromTwo) {
    // Two glyphs are damaged here: a W stands before the name and a dot replaces the comma, so
    // WiPhone14.2 reconciles to iPhone14,2.
    const std::string_view glyph = "Product: WiPhone14.2";
    const json::Value single = observe({pass(glyph, 1), pass("other", 2)});
    EXPECT_EQ(text_of(single, {"device_info", "model_candidate", "status"}), R"("OCR_RECONCILED_SINGLE_READING")");
    EXPECT_EQ(text_of(single, {"device_info", "model_candidate", "evidence", "validation"}),
              R"("CLOSED_CONFUSION_PRODUCT_FIELD_CATALOG_IDENTIFIER")");
    EXPECT_EQ(text_of(single, {"device_info", "model_identifier"}), "null");

    const json::Value corroborated = observe({pass(glyph, 1), pass(glyph, 2)});
    EXPECT_EQ(text_of(corroborated, {"device_info", "model_identifier"}), R"("iPhone14,2")");
    EXPECT_EQ(text_of(corroborated, {"device_info", "model_reconciliation"}),
              R"({"rule":"model-glyph-catalog-v1","selected":"iPhone14,2","status":"OCR_RECONCILED_CORROBORATED_TWO_READINGS","verified":false})");

    // One reading each for 14,2 and 14,3 gives neither a majority, so both are listed and no
    // candidate is chosen.
    const json::Value disagreeing = observe({pass(glyph, 1), pass("Product: WiPhone14.3", 2)});
    EXPECT_EQ(text_of(disagreeing, {"device_info", "model_candidate_disagreement"}), R"(["iPhone14,2","iPhone14,3"])");
    EXPECT_EQ(text_of(disagreeing, {"device_info", "model_candidate"}), "null");

    // A candidate the text observation already made stays.
    const std::string text = std::string(kText) + "Product: WiPhone14.3";
    const json::Value kept = observe({pass(glyph, 1), pass("other", 2)}, text);
    EXPECT_EQ(text_of(kept, {"device_info", "model_candidate", "value"}), R"("iPhone14,3")");
}

TEST(LayoutRecovery, GateClosesWhenTheTextAlreadyNamesTheModel) {
    const std::string text = std::string(kText) + "Product: iPhone14,3\n";
    // Two agreeing passes for iPhone14,2 would be enough by themselves; the model named in the
    // text keeps them from being weighed, so no conflict or reconciliation appears.
    const json::Value observation = observe({pass(kNoisyProduct, 1), pass(kNoisyProduct, 2)}, text);
    EXPECT_EQ(text_of(observation, {"device_info", "model_identifier"}), R"("iPhone14,3")");
    EXPECT_EQ(text_of(observation, {"device_info", "model_reconciliation"}), "null");
}

TEST(LayoutRecovery, OsBuildUnderTheOnlyVersionLineIsRecovered) {
    const std::string_view with_build = "OS 17.4\n(21E219)";
    // The third pass reads no version and so does not spoil the agreement of the other two.
    const json::Value recovered = observe({pass("iOS 17.4", 1), pass(with_build, 2), pass("nothing", 3)});
    EXPECT_EQ(text_of(recovered, {"device_info", "ios_build"}), R"("21E219")");
    const json::Value& record = recovered.get("pass_field_recovery")->get("evidence")->as_array().back();
    EXPECT_EQ(text_of(record, {"validation"}), R"("SAME_IMAGE_EXPLICIT_IOS_VERSION_CORROBORATED")");
    EXPECT_EQ(text_of(record, {"pass_index"}), "1");
    // Offsets count from the start of that pass's layout text and leave out the parentheses: "OS
    // 17.4" and the line break take bytes 0 to 7, the parenthesis is byte 8, and 21E219 fills 9 up
    // to but not including 15.
    EXPECT_EQ(text_of(record, {"start_byte"}), "9");
    EXPECT_EQ(text_of(record, {"end_byte"}), "15");

    // A recovery-only pass's version counts, but its own lines are not read.
    EXPECT_EQ(text_of(observe({pass("iOS 17.4", 1, "x", true), pass(with_build, 2)}), {"device_info", "ios_build"}),
              R"("21E219")");
    struct Case {
        const char* name;
        json::Array passes;
    };
    // 17.4 and 17.4.1 count as different versions, with no prefix matching. In the last row the
    // build is well formed, but its own line says 17.3 while the other pass says 17.4.
    const Case nothing[] = {
        {"versions disagree", {pass("iOS 17.4", 1), pass(with_build, 2), pass("iOS 17.4.1", 3)}},
        {"lines only in a recovery pass", {pass("iOS 17.4", 1), pass(with_build, 2, "x", true)}},
        {"line names another version", {pass("iOS 17.4", 1), pass("OS 17.3\n(21E219)", 2)}},
    };
    for (const Case& c : nothing) EXPECT_EQ(text_of(observe(c.passes), {"device_info", "ios_build"}), "null") << c.name;
}

}  // namespace
}  // namespace vkr::ocr
