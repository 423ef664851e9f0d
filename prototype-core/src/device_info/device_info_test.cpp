/*
 * Checks how device facts are drawn from report text: candidates come from JSON members, label
 * lines, bare lines and the parsed record, and a fact is set only when one distinct candidate
 * remains. Most tests send a text through `resolve`, which parses it first. Others pass an empty
 * or hand-filled record, so that a result can be traced to one source. Tables of cases compare the
 * observed lists where several values may stand, and the single facts elsewhere. The last tests
 * cover the JSON form, with its cap on listed values and its reuse of values already read. No test
 * depends on another having run.
 */
#include "device_info/device_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device_info/device_catalog.h"
#include "dorer_core/parser.h"
#include "json/reader.h"
#include "record_lists/capped_list_for_tests.h"
#include "json/writer.h"

namespace vkr::dorer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Texts = std::vector<std::string>;

// The same text goes in twice: once as raw text and once as the record parsed from it, so an
// identifier or version the parser found joins the candidates found by the line and JSON readers.
DeviceInfo resolve(std::string_view text) { return resolve_device_info(text, parse_dorer_log(text)); }

// Lookup returns the first model that matches, so a repeated identifier would hide the later name.
// Hence every pair is compared, 67 * 66 / 2 = 2211 of them.
TEST(DeviceNameCatalog, HoldsSixtySevenDistinctModelsAndNamesThemExactly) {
    const DeviceNameCatalog& catalog = device_name_catalog();
    EXPECT_EQ(catalog.version, "device-names-20261023");
    ASSERT_EQ(catalog.models.size(), 67u);
    EXPECT_EQ(catalog.models.front().identifier, "iPhone1,1");
    EXPECT_EQ(catalog.models.back().name, "iPhone Duo");
    for (size_t i = 0; i < catalog.models.size(); ++i) {
        for (size_t j = i + 1; j < catalog.models.size(); ++j) {
            EXPECT_NE(catalog.models[i].identifier, catalog.models[j].identifier);
        }
    }
    EXPECT_EQ(device_name_for_identifier("iPhone14,2"), "iPhone 13 Pro");
    EXPECT_EQ(device_name_for_identifier("iPhone19,3"), "iPhone 18 Pro Max (US)");
    // Lookup neither trims nor folds case, so a caller has to pass the identifier already trimmed.
    EXPECT_EQ(device_name_for_identifier(" iPhone14,2"), std::nullopt);
    EXPECT_EQ(device_name_for_identifier("IPHONE14,2"), std::nullopt);
}

// The version arrives as "iPhone OS 16.1.1 (20B101)" and as the train "iPhone OS 16.1.1". Both
// reduce to "16.1.1" before the candidates are sorted and made unique, so different spellings of
// one version do not count as a conflict.
TEST(ResolveDeviceInfo, AgreeingSourcesGiveEachFactOnce) {
    const std::string report =
        R"j({"bug_type":"210","os_version":"iPhone OS 16.1.1 (20B101)"})j"
        "\n"
        R"({"product":"iPhone14,2","osVersion":{"train":"iPhone OS 16.1.1","build":"20B101"},)"
        R"("panicString":"panic(cpu 0 caller 0x1): x"})"
        "\nModel Identifier: iPhone14,2\n";
    const DeviceInfo info = resolve(report);
    EXPECT_EQ(info.model_identifier, "iPhone14,2");
    EXPECT_EQ(info.commercial_model_name, "iPhone 13 Pro");
    EXPECT_EQ(info.ios_version, "16.1.1");
    EXPECT_EQ(info.ios_build, "20B101");
    EXPECT_THAT(info.conflicts, IsEmpty());
    // The whole text is compared, which fixes the key order too. A fact without disagreement still
    // leaves `conflicts` present as an empty list.
    EXPECT_EQ(json::compact_json_text(device_info_to_json_value(info)),
              R"({"board_revision":null,"catalog_source":"https://source-unavailable.invalid/v4/devices",)"
              R"("catalog_version":"device-names-20261023","commercial_model_name":"iPhone 13 Pro","conflicts":[],)"
              R"("ios_build":"20B101","ios_version":"16.1.1","model_identifier":"iPhone14,2",)"
              R"("observed_values":{"ios_builds":["20B101"],"ios_versions":["16.1.1"],)"
              R"("model_identifiers":["iPhone14,2"]}})");
}

