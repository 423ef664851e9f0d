/*
 * Checks which research records qualify as similar cases, what an entry contains and where the
 * list stops. Most tests go through one helper that builds a record and a device, computes both
 * comparison keys the way the list function does and calls the single-record check directly. The
 * last test runs the list function itself over a pack filled for the purpose.
 */
#include "fast_diagnosis/similar_research.h"

#include <gtest/gtest.h>

#include "fast_diagnosis/fast_fixtures_for_tests.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace vkr::fast {
namespace {

using test_fixtures::community_case;
using test_fixtures::parse;
using test_fixtures::small_pack;

// Keeps mixed case on purpose: a lower-case signature such as "thermalmonitord" matches only
// because both sides are lower-cased first.
constexpr std::string_view kPanic = "panic(cpu 3): userspace watchdog timeout: no checkins from ThermalMonitorD";

// By default the device has a commercial name and no iOS version, so the version check cannot
// exclude a record unless a test adds one.
json::Value device(std::string_view members = R"("commercial_model_name":"iPhone 13 Pro")") {
    return parse("{" + std::string(members) + "}");
}

// `device_info` must hold a text `commercial_model_name`, since the name is dereferenced
// unchecked. Devices without one are tested through the list function.
std::optional<json::Value> entry_of(std::string_view original, const json::Value& device_info,
                                    std::string_view source_id = "S1") {
    const FastKnowledge pack = small_pack();
    const ResearchRecord record = community_case("C1", std::string(source_id), original);
    const std::string name_key =
        name_comparison_key(*device_info.get("commercial_model_name")->get_string());
    const std::string text_key = text::to_lower_full(kPanic);
    return similar_research_entry(record, {name_key, text_key}, device_info, pack);
}

TEST(SimilarResearch, QualifyingRecordsInOrderOfTheTests) {
    struct Case {
        std::string_view name;
        std::string_view original;
        std::string device_members;
        bool qualifies;
    };
    const std::string base_device = R"("commercial_model_name":"iPhone 13 Pro")";
    // Most rejected rows break a single condition, so a failure points at the check concerned. The
    // pairs mark the edges: "the" has 3 bytes and fails where "THER" has 4 and passes; blanks,
    // even a no-break space, are ignored in the model name but not in the signature, so
    // "userspacewatchdog" fails. An `ios_version` of 16 as a number counts as absent, so that
    // record still qualifies against a device on "16.1.1".
    const Case cases[] = {
        {"plain case", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"thermalmonitord"})",
         base_device, true},
        {"kind lower case", R"({"record_kind":"case","model_reported":"iPhone 13 Pro","dorer_signature":"thermal"})",
         base_device, false},
        {"kind one letter more", R"({"record_kind":"CASES","model_reported":"iPhone 13 Pro","dorer_signature":"thermal"})",
         base_device, false},
        {"kind not a text", R"({"record_kind":1,"model_reported":"iPhone 13 Pro","dorer_signature":"thermal"})",
         base_device, false},
        {"other blanks and case", R"({"record_kind":"CASE","model_reported":" IPHONE\u00a013pro ","dorer_signature":"thermal"})",
         base_device, true},
        {"one word more", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro Max","dorer_signature":"thermal"})",
         base_device, false},
        {"signature of 3 bytes", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"the"})",
         base_device, false},
        {"signature of 4 bytes any case", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"THER"})",
         base_device, true},
        {"signature blanks must match", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"userspacewatchdog"})",
         base_device, false},
        {"signature with its blanks", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"userspace watchdog"})",
         base_device, true},
        {"ios on record only", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"thermal","ios_version":"16.1"})",
         base_device, true},
        {"ios on both, equal", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"thermal","ios_version":"16.1"})",
         base_device + R"(,"ios_version":"16.1")", true},
        {"ios differs by a minor", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"thermal","ios_version":"16.1"})",
         base_device + R"(,"ios_version":"16.1.1")", false},
        {"ios not a text", R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"thermal","ios_version":16})",
         base_device + R"(,"ios_version":"16.1.1")", true},
        {"original not an object", R"(["CASE"])", base_device, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry_of(c.original, device(c.device_members)).has_value(), c.qualifies);
    }
}

TEST(SimilarResearch, EntryCarriesTheClaimAsUnverified) {
    // The model and signature differ in case from the device and the panic text, to show that the
    // entry repeats them as the record wrote them, not in their lower-cased form.
    // `reported_outcome` is left out so that it must come back as null.
    const std::optional<json::Value> entry = entry_of(
        R"({"record_kind":"CASE","model_reported":"iphone 13 pro","dorer_signature":"ThermalMonitorD",)"
        R"("missing_evidence":["photo",{"a":1}]})",
        device());
    ASSERT_TRUE(entry);
    // Comparing the complete text also catches an added, lost or renamed member, and a changed
    // claim marker.
    EXPECT_EQ(json::compact_json_text(*entry),
              R"({"hardware_applicability_confirmed":false,"level":"SOURCE_CLAIM","missing_evidence":["photo",{"a":1}],)"
              R"("official_rule":false,"record_id":"C1","reported_model":"iphone 13 pro","reported_outcome":null,)"
              R"("scope":"REPORTED_COMMERCIAL_NAME_ONLY","signature":"ThermalMonitorD",)"
              R"("source_availability":"METADATA_ONLY","source_id":"S1",)"
              R"("source_url":"https://source-unavailable.invalid/","verification":"UNVERIFIED"})");
}

// The record would qualify in every other respect; only the source id "S9", which the small pack
// does not have, rules it out.
TEST(SimilarResearch, RecordOfAnUnknownSourceGivesNoEntry) {
    EXPECT_FALSE(entry_of(R"({"record_kind":"CASE","model_reported":"iPhone 13 Pro","dorer_signature":"thermal"})",
                          device(), "S9"));
}

TEST(SimilarResearch, ListNeedsACommercialNameAndStopsAtTwenty) {
    FastKnowledge pack = small_pack();
    // The fixture's own records would otherwise come first and shift the expected ids.
    pack.records.clear();
    // Five more than the limit, all qualifying: C0 to C19 are listed in pack order and C20 to C24
    // are dropped.
    for (int i = 0; i < 25; ++i) pack.records.push_back(community_case("C" + std::to_string(i)));
    const json::Value listed = find_similar_research(pack, device(), kPanic);
    ASSERT_EQ(listed.as_array().size(), 20u);
    EXPECT_EQ(*listed.as_array().front().get("record_id"), json::Value("C0"));
    EXPECT_EQ(*listed.as_array().back().get("record_id"), json::Value("C19"));

    // A null name and device facts that are not an object both give an empty array, never null or
    // an error.
    EXPECT_EQ(find_similar_research(pack, parse(R"({"commercial_model_name":null})"), kPanic), json::Value::empty_array());
    EXPECT_EQ(find_similar_research(pack, json::Value(), kPanic), json::Value::empty_array());
}

}  // namespace
}  // namespace vkr::fast
