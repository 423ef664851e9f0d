/*
 * Checks the JSON form of the panic record in both directions: the exact text written, the object
 * and array forms read back, and the messages given for input that does not fit. Records come from
 * a hand-filled sample or from the real parser, then pass through the conversion functions.
 * Several expectations compare whole strings, so renaming a field, reordering the declared fields
 * or rewording a reader error shows up here.
 */
#include "dorer_core/parsed_log_json.h"

#include <gtest/gtest.h>

#include "dorer_core/parser.h"
#include "json/enum_checks_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vkr::dorer {
namespace {

// Leaves device_model, timestamp and source_filename unset, so that the written text also shows
// absent fields as null.
ParsedDorerLog sample_record() {
    ParsedDorerLog record;
    record.incident_id = "INC";
    record.bug_type = "210";
    record.device_identifier = "iPhone14,2";
    record.os_version = "iPhone OS 16.1.1 (20B101)";
    record.dorer_string = "panic(cpu 0 caller 0x1): SEP Panic";
    record.dorer_family = "sep";
    record.loaded_kexts = {"com.apple.a"};
    record.format = DorerLogFormat::IpsTwoObject;
    record.parse_warnings = {"w"};
    return record;
}

TEST(ParsedDorerLogJson, WritesTwelveKeysInByteOrderWithoutTheCrashReporterKey) {
    ParsedDorerLog record = sample_record();
    // Set so that the expected text proves the key is left out; an unset key could not tell
    // omission from absence.
    record.crash_reporter_key = "secret-ish";
    // Keys come out sorted, not in declared order: bug_type leads although incident_id is declared
    // first.
    EXPECT_EQ(json::compact_json_text(parsed_dorer_log_to_json_value(record)),
              R"({"bug_type":"210","device_identifier":"iPhone14,2","device_model":null,"dorer_family":"sep",)"
              R"("dorer_string":"panic(cpu 0 caller 0x1): SEP Panic","format":"IpsTwoObject","incident_id":"INC",)"
              R"j("loaded_kexts":["com.apple.a"],"os_version":"iPhone OS 16.1.1 (20B101)","parse_warnings":["w"],)j"
              R"("source_filename":null,"timestamp":null})");
}

TEST(ParsedDorerLogJson, ReadsBackWhatItWroteInBothForms) {
    // The text has no CrashReporter Key label; such a value is not written and so would be lost on
    // the way back, breaking the equality below.
    const ParsedDorerLog record = parse_dorer_log("Hardware Model: iPhone11,8\npanic(cpu 0 caller 0x1): x", "r.txt");
    const json::Value object = parsed_dorer_log_to_json_value(record);
    auto from_object = parsed_dorer_log_from_json_value(object);
    ASSERT_TRUE(from_object) << from_object.error().code;
    EXPECT_EQ(*from_object, record);

    // Array values are matched by position: the fourth is device_model, the seventh dorer_string,
    // the eleventh format. Changing the declared order of the fields changes what such an array
    // means.
    auto from_array = parsed_dorer_log_from_json_text(
        R"([null,null,null,"iPhone11,8","iPhone11,8",null,"panic(cpu 0 caller 0x1): x",null,[],"r.txt","LegacyText",[]])");
    ASSERT_TRUE(from_array) << from_array.error().code;
    EXPECT_EQ(from_array->device_model, "iPhone11,8");
    EXPECT_EQ(from_array->format, DorerLogFormat::LegacyText);
}

TEST(ParsedDorerLogJson, NeedsOnlyTheFourRequiredFieldsAndSkipsUnknownKeys) {
    // An empty string or list counts as present, so these four fields are enough. The format is
    // given here in its other accepted shape, a map with the variant name as its single key and
    // null as its value.
    auto read = parsed_dorer_log_from_json_text(
        R"({"dorer_string":"","loaded_kexts":[],"format":{"SingleJson":null},"parse_warnings":[],"extra":{"x":[1]}})");
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(read->format, DorerLogFormat::SingleJson);
    EXPECT_EQ(read->incident_id, std::nullopt);
    EXPECT_EQ(read->crash_reporter_key, std::nullopt);
}

TEST(ParsedDorerLogJson, RefusesWhatTheRecordCannotHold) {
    struct Case {
        std::string_view text;
        std::string_view error_prefix;
    };
    // Null is refused for the required fields, lists included, and is not taken as empty. Names
    // are matched case by case: "Dorer_string" is skipped as an unknown key, so the error reported
    // there is the number in incident_id. An array must hold exactly twelve values; both 2 and 13
    // are refused, with different messages.
    const Case cases[] = {
        {R"({"loaded_kexts":[],"format":"SingleJson","parse_warnings":[]})", "missing field `dorer_string`"},
        {R"({"dorer_string":"","loaded_kexts":null,"format":"SingleJson","parse_warnings":[]})",
         "invalid type: null, expected a sequence"},
        {R"({"dorer_string":"","loaded_kexts":[],"format":"singlejson","parse_warnings":[]})",
         "unknown variant `singlejson`, expected one of `IpsTwoObject`, `SingleJson`, `LegacyText`, `Unsupported`"},
        {R"({"dorer_string":"","loaded_kexts":[],"format":"SingleJson","parse_warnings":null})",
         "invalid type: null, expected a sequence"},
        {R"({"dorer_string":null,"loaded_kexts":[],"format":"SingleJson","parse_warnings":[]})",
         "invalid type: null, expected a string"},
        {R"({"dorer_string":"","loaded_kexts":[],"format":null,"parse_warnings":[]})",
         "invalid type: null, expected string or map"},
        {R"({"dorer_string":"","loaded_kexts":[],"format":{"SingleJson":null,"LegacyText":null},"parse_warnings":[]})",
         "invalid value: map, expected map with a single key"},
        {R"({"dorer_string":"","loaded_kexts":[],"format":{"SingleJson":1},"parse_warnings":[]})",
         "invalid type: integer `1`, expected unit"},
        {R"({"dorer_string":"","loaded_kexts":[],"format":"SingleJson","parse_warnings":[],"Dorer_string":1,"incident_id":5})",
         "invalid type: integer `5`, expected a string"},
        {R"([null,null])", "invalid length 2, expected struct ParsedDorerLog with 12 elements"},
        {R"([null,null,null,null,null,null,"",null,[],null,"LegacyText",[],null])",
         "invalid length 13, expected fewer elements in array"},
        {R"("text")", "invalid type: string \"text\", expected struct ParsedDorerLog"},
    };
    for (const Case& c : cases) {
        // Parsing to a value first keeps malformed JSON apart from a refusal by the record: each
        // case must be valid JSON that the record cannot hold.
        auto value = json::json_value_from_str(c.text);
        ASSERT_TRUE(value) << c.text;
        auto read = parsed_dorer_log_from_json_value(*value);
        ASSERT_FALSE(read) << c.text;
        EXPECT_TRUE(read.error().code.starts_with(c.error_prefix)) << read.error().code;
    }
}

TEST(ParsedDorerLogJson, FormatFromAValueMustBeAStringOrASingleKeyMap) {
    auto value = json::json_value_from_str(
        R"({"dorer_string":"","loaded_kexts":[],"format":7,"parse_warnings":[]})");
    ASSERT_TRUE(value);
    auto read = parsed_dorer_log_from_json_value(*value);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, "invalid type: integer `7`, expected string or map");
}

TEST(ParsedDorerLogJson, FormatNamesAreTheVariantNames) {
    EXPECT_EQ(match_dorer_log_format_name("SingleJson"), DorerLogFormat::SingleJson);
    // Names are compared exactly, so another spelling of a variant yields no match instead of a
    // default format.
    EXPECT_EQ(match_dorer_log_format_name("SINGLE_JSON"), std::nullopt);
    json::expect_every_variant_round_trips<DorerLogFormat>();
}

}  // namespace
}  // namespace vkr::dorer