// Each fact is decided by itself. The model has 14,2 against 14,3 and the version 17.1 against
// 17.2, but only the label line carries a build, so 21C62 stands. The commercial name is looked up
// only for a single agreed model, and so falls away with it.
TEST(ResolveDeviceInfo, DisagreementLeavesTheFactNullAndListsEveryValue) {
    const DeviceInfo info = resolve(R"({"product":"iPhone14,2","osVersion":"iOS 17.1"})"
                                    "\nModel Identifier: iPhone14,3\nOS Version: iPhone OS 17.2 (21C62)\n");
    EXPECT_EQ(info.model_identifier, std::nullopt);
    EXPECT_EQ(info.commercial_model_name, std::nullopt);
    EXPECT_EQ(info.ios_version, std::nullopt);
    EXPECT_EQ(info.ios_build, "21C62");
    // Conflicts come in a fixed order, model, version, build, whatever order the sources were read
    // in; the indexes below rely on it.
    ASSERT_EQ(info.conflicts.size(), 2u);
    EXPECT_EQ(info.conflicts[0].field, "model_identifier");
    EXPECT_THAT(info.conflicts[0].values, ElementsAre("iPhone14,2", "iPhone14,3"));
    EXPECT_EQ(info.conflicts[1].field, "ios_version");
    EXPECT_THAT(info.conflicts[1].values, ElementsAre("17.1", "17.2"));
    EXPECT_THAT(info.observed_model_identifiers, ElementsAre("iPhone14,2", "iPhone14,3"));
}

TEST(ResolveDeviceInfo, ReadsVersionsOnlyWhenTheyHaveTwoOrThreeShortNumbers) {
    struct Case {
        std::string text;
        Texts versions;
        Texts builds;
    };
    const Case cases[] = {
        {"iOS: 17\n", {}, {}},
        {"iOS: 17.2.1.4\n", {}, {}},
        {"iOS Version: 17.2 (21C62)\n", {"17.2"}, {"21C62"}},
        {"OS Version: iPhone OS 12.3.1 (16F203)\n", {"12.3.1"}, {"16F203"}},
        {"OS Version:   iOS\u00A017.4\n", {"17.4"}, {}},
        {"  OS Version: iOS 17.4\n\tBuild: 21E219\n", {"17.4"}, {"21E219"}},  // indented label lines
        {"OS Version: 117.2\n", {}, {}},
        {"Build: 21E236\nOS Build: 20b101\nBuild Number: 19H12a\n", {}, {"19H12a", "21E236"}},
        {R"({"ios_version":"16.6","buildVersion":"20G75","build":"not a build"})", {"16.6"}, {"20G75"}},
    };
    for (const Case& c : cases) {
        const DeviceInfo info = resolve(c.text);
        // The observed lists are compared, not the facts: the case with two builds would show only
        // null as a fact. Expected values must be in byte order, so 19H12a precedes 21E236
        // although its line comes later.
        EXPECT_EQ(info.observed_ios_versions, c.versions) << c.text;
        EXPECT_EQ(info.observed_ios_builds, c.builds) << c.text;
    }
}

