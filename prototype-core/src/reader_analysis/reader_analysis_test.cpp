/*
 * Runs whole report texts through reader_analyze and compares the finished JSON object member by
 * member, mostly as compact JSON text. The plain tests feed fixture reports to the default
 * services, while most fragment tests pass scripted services with a fixed literal observation, so
 * a value in the result can be traced to the strict parser, the text's own members or that
 * observation. The script also records what recognition and triage were handed, which the tests
 * read after the call returns. Exact member counts recur (18 for a plain result, 21 for a cut
 * fragment), so a member added to the reply means changing them too.
 */
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reply_at_for_tests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorer_core/dorer_log.h"
#include "json/writer.h"

namespace vkr::dorer {
namespace {

using for_tests::fixture;

using ::testing::ElementsAre;

// Strings keep their JSON quotes here, which is why expected values are written as "\"sep\"" and a
// JSON null as plain null.
std::string text_of(const json::Value& value) { return json::compact_json_text(value); }
// A missing member gives "<absent>" while a member holding null gives "null", so a test can tell
// the two apart.
std::string at(const json::Value& value, std::string_view key) {
    const json::Value* member = value.get(key);
    return member != nullptr ? text_of(*member) : "<absent>";
}
// Gives "<absent>" when either the outer or the inner member is missing; a comparison with a real
// value fails in both cases.
std::string at(const json::Value& value, std::string_view key, std::string_view inner) {
    const json::Value* member = value.get(key);
    return member != nullptr ? at(*member, inner) : "<absent>";
}
// Unlike at(), returns the bare string without JSON quotes. It looks at the end of the list
// because the fragment marks are appended there, after whatever the parser or the triage had
// already put in.
std::string last_of(const json::Value& value, std::string_view key) {
    const json::Value* list = value.get(key);
    if (list == nullptr || !list->is_array() || list->as_array().empty()) return "<none>";
    return list->as_array().back().as_string();
}
// Keeps the order in which the object yields its members, so a comparison with ElementsAre checks
// order as well as presence.
std::vector<std::string> keys_of(const json::Value& value) {
    std::vector<std::string> keys;
    for (const json::Member& member : value.as_object()) keys.push_back(member.key);
    return keys;
}

TEST(ReaderAnalyze, ReadsEachKindOfReportFromItsFixture) {
    // The fields from device to family are JSON text with quotes, or null where the report names
    // no family. The format and label are bare and get their quotes at the comparison, and
    // panic_start is matched against the decoded string.
    struct Case {
        std::string file;
        std::string format;
        std::string device;
        std::string ios;  // the device facts' iOS version
        std::string incident;
        std::string family;
        std::string panic_start;
        std::string label;
    };
    // The label follows from the file name or the format: the .ips fixtures qualify both ways,
    // while SingleJson and LegacyText under .json and .txt names fall back to RAW_TEXT.
    const Case cases[] = {
        {"watchdog_thermal.ips", "IpsTwoObject", "\"iPhone14,2\"", "\"16.1.1\"",
         "\"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D\"", "\"thermal_missing_sensor\"",
         "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout", "RAW_IPS"},
        {"sep_single_body.json", "SingleJson", "\"iPhone12,1\"", "\"17.2\"", "\"A0B1C2D3-E4F5-4617-8293-A4B5C6D7E8F9\"",
         "\"sep\"", "panic(cpu 0 caller 0xfffffff0272c1a3c): SEP Panic: :sks /sks", "RAW_TEXT"},
        {"smc_legacy.txt", "LegacyText", "\"iPhone11,8\"", "\"12.3.1\"", "\"7C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F\"",
         "null", "panic(cpu 1 caller 0xfffffff01c2d3e4f): \"SMC PANIC - ASSERTION FAILED: sensor array", "RAW_TEXT"},
        {"aop_panic.ips", "IpsTwoObject", "\"iPhone13,2\"", "\"16.6\"", "\"11223344-5566-4778-899A-ABBCCDDEEFF0\"",
         "null", "panic(cpu 5 caller 0xfffffff02b4c5d6e): AOP PANIC - pulse pearl - power(2)", "RAW_IPS"},
        {"i2c_panic.ips", "IpsTwoObject", "\"iPhone10,6\"", "\"15.7\"", "\"99887766-5544-4332-8110-FFEEDDCCBBAA\"",
         "null", "panic(cpu 1 caller 0xfffffff01e6f7a8b): i2c2::_checkBusStatus", "RAW_IPS"},
    };
    for (const Case& c : cases) {
        const json::Value result = reader_analyze(fixture(c.file), c.file);
        EXPECT_EQ(at(result, "format"), "\"" + c.format + "\"") << c.file;
        EXPECT_EQ(at(result, "device_identifier"), c.device) << c.file;
        // The model stands in two places, the strict record's device_identifier and the device
        // facts, and both must agree.
        EXPECT_EQ(at(result, "device_info", "model_identifier"), c.device) << c.file;
        EXPECT_EQ(at(result, "device_info", "ios_version"), c.ios) << c.file;
        EXPECT_EQ(at(result, "incident_id"), c.incident) << c.file;
        EXPECT_EQ(at(result, "dorer_family"), c.family) << c.file;
        // The panic text is taken out of the result while it is built and put back near the end,
        // so this also checks that it came back.
        EXPECT_TRUE(result.get("dorer_string")->as_string().starts_with(c.panic_start)) << c.file;
        EXPECT_EQ(at(result, "watchdog", "source"), "\"" + c.label + "\"") << c.file;
        EXPECT_EQ(at(result, "input_integrity"), "\"STRICT_PARSER_ACCEPTED\"") << c.file;
    }
}

TEST(ReaderAnalyze, TheThermalReportCarriesItsWatchdogFieldsAndDeviceName) {
    const json::Value result = reader_analyze(fixture("watchdog_thermal.ips"), "crash.ips");
    EXPECT_EQ(at(result, "watchdog", "missing_sensors"), R"(["TG0B","TG1B"])");
    EXPECT_EQ(at(result, "watchdog", "watchdog_service"), "\"thermalmonitord\"");
    EXPECT_EQ(at(result, "watchdog", "watchdog_timeout_seconds"), "180");
    EXPECT_EQ(at(result, "watchdog", "device_model"), "\"iPhone14,2\"");
    EXPECT_EQ(at(result, "device_info", "commercial_model_name"), "\"iPhone 13 Pro\"");
    EXPECT_EQ(at(result, "device_info", "ios_build"), "\"20B101\"");
    // The strict record keeps the report's full version wording, whereas the device facts split it
    // into a version (16.1.1) and a build (20B101).
    EXPECT_EQ(at(result, "os_version"), "\"iPhone OS 16.1.1 (20B101)\"");
    EXPECT_EQ(at(result, "parse_warnings"), "[]");
    // The full member list of a plain result, 18 in alphabetical order. The conditional members,
    // such as strict_parser_result, dorer_string_cut and loaded_kexts_limit_reached, must be
    // absent rather than false or null.
    EXPECT_THAT(keys_of(result),
                ElementsAre("bug_type", "device_identifier", "device_info", "device_model", "dorer_family",
                            "dorer_string", "format", "incident_id", "input_integrity", "loaded_kexts",
                            "metadata_observations", "os_version", "parse_warnings", "recognition", "smart_triage",
                            "source_filename", "timestamp", "watchdog"));
}

TEST(ReaderAnalyze, TheI2cReportListsItsKextsAndTheLegacyReportItsModel) {
    const json::Value i2c = reader_analyze(fixture("i2c_panic.ips"), "i2c.ips");
    EXPECT_EQ(at(i2c, "loaded_kexts"), R"(["com.apple.driver.AppleS5L8940XI2C","com.apple.driver.AppleCS42L75Audio"])");
    const json::Value legacy = reader_analyze(fixture("smc_legacy.txt"), "smc.txt");
    EXPECT_EQ(at(legacy, "device_model"), "\"iPhone11,8\"");
    EXPECT_EQ(at(legacy, "device_info", "ios_build"), "\"16F203\"");
    // The panic text must hold no carriage return, whatever line ends the report came with.
    EXPECT_FALSE(legacy.get("dorer_string")->as_string().contains('\r'));
}

TEST(ReaderAnalyze, SaysBesideTheKextListWhenTheReportNamedMoreThanItKeeps) {
    // Tries both sides of the limit: a list that exactly fills it is complete and gets no mark,
    // one name more is dropped and marked.
    for (const std::size_t named : {kMaxLoadedKexts, kMaxLoadedKexts + std::size_t{1}}) {
        SCOPED_TRACE(named);
        std::string report = R"({"incident":"x"})"
                             "\n"
                             R"({"panicString":"panic(cpu 0 caller 0x1): x","kexts":[)";
        // Builds "k0","k1","k2" and so on, with a comma before each name but the first. The names
        // all differ, so the number listed is also the number of distinct names.
        for (std::size_t i = 0; i < named; ++i) report += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
        report += "]}";
        const json::Value analysis = reader_analyze(report, "many.ips");
        EXPECT_EQ(analysis.get("loaded_kexts")->as_array().size(), kMaxLoadedKexts);
        // The flag is inserted only when the limit was passed, hence "<absent>" and not "false" at
        // exactly the limit.
        EXPECT_EQ(at(analysis, "loaded_kexts_limit_reached"), named > kMaxLoadedKexts ? "true" : "<absent>");
    }
}

TEST(ReaderAnalyze, NamesTheSourceOfTheText) {
    const std::string ips = fixture("watchdog_thermal.ips");
    const std::string legacy = fixture("smc_legacy.txt");
    struct Case {
        const std::string* text;
        std::optional<std::string_view> filename;
        std::string label;
    };
    // Either sign is enough for RAW_IPS: the two-object format without a file name, or an .ips
    // ending in any letter case on a legacy text. A name that is nothing but ".ips" counts, an
    // empty name does not.
    const Case cases[] = {
        {&ips, "crash.ips", "RAW_IPS"},   {&ips, std::nullopt, "RAW_IPS"},     {&legacy, "REPORT.IPS", "RAW_IPS"},
        {&legacy, "report.txt", "RAW_TEXT"}, {&legacy, ".ips", "RAW_IPS"},    {&legacy, "", "RAW_TEXT"},
        {&legacy, std::nullopt, "RAW_TEXT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(at(reader_analyze(*c.text, c.filename), "watchdog", "source"), "\"" + c.label + "\"")
            << c.filename.value_or("<none>");
    }
}

TEST(ReaderAnalyze, AnUnavailablePackGivesTheStandbyRecognitionAndTriageStillRuns) {
    const json::Value result = reader_analyze(fixture("aop_panic.ips"), "aop.ips", unavailable_reader_services());
    const json::Value& recognition = *result.get("recognition");
    EXPECT_EQ(at(recognition, "error"), "\"RECOGNITION_PACK_UNAVAILABLE\"");
    EXPECT_EQ(at(recognition, "matches"), "[]");
    EXPECT_EQ(at(recognition, "primary_family"), "\"INSUFFICIENT\"");
    // Recognition carries its own copy of the watchdog fields, which must equal the top-level one
    // even when the pack gave no answer.
    EXPECT_EQ(at(recognition, "watchdog"), at(result, "watchdog"));
    EXPECT_TRUE(result.get("smart_triage")->get("blocked_reasons")->is_array());
}

// Services scripted for one test: the literal reading finds a panic, and the calls the
// analysis makes are recorded.
class ScriptedServices final : public ReaderServices {
public:
    json::Value observation = json::Value();
    // The overrides are const, so the recorded arguments have to be mutable.
    mutable json::Value triage_device_facts;
    mutable std::string triage_source;
    mutable std::string recognized_text;

