/*
 * Runs recognize_and_triage against scripted services, and read_report against a small two-object
 * report. The scripted services keep what they are handed, so each check can compare what passed
 * between the steps with what came back in the findings. The first test follows the normal path,
 * the second the paths of a refused recognition and a failed triage, and the last the parsing of a
 * report.
 */
#include "report_pipeline/report_pipeline.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vkr::dorer {
namespace {

// Recognition and triage scripted: what they were handed is kept for the checks.
class ScriptedServices final : public PipelineServices {
public:
    // While set, each recognize call is refused with this text; unset, the call answers with the
    // panic text it was given.
    std::optional<std::string> refusal;
    std::optional<Error> triage_fault;
    // Mutable because the service methods are const. This holds a view, not a copy, so the text
    // passed as reset_text must outlive the check; the test passes a literal.
    mutable std::optional<std::string_view> reset_seen;
    mutable json::Value triage_facts_seen;
    mutable json::Value triage_recognition_seen;

    std::expected<json::Value, std::string> recognize(std::string_view panic_text,
                                                      std::optional<std::string_view> reset_text,
                                                      const json::Value&) const override {
        reset_seen = reset_text;
        if (refusal) return std::unexpected(*refusal);
        return json::Value(json::Object{{"panic", panic_text}});
    }
    Result<json::Value> build_repair_triage(const json::Value& device_facts, const json::Value& recognition,
                                            const json::Value&, std::string_view source_label) const override {
        // A scripted fault returns before anything is kept, so the seen values stay those of the
        // previous call.
        if (triage_fault) return std::unexpected(*triage_fault);
        triage_facts_seen = device_facts;
        triage_recognition_seen = recognition;
        return json::Value(json::Object{{"source", source_label}});
    }
};

json::Value stand_in(std::string_view error) { return json::Object{{"stand_in", error}}; }

TEST(RecognizeAndTriage, RecognitionWatchdogAndTriageSeeOneAnother) {
    const json::Value device_info = json::Object{{"model_identifier", "iPhone12,1"}};
    // The null model differs from the one in device_info, so the later check can tell which of the
    // two objects reached the triage.
    const json::Value fragment_facts = json::Object{{"model_identifier", json::Value()}};
    ScriptedServices services;
    const PanicFindings found = recognize_and_triage({.panic_text = "panic(cpu 0 caller 0x1): x",
                                                      .reset_text = "reset",
                                                      .input_text = "panic(cpu 0 caller 0x1): x\nProduct: iPhone12,1\n",
                                                      .device_info = &device_info,
                                                      .source_label = "RAW_TEXT",
                                                      .triage_device_facts = &fragment_facts},
                                                     services)
                                    .value();
    EXPECT_EQ(services.reset_seen, std::optional<std::string_view>("reset"));
    // The watchdog fields were read with the device's model, and recognition carries them.
    EXPECT_EQ(*found.watchdog.get("device_model"), json::Value("iPhone12,1"));
    EXPECT_EQ(*found.recognition.get("watchdog"), found.watchdog);
    // Equality with the final recognition, watchdog included, shows that the watchdog fields were
    // attached before the triage was called.
    EXPECT_EQ(services.triage_recognition_seen, found.recognition);
    EXPECT_EQ(services.triage_facts_seen, fragment_facts);
    EXPECT_EQ(json::compact_json_text(found.triage), R"({"source":"RAW_TEXT"})");
}

TEST(RecognizeAndTriage, ARefusedRecognitionIsReplacedAndGivenWatchdogFieldsStand) {
    const json::Value given_watchdog = json::Object{{"sensor_pass_disagreement", true}};
    ScriptedServices services;
    services.refusal = "RECOGNITION_PACK_UNAVAILABLE";
    PanicFindingsInput input{.panic_text = "", .input_text = "text", .source_label = "OCR", .watchdog = &given_watchdog};
    PanicFindings found = recognize_and_triage(input, services).value();
    // Compared as whole text, so an extra key or another key order fails as well.
    EXPECT_EQ(json::compact_json_text(found.recognition),
              R"({"error":"RECOGNITION_PACK_UNAVAILABLE","matches":[],"primary_family":"INSUFFICIENT",)"
              R"("watchdog":{"sensor_pass_disagreement":true}})");
    EXPECT_EQ(found.watchdog, given_watchdog);
    // Without device facts of its own, the triage is told the (null) device facts.
    EXPECT_TRUE(services.triage_facts_seen.is_null());

    // The refusal is still set and the input is otherwise unchanged, so the hook alone accounts
    // for the different recognition.
    input.recognition_unavailable = stand_in;
    found = recognize_and_triage(input, services).value();
    EXPECT_EQ(*found.recognition.get("stand_in"), json::Value("RECOGNITION_PACK_UNAVAILABLE"));

    // Recognition is still refused here: that refusal is absorbed into the findings, while a
    // triage error becomes the result of the whole call.
    services.triage_fault = Error("REGEX_LIMIT");
    const Result<PanicFindings> failed = recognize_and_triage(input, services);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "REGEX_LIMIT");
}

TEST(ReadReport, GivesTheParsedRecordAndItsDeviceFacts) {
    // Two JSON objects parted by a newline: the first gives the product that becomes
    // model_identifier, the second holds the panic string.
    const ReadReport report =
        read_report(R"({"bug_type":"210","product":"iPhone12,1"})" "\n" R"({"panicString":"panic(cpu 0): x"})", "a.ips");
    EXPECT_EQ(report.record.format, DorerLogFormat::IpsTwoObject);
    EXPECT_EQ(report.record.source_filename, std::optional<std::string>("a.ips"));
    EXPECT_EQ(*report.device_info.get("model_identifier"), json::Value("iPhone12,1"));
}

}  // namespace
}  // namespace vkr::dorer