TEST(ResolveDeviceInfo, TakesIdentifiersOnlyInTheirExactForm) {
    struct Case {
        std::string text;
        Texts models;
    };
    // A JSON string is matched as it stands, so a leading space rejects it, while the rest of a
    // label line is trimmed first. Only the form is tested, not the catalog: iPhone99,9 passes,
    // and its two mentions become one. A leading byte order mark is skipped for the JSON reading
    // but not for the line reading, which is why the last two cases differ.
    const Case cases[] = {
        {R"({"product":" iPhone14,2"})", {}},
        {R"({"product":"iphone14,2"})", {}},
        {"Product:    iPhone14,2   \n", {"iPhone14,2"}},
        {"  Model Identifier: iPhone14,2\n", {"iPhone14,2"}},
        {"Hardware Model: iPad8,1\n", {}},
        {R"({"modelCode":"iPhone99,9","hardwareModel":"iPhone99,9"})", {"iPhone99,9"}},
        {"\xEF\xBB\xBFProduct: iPhone12,1\n", {}},  // the mark stays part of the first line
        {"\xEF\xBB\xBF{\"product\":\"iPhone12,1\"}", {"iPhone12,1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_device_info(c.text, ParsedDorerLog{}).observed_model_identifiers, c.models) << c.text;
}

// The record's identifier is added without the pattern check that text candidates go through.
// "iPad8,1" therefore counts here, though the same value after "Hardware Model:" is dropped. A
// model missing from the catalog keeps its identifier and only lacks a name.
TEST(ResolveDeviceInfo, AParsedIdentifierIsACandidateWhateverItsForm) {
    ParsedDorerLog parsed;
    parsed.device_identifier = "iPad8,1";
    const DeviceInfo info = resolve_device_info("", parsed);
    EXPECT_EQ(info.model_identifier, "iPad8,1");
    EXPECT_EQ(info.commercial_model_name, std::nullopt);

    const DeviceInfo unknown = resolve("Model Identifier: iPhone99,9\n");
    EXPECT_EQ(unknown.model_identifier, "iPhone99,9");
    EXPECT_EQ(unknown.commercial_model_name, std::nullopt);
}

TEST(ResolveDeviceInfo, TheParsedVersionIsAVersionTextOfItsOwn) {
    // The text holds no version the reading of keys and lines would find: only the parsed
    // record's `os_version` gives the version and the build.
    ParsedDorerLog parsed;
    parsed.os_version = "iPhone OS 17.1.2 (21B101)";
    const DeviceInfo alone = resolve_device_info("panic(cpu 0 caller 0x1): x", parsed);
    EXPECT_EQ(alone.ios_version, "17.1.2");
    EXPECT_EQ(alone.ios_build, "21B101");
    EXPECT_THAT(alone.observed_ios_versions, ElementsAre("17.1.2"));

    // Beside a version the text itself states, a different parsed one is a conflict.
    parsed.os_version = "iPhone OS 16.0 (20A362)";
    // Each version text brings its own build, so the disagreement shows in both lists.
    const DeviceInfo both = resolve_device_info(R"j({"os_version":"iPhone OS 17.1.2 (21B101)"})j", parsed);
    EXPECT_EQ(both.ios_version, std::nullopt);
    EXPECT_THAT(both.observed_ios_versions, ElementsAre("16.0", "17.1.2"));
    EXPECT_THAT(both.observed_ios_builds, ElementsAre("20A362", "21B101"));
}

TEST(ResolveDeviceInfo, ReadsAtMostThreeJsonValuesButEveryLine) {
    // The four objects share one line that begins with no label, so the line scan cannot bring
    // back the fourth model once the limit on JSON values has left it out.
    const DeviceInfo four = resolve(R"({"product":"iPhone1,1"}{"product":"iPhone1,2"}{"product":"iPhone2,1"})"
                                    R"({"product":"iPhone3,1"})");
    EXPECT_THAT(four.observed_model_identifiers, ElementsAre("iPhone1,1", "iPhone1,2", "iPhone2,1"));

    // A value that breaks off keeps the members that closed before the break; the one it
    // broke in gives nothing, and the lines are still scanned.
    const std::string truncated_text =
        "{\"product\":\"iPhone1,1\"}\n{\"build\":\"18A373\",\"product\":\"iPhone1,\nModel Identifier: iPhone1,1\n";
    // In the second object `build` closes before `product` breaks off, so 18A373 survives. The
    // label line repeats the model of the first object, which leaves one distinct model and no
    // conflict.
    const DeviceInfo truncated = resolve_device_info(truncated_text, parse_dorer_log(truncated_text));
    EXPECT_EQ(truncated.model_identifier, "iPhone1,1");
    EXPECT_EQ(truncated.ios_build, "18A373");
}

TEST(ResolveDeviceInfo, ReadsBareLinesAboveThePanicTextAndTheBuildOfItsOsVersionLine) {
    struct Case {
        std::string text;
        std::optional<std::string> model, version, build;
    };
    // The start of the panic text ends the reading of bare lines only; label lines count
    // throughout, so the first case still takes its build from the line below the panic. "OS
    // version:" with a small v is no version label, but the build reader matches it in any case.
    // In the last case "20B10 2" is neither a version nor a build.
    const Case cases[] = {
        {"iPhone12,1\niOS 17.2 (21C62)\npanic(cpu 0 caller 0x1): x\nOS version: 21C62\n", "iPhone12,1", "17.2", "21C62"},
        {"  iPhone OS 16.1.1\t\nPanic String: panic(cpu 0 caller 0x1): x\n", std::nullopt, "16.1.1", std::nullopt},
        // Below the start of the panic text a bare line is part of it, not a device fact.
        {"panic(cpu 0 caller 0x1): x\niPhone12,1\niOS 17.2\n", std::nullopt, std::nullopt, std::nullopt},
        {"Debugger message: WDT timeout\niPhone12,1\n", std::nullopt, std::nullopt, std::nullopt},
        // Only a whole identifier or version counts.
        {"iPhone12,1 is the phone\niOS 17\n17.2\n", std::nullopt, std::nullopt, std::nullopt},
        {"OS version: 20B101\nOS Version: 20B10 2\n", std::nullopt, std::nullopt, "20B101"},
    };
    for (const Case& c : cases) {
        const DeviceInfo info = resolve_device_info(c.text, ParsedDorerLog{});
        EXPECT_EQ(info.model_identifier, c.model) << c.text;
        EXPECT_EQ(info.ios_version, c.version) << c.text;
        EXPECT_EQ(info.ios_build, c.build) << c.text;
    }
}

// Two or more distinct models are needed in each case, since the first conflict is read without
// checking that there is one.
TEST(ResolveDeviceInfo, ListsTheFirstValuesUpToTheCapAndStillDecidesOnAll) {
    for (const records::CapCase& c : records::cases_around_cap(kMaxListedDeviceValues)) {
        SCOPED_TRACE(c.count);
        std::string text;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.count; ++i) {
            expected.push_back("iPhone" + std::to_string(i) + ",1");
            text += "Product: " + expected.back() + "\n";
        }
        // Sorting must come before the cut, because the cap keeps the first values in byte order,
        // not in order of arrival. With 33 models, iPhone0,1 to iPhone32,1, the one left out is
        // iPhone9,1: "10" to "32" all sort before "9".
        std::sort(expected.begin(), expected.end());
        expected.resize(std::min(expected.size(), kMaxListedDeviceValues));
        std::string listed = "[";
        for (const std::string& value : expected) listed += (listed.size() > 1 ? ",\"" : "\"") + value + "\"";
        listed += "]";

        const json::Value info = resolve_device_info_value(text, parse_dorer_log(text));
        const json::Value& observed = *info.get("observed_values");
        const json::Value& conflict = info.get("conflicts")->as_array().at(0);
        EXPECT_EQ(json::compact_json_text(*observed.get("model_identifiers")), listed);
        EXPECT_EQ(json::compact_json_text(*conflict.get("values")), listed);
        EXPECT_EQ(observed.get("model_identifiers_limit_reached") != nullptr, c.limit_reached);
        EXPECT_EQ(conflict.get("values_limit_reached") != nullptr, c.limit_reached);
        if (c.limit_reached) {
            EXPECT_EQ(*observed.get("model_identifiers_limit_reached"), json::Value(true));
        }
        // Below the cap the flag is absent, not false.
        EXPECT_EQ(observed.get("ios_versions_limit_reached"), nullptr);
        EXPECT_TRUE(info.get("model_identifier")->is_null());
    }
}

// The texts mix in members that must not count: an array under a model key, a model nested in
// another object, and plain lists. Leaving such members out of the kept values must not change the
// result.
TEST(ResolveDeviceInfo, TheParsersSievedValuesReadAsTheWholeOnes) {
    const std::string texts[] = {
        R"j({"bug_type":"210","os_version":"iPhone OS 16.1.1 (20B101)","x":[1,2]})j"
        R"({"product":"iPhone14,2","osVersion":{"train":"iPhone OS 16.1.1","build":"20B101","n":[0]},"frames":[[0,1]]})",
        R"({"model":"iPhone12,1","hardwareModel":"iPhone12,1","modelCode":["iPhone1,1"],"build":"21C62","p":{"product":"iPhone9,9"}})",
        R"j({"osVersion":"iOS 17.2 (21C62)","ios_version":"17.3","buildVersion":"21D50"} {} {"product":"iPhone13,2"})j",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const ParsedReport sieved = parse_dorer_log_keeping_values(text, std::nullopt, 3);
        const json::ValueStream whole = json::read_json_value_stream(text, 3);
        // The values are handed over as spans, so `sieved` and `whole` have to outlive these
        // calls. They are used only if their start, after blanks, is where the resolver would
        // begin; otherwise it reads the text itself and the comparison would prove nothing. Each
        // text opens with its first object, so offset 0 fits the second call.
        const json::Value from_sieved =
            resolve_device_info_value(text, sieved.record, PreReadValues{sieved.values, *sieved.json_start});
        const json::Value from_whole = resolve_device_info_value(text, sieved.record, PreReadValues{whole.values, 0});
        EXPECT_EQ(json::compact_json_text(from_sieved), json::compact_json_text(from_whole));
    }
}

// No candidate at all gives a null fact just as a disagreement does; the empty `conflicts` and
// observed lists tell the two apart.
TEST(ResolveDeviceInfo, NothingToReadGivesNullFactsAndEmptyLists) {
    const DeviceInfo info = resolve("no device here");
    EXPECT_EQ(info.model_identifier, std::nullopt);
    EXPECT_EQ(info.ios_version, std::nullopt);
    EXPECT_EQ(info.ios_build, std::nullopt);
    EXPECT_THAT(info.conflicts, IsEmpty());
    EXPECT_THAT(info.observed_ios_builds, IsEmpty());
    const json::Value value = device_info_to_json_value(info);
    EXPECT_TRUE(value.get("board_revision")->is_null());
}

}  // namespace
}  // namespace vkr::dorer