    json::Value literal_metadata_observations(std::string_view) const override {
        return json::Object{{"observations", json::Value::empty_array()}};
    }
    // Returns the same observation whatever the text is, so a value found only there proves the
    // literal reading was used.
    json::Value ocr_dorer_observation(std::string_view) const override { return observation; }
    std::expected<json::Value, std::string> recognize_with_active_pack(std::string_view panic_text,
                                                                       const json::Value&) const override {
        // Copied because the view points into the analysis's own string, which is gone by the time
        // a test looks at it.
        recognized_text = std::string(panic_text);
        return json::Object{{"matches", json::Value::empty_array()}, {"primary_family", "WATCHDOG"}};
    }
    json::Value build_repair_triage(const json::Value& device_facts, const json::Value&, const json::Value&,
                                    std::string_view source_label) const override {
        triage_device_facts = device_facts;
        triage_source = std::string(source_label);
        // The list must exist for the fragment reason to be appended at all. REVIEW_GATE stays
        // last when nothing was added, which is how tests see that a result was not marked as a
        // fragment.
        return json::Object{{"blocked_reasons", json::Array{json::Value("REVIEW_GATE")}}, {"status", "BLOCKED"}};
    }
};

// A shorter beginning of kCutPanic, so comparing the whole string shows whether the panic text
// came from the observation or from the report's own member.
constexpr std::string_view kFragmentPanic =
    "panic(cpu 2 caller 0xfffffff0286b9c04): userspace watchdog timeout: no successful checkins from wifid in 90 "
    "seconds";

// The panic text of fragment_truncated.ips as it stands before the cut.
constexpr std::string_view kCutPanic =
    "panic(cpu 2 caller 0xfffffff0286b9c04): userspace watchdog timeout: no successful checkins from wifid in 90 "
    "seconds\nservice: wifid (1 induced crashes)\nDebugger message: pa";

ScriptedServices fragment_services() {
    ScriptedServices services;
    // The metadata values differ on purpose from the fixture's header (bug_type 999 against 210),
    // so an overwritten header value would show.
    services.observation = json::Object{
        {"parsed", json::Object{{"dorer_string", json::Value(kFragmentPanic)}, {"dorer_family", "watchdog"}}},
        {"device_info", json::Object{{"model_identifier", "iPhone15,3"}, {"ios_version", "17.4.1"}}},
        {"metadata", json::Object{{"bug_type", "999"}, {"timestamp", "from the fragment"}, {"incident_id", "X"}}},
    };
    return services;
}

TEST(ReaderAnalyzeFragment, ReadsATruncatedReportLiterallyAndMarksItInFourPlaces) {
    const ScriptedServices services = fragment_services();
    const json::Value result = reader_analyze(fixture("fragment_truncated.ips"), "crash.ips", services);

    // The literal reading replaces the panic text, family, device facts and version, but never the
    // strict parser's format.
    EXPECT_EQ(at(result, "format"), "\"Unsupported\"");
    EXPECT_EQ(at(result, "input_integrity"), "\"PARTIAL_OR_MALFORMED_TEXT_OBSERVATION\"");
    EXPECT_EQ(last_of(result, "parse_warnings"),
              "PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a "
              "verified raw Dorer report.");
    EXPECT_EQ(last_of(*result.get("smart_triage"), "blocked_reasons"), "MALFORMED_INPUT_OBSERVATION_ONLY");
    EXPECT_EQ(at(result, "partial_input_observation", "source_type"), "\"TEXT_FRAGMENT_NOT_RAW_REPORT\"");
    EXPECT_EQ(at(result, "partial_input_observation", "evidence_level"), "\"LITERAL_TEXT_OBSERVATION\"");

    // The literal reading replaces the unreadable fields; the header's metadata stays. The
    // panic text is the report's own member, read up to the cut with its escapes decoded.
    EXPECT_EQ(result.get("dorer_string")->as_string(), kCutPanic);
    EXPECT_EQ(at(result, "dorer_string_cut"), "true");
    EXPECT_EQ(at(result, "dorer_family"), "\"watchdog\"");
    EXPECT_EQ(at(result, "device_identifier"), "\"iPhone15,3\"");
    // Comes from the observation's ios_version and replaces the strict wording, which survives in
    // strict_parser_result below.
    EXPECT_EQ(at(result, "os_version"), "\"17.4.1\"");
    // Metadata is filled in only where the strict record holds none, so the header's 210 stands
    // against the observation's 999.
    EXPECT_EQ(at(result, "bug_type"), "\"210\"");
    EXPECT_EQ(at(result, "incident_id"), "\"0F1E2D3C-4B5A-4697-8877-665544332211\"");
    EXPECT_EQ(at(result, "device_info", "model_identifier"), "\"iPhone15,3\"");

    const json::Value& strict = *result.get("strict_parser_result");
    EXPECT_EQ(at(strict, "dorer_string"), "\"\"");
    EXPECT_EQ(at(strict, "os_version"), "\"iPhone OS 17.4.1 (21E236)\"");
    EXPECT_EQ(at(strict, "device_identifier"), "null");
    EXPECT_TRUE(strict.get("device_info") && strict.get("metadata_observations"));
    // The copy is taken before recognition, watchdog, smart_triage and input_integrity exist: 18 -
    // 4 = 14.
    EXPECT_EQ(strict.as_object().size(), 14u);
    // The 18 plain members plus strict_parser_result, partial_input_observation and
    // dorer_string_cut.
    EXPECT_EQ(result.as_object().size(), 21u);

    // Recognition and the watchdog fields see the fragment's panic; triage sees no model.
    EXPECT_EQ(services.recognized_text, kCutPanic);
    EXPECT_EQ(at(result, "watchdog", "source"), "\"TEXT_FRAGMENT\"");
    EXPECT_EQ(at(result, "watchdog", "watchdog_service"), "\"wifid\"");
    EXPECT_EQ(at(result, "watchdog", "device_model"), "\"iPhone15,3\"");
    // Triage gets a stand-alone object with no conflicts and a null model, although the watchdog
    // fields above still use the literally read iPhone15,3.
    EXPECT_EQ(text_of(services.triage_device_facts), R"({"conflicts":[],"model_identifier":null})");
    EXPECT_EQ(services.triage_source, "TEXT_FRAGMENT");
    EXPECT_EQ(at(result, "recognition", "watchdog"), at(result, "watchdog"));
}

TEST(ReaderAnalyzeFragment, FillsOnlyTheMetadataTheHeaderLacked) {
    const ScriptedServices services = fragment_services();
    const json::Value result = reader_analyze("{\"bug_type\":\"210\"}\n{\"panicString\":\"panic(cpu 2", "x.ips", services);
    EXPECT_EQ(at(result, "bug_type"), "\"210\"");
    // Neither the header nor the cut body states a timestamp, so the search goes on to its last
    // source, the observation's metadata.
    EXPECT_EQ(at(result, "timestamp"), "\"from the fragment\"");
    EXPECT_EQ(at(result, "incident_id"), "\"X\"");
}

TEST(ReaderAnalyzeFragment, SeveralPanicsOrIncidentsAreNeitherReadNorMerged) {
    const std::string truncated = fixture("fragment_truncated.ips");
    struct Case {
        std::string text;
        std::optional<std::string_view> filename;
        std::string label;
    };
    // Each text gains a second panic header or a second incident, with spacing and letter case
    // varied. With the format Unsupported, the label rests on the file name alone.
    const Case cases[] = {
        {truncated + " DORER ( CPU 1 caller", "crash.ips", "RAW_IPS"},
        {truncated + " Panic(CPU 0 caller", std::nullopt, "RAW_TEXT"},
        {truncated + "\n\"incident\" : \"11111111-2222-4333-8444-555555555555\"", "notes.txt", "RAW_TEXT"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a recorded text cannot be left over from the case before.
        ScriptedServices services = fragment_services();
        const json::Value result = reader_analyze(c.text, c.filename, services);
        EXPECT_EQ(last_of(result, "parse_warnings"), "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED");
        EXPECT_EQ(at(result, "input_integrity"), "\"UNSUPPORTED\"");
        // A text of several reports never reaches the literal reading, so neither of the members
        // it adds may appear, even though the script offers a usable panic.
        EXPECT_EQ(at(result, "strict_parser_result"), "<absent>");
        EXPECT_EQ(at(result, "partial_input_observation"), "<absent>");
        EXPECT_EQ(at(result, "dorer_string"), "\"\"");
        EXPECT_EQ(services.recognized_text, "");
        EXPECT_EQ(at(result, "watchdog", "source"), "\"" + c.label + "\"");
        EXPECT_EQ(last_of(*result.get("smart_triage"), "blocked_reasons"), "REVIEW_GATE");
    }
}

TEST(ReaderAnalyzeFragment, CountsOnlyHeadersFollowedByAWordBoundary) {
    ScriptedServices services = fragment_services();
    // In "cpu0caller" the number runs straight into the next word, so it is no second header; the
    // text still counts as one report and is read as a fragment.
    const json::Value result =
        reader_analyze(fixture("fragment_truncated.ips") + " panic(cpu0caller 0x1)", "crash.ips", services);
    EXPECT_EQ(at(result, "input_integrity"), "\"PARTIAL_OR_MALFORMED_TEXT_OBSERVATION\"");
}

TEST(ReaderAnalyzeFragment, ATextWithoutJsonTakesThePanicTextOfItsObservation) {
    const ScriptedServices services = fragment_services();
    const json::Value result =
        reader_analyze("Product: iPhone15,3 " + std::string(kFragmentPanic), "notes.txt", services);
    EXPECT_EQ(at(result, "input_integrity"), "\"PARTIAL_OR_MALFORMED_TEXT_OBSERVATION\"");
    EXPECT_EQ(result.get("dorer_string")->as_string(), kFragmentPanic);
    EXPECT_EQ(services.recognized_text, kFragmentPanic);
    EXPECT_EQ(at(result, "dorer_family"), "\"watchdog\"");
    // The observation's panic text was not cut at a missing closing quote, so the key is left out.
    EXPECT_EQ(at(result, "dorer_string_cut"), "<absent>");
    EXPECT_EQ(at(result, "timestamp"), "\"from the fragment\"");
}

TEST(ReaderAnalyzeFragment, WithoutALiteralPanicTheStrictResultStands) {
    ScriptedServices services = fragment_services();
    services.observation = json::Object{{"parsed", json::Object{{"dorer_string", ""}}}};
    // Cut before its panic string: the text holds no panic at all.
    std::string truncated = fixture("fragment_truncated.ips");
    // Cuts just before the member's name. The fixture must contain "panicString": otherwise find
    // gives npos and resize throws.
    truncated.resize(truncated.find("\"panicString\""));
    const json::Value result = reader_analyze(truncated, "crash.ips", services);
    EXPECT_EQ(at(result, "input_integrity"), "\"UNSUPPORTED\"");
    // The strict parser's own warning is still the last one, so no fragment warning was added
    // after it.
    EXPECT_EQ(last_of(result, "parse_warnings"), "Object 2 (nội dung report Dorer) không parse được -- chỉ khôi phục "
                                                "được metadata ở object 1. Không thể chẩn đoán từ file này.");
    // Metadata read from the cut JSON goes into members that already exist, so the count stays at
    // 18.
    EXPECT_EQ(result.as_object().size(), 18u);
    // With the services still missing, an unreadable report is simply unsupported.
    EXPECT_EQ(at(reader_analyze(fixture("fragment_truncated.ips"), "crash.ips", unavailable_reader_services()),
                 "input_integrity"),
              "\"UNSUPPORTED\"");
}

TEST(ReaderAnalyze, AnyTextYieldsACompleteObject) {
    std::string values;
    for (int i = 0; i < 1'000'000; ++i) values += "1 ";
    // Each round adds 19 bytes until the text reaches 2 MiB - 30 = 2,097,122, so it ends at
    // 2,097,140 at most, still under 2 MiB (2,097,152).
    std::string markers = "panic(cpu 0 caller 0x1): userspace watchdog timeout ";
    while (markers.size() < 2 * 1024 * 1024 - 30) markers += "Missing sensor(s): ";
    // Among them are an empty text, a lone byte order mark, two million bytes of bare numbers,
    // brackets nested 10,000 deep and 2 MiB of a single letter.
    const std::string cases[] = {
        "",
        "\xEF\xBB\xBF",
        "\xFF\xFE\x00\x01 panic(cpu 0 caller 0x1): \xC0\xAF",
        values,
        std::string(10000, '[') + std::string(10000, ']'),
        std::string(2 * 1024 * 1024, 'x'),
        markers,
    };
    for (const std::string& text : cases) {
        const json::Value result = reader_analyze(text, "input.ips");
        // Exactly 18 also means that none of these was taken for a fragment, which would add at
        // least two members. The failure message shows 40 bytes, not megabytes.
        EXPECT_EQ(result.as_object().size(), 18u) << text.substr(0, 40);
        EXPECT_TRUE(result.get("input_integrity")->is_string());
        EXPECT_TRUE(result.get("smart_triage")->get("blocked_reasons")->is_array());
    }
}

}  // namespace
}  // namespace vkr::dorer
