// Opening a pack folder from its manifest text, and the summary of a loaded pack.
#include "knowledge/pack_opening.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/scratch_dir_for_tests.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::knowledge {
namespace {

namespace fs = std::filesystem;

// Leaves out `snapshot_path` and `sha256`, which the reader accepts as absent because both are
// optional.
constexpr std::string_view kSource =
    R"({"id":"forum","url":"https://source-unavailable.invalid/","availability":"METADATA_ONLY","rights":"quoted"})";
// Holds one object without brackets, so that several can be joined with commas inside the
// `records` list.
constexpr std::string_view kRecord =
    R"({"id":"c1","kind":"COMMUNITY_REPAIR_CLAIM","source_id":"forum","evidence_level":"SOURCE_CLAIM",)"
    R"("model":"iPhone14,2","original_record":{"identity_key":"k"}})";

// Pastes its arguments in unescaped. `sources` and `records` are list contents, where empty text
// gives an empty list; `extra` follows the closed `records` list and so must begin with its own
// comma.
std::string manifest(std::string_view sources, std::string_view records, std::string_view extra = "") {
    return R"({"schema_version":1,"pack_version":"1.0.0","sources":[)" + std::string(sources) + R"(],"records":[)" +
           std::string(records) + "]" + std::string(extra) + "}";
}

// Every case goes through the whole opening, so the table covers both the JSON reader and the
// loader's own checks. A manifest that reads but is then refused can carry a different code, as
// schema 2 and the 1,001 records do.
TEST(OpenKnowledgePack, ManifestsThatDoNotReadAreOneCode) {
    test_support::ScratchDir scratch;
    std::string deep;
    // These brackets are never closed, so the text cannot read at any depth limit. The case needs
    // the reader to return an error for deep nesting instead of exhausting the stack.
    for (int i = 0; i < 10'000; ++i) deep += "[";
    std::string many_records;
    // The comma goes before each record except the first, since a leading comma would make the
    // list invalid JSON and hide the limit being tested. All 1,001 records share the id "c1", yet
    // the expected code is the one for the limit.
    for (int i = 0; i < 1001; ++i) many_records += std::string(i ? "," : "") + std::string(kRecord);
    struct Case {
        std::string name;
        std::string text;
        std::string expected;  // "" when it opens
    };
    // The relation cases name both "forum" and "shop", so both sources are declared here.
    const std::string two_sources = std::string(kSource) +
        R"(,{"id":"shop","url":"https://source-unavailable.invalid/","availability":"METADATA_ONLY","rights":"quoted"})";
    // Array forms list values in the order of the `json_record` fields: a record has eight, ending
    // with `original_record`. A relation has eight too, but its last two may be missing, so 6, 7
    // and 8 elements open while 5 and 9 do not. Schema -1, 1.0 and "1" fail as values of an
    // unsigned integer field; 2 reads correctly and is refused later for its version.
    const Case cases[] = {
        {"valid, no relations", manifest(kSource, kRecord), ""},
        {"blanks around", " \t\r\n" + manifest(kSource, kRecord) + "\n\n", ""},
        {"positional record", manifest(kSource, R"(["c1","RESEARCH_HYPOTHESIS","forum","UNKNOWN",null,null,null,null])"),
         ""},
        {"empty", "", "KNOWLEDGE_SCHEMA_INVALID"},
        {"byte-order mark", "\xEF\xBB\xBF" + manifest(kSource, kRecord), "KNOWLEDGE_SCHEMA_INVALID"},
        {"second value", manifest(kSource, kRecord) + " {}", "KNOWLEDGE_SCHEMA_INVALID"},
        {"extra key in the pack", manifest(kSource, kRecord, R"(,"notes":"x")"), "KNOWLEDGE_SCHEMA_INVALID"},
        {"key of a record in a source",
         manifest(R"({"id":"forum","url":"https://a.invalid/","availability":"UNAVAILABLE","rights":"r","model":"x"})",
                  ""),
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"extra key in a relation",
         manifest(kSource, "",
                  R"(,"relations":[{"id":"r","left_id":"a","right_id":"b","kind":"SAME_PUBLISHER","evidence_ref":"e",)"
                  R"("independence_verified":false,"rights":"r"}])"),
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"relation as an array of 6: no keys",
         manifest(two_sources, kRecord, R"(,"relations":[["r","forum","shop","SAME_PUBLISHER","e",false]])"), ""},
        {"relation as an array of 7: left key only",
         manifest(two_sources, kRecord, R"(,"relations":[["r","forum","shop","SAME_PUBLISHER","e",false,"k"]])"), ""},
        {"relation as an array of 8",
         manifest(two_sources, kRecord, R"(,"relations":[["r","forum","shop","SAME_PUBLISHER","e",false,null,"k"]])"), ""},
        {"relation as an array of 5",
         manifest(two_sources, kRecord, R"(,"relations":[["r","forum","shop","SAME_PUBLISHER","e"]])"),
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"relation as an array of 9",
         manifest(two_sources, kRecord, R"(,"relations":[["r","forum","shop","SAME_PUBLISHER","e",false,null,null,null]])"),
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"repeated key",
         R"({"schema_version":1,"schema_version":1,"pack_version":"1.0.0","sources":[],"records":[]})",
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"no records", R"({"schema_version":1,"pack_version":"1.0.0","sources":[]})", "KNOWLEDGE_SCHEMA_INVALID"},
        {"null relations", manifest("", "", R"(,"relations":null)"), "KNOWLEDGE_SCHEMA_INVALID"},
        {"negative schema", R"({"schema_version":-1,"pack_version":"1.0.0","sources":[],"records":[]})",
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"schema with a fraction", R"({"schema_version":1.0,"pack_version":"1.0.0","sources":[],"records":[]})",
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"schema as text", R"({"schema_version":"1","pack_version":"1.0.0","sources":[],"records":[]})",
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"schema 2", R"({"schema_version":2,"pack_version":"1.0.0","sources":[],"records":[]})",
         "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"unknown kind", manifest(kSource, R"(["c1","CASE","forum","UNKNOWN",null,null,null,null])"),
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"original record 10,000 deep",
         manifest(kSource, R"(["c1","RESEARCH_HYPOTHESIS","forum","UNKNOWN",null,null,null,)" + deep + "]"),
         "KNOWLEDGE_SCHEMA_INVALID"},
        {"1,001 records", manifest(kSource, many_records), "KNOWLEDGE_LIMIT"},
    };
    for (const Case& c : cases) {
        // Each case replaces the same file in the same folder, so the loop also depends on nothing
        // being kept from the previous opening.
        scratch.write_file("manifest.json", c.text);
        auto opened = open_knowledge_pack(scratch.path());
        // An opened pack is mapped to empty text, which lets one comparison cover success and
        // failure alike.
        EXPECT_EQ(opened ? std::string() : opened.error().code, c.expected) << c.name;
        if (opened) {
            // For the case with blanks around the manifest, this holds only if the digest includes
            // those blanks.
            EXPECT_EQ(opened->manifest_sha256, text::sha256_hex(c.text)) << c.name;
        }
    }
}

// Calls the reader directly on one relation, which shows the parsed keys and the reader's own
// error text without a folder or the loader's checks.
TEST(OpenKnowledgePack, ARelationArrayEndingBeforeItsKeysLeavesThemNone) {
    using knowledge_loader::Relation;
    const auto six = json::from_json_text<Relation>(R"(["r","a","b","POTENTIAL_CONFLICT","e",true])");
    ASSERT_TRUE(six) << six.error().code;
    // The field defaults to false, so true here proves that the sixth element was read.
    EXPECT_EQ(six->independence_verified, true);
    EXPECT_EQ(six->left_key, std::nullopt);
    EXPECT_EQ(six->right_key, std::nullopt);
    const auto seven = json::from_json_text<Relation>(R"(["r","a","b","POTENTIAL_CONFLICT","e",true,"left"])");
    ASSERT_TRUE(seven) << seven.error().code;
    // With seven elements the last one fills `left_key`, so a right key alone needs the
    // eight-element form with null before it.
    EXPECT_EQ(seven->left_key, "left");
    EXPECT_EQ(seven->right_key, std::nullopt);
    // Column 38 is the closing bracket, the point where the array turns out to have ended one
    // element short of the required six.
    EXPECT_EQ(json::from_json_text<Relation>(R"(["r","a","b","POTENTIAL_CONFLICT","e"])").error().code,
              "invalid length 5, expected struct Relation with 8 elements at line 1 column 38");
}

TEST(OpenKnowledgePack, TheFolderAndItsManifestMustBeThere) {
    test_support::ScratchDir scratch;
    // A missing folder and an existing folder without a manifest give the same code, so a caller
    // cannot tell them apart by it.
    EXPECT_EQ(open_knowledge_pack(scratch / "knowledge-pack").error().code, "SOURCE_UNAVAILABLE");
    EXPECT_EQ(open_knowledge_pack(scratch.path()).error().code, "SOURCE_UNAVAILABLE");
    // A directory under the manifest's name is present but is not a regular file, and it gets a
    // different code from a missing one.
    fs::create_directory(scratch / "manifest.json");
    EXPECT_EQ(open_knowledge_pack(scratch.path()).error().code, "ARTIFACT_LIMIT");
    // The directory has to go first, because a file of the same name cannot be created while it
    // exists.
    fs::remove(scratch / "manifest.json");
    // The padding is 2 MiB of spaces, which JSON allows after the value, so size alone is the
    // reason for refusal.
    scratch.write_file("manifest.json", manifest(kSource, kRecord) + std::string(2'097'152, ' '));
    EXPECT_EQ(open_knowledge_pack(scratch.path()).error().code, "ARTIFACT_LIMIT");
}

TEST(OpenKnowledgePack, OneByteOfWhiteSpaceChangesTheDigestButNotTheContent) {
    test_support::ScratchDir scratch;
    const std::string text = manifest(kSource, kRecord);
    scratch.write_file("manifest.json", text);
    auto first = open_knowledge_pack(scratch.path());
    scratch.write_file("manifest.json", text + " ");
    auto second = open_knowledge_pack(scratch.path());
    // Stops the test if either opening failed, since the lines below dereference both results.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->manifest_sha256, second->manifest_sha256);
    // Only the digest may differ: the parsed records and the verdicts on them do not depend on the
    // manifest's layout.
    EXPECT_EQ(first->records, second->records);
    EXPECT_EQ(first->record_outcomes, second->record_outcomes);
}

TEST(ResearchPackSummary, CountsByStatusAndStatesWhatAPackNeverSupplies) {
    LoadedKnowledgePack pack;
    pack.pack_version = "2.1.0";
    pack.manifest_sha256 = "m";
    // Seven outcomes: two research only, one quarantined, one duplicate and three loaded. The
    // three counted statuses add up to 4, and the remaining 3 match the raw facts added below.
    for (const char* status : {"RESEARCH_ONLY", "QUARANTINED", "DUPLICATE", "RESEARCH_ONLY", "LOADED_RAW_FACT",
                               "LOADED_RAW_FACT", "LOADED_RAW_FACT"}) {
        pack.record_outcomes.push_back(RecordOutcome{.status = status});
    }
    // The larger identifier comes first and is repeated, so the expected list of two shows both
    // the sorting and the removal of repeats.
    for (const char* model : {"iPhone15,3", "iPhone14,2", "iPhone15,3"}) {
        pack.raw_fact_extractions.push_back(RawFactExtraction{.model = model});
    }
    pack.relations.resize(2);
    // The expected keys are in byte order, not in the order the summary lists them, so a new key
    // belongs at its sorted place in this text.
    EXPECT_EQ(json::compact_json_text(research_pack_summary(pack)),
              R"({"distribution":"DEVELOPMENT_REFERENCE_ONLY_RIGHTS_NOT_CLEARED","duplicate":1,)"
              R"("hardware_guidance_enabled":false,"hardware_mappings":0,"input_records":7,)"
              R"("loaded_raw_fact_extractions":3,"manifest_sha256":"m","models_observed":["iPhone14,2","iPhone15,3"],)"
              R"("official_matcher_signatures":0,"official_rules":0,"pack_version":"2.1.0","quarantined":1,)"
              R"("research_only":2,"source_relations":2,"verified_repair_outcomes":0})");

    // A pack without raw facts must still report its zero count and an empty model list, so
    // readers of the summary find the same keys.
    const LoadedKnowledgePack research_only{.pack_version = "1.0.0",
                                            .record_outcomes = {RecordOutcome{.status = "RESEARCH_ONLY"}}};
    const json::Value summary = research_pack_summary(research_only);
    EXPECT_EQ(*summary.get("loaded_raw_fact_extractions"), json::Value(0u));
    EXPECT_EQ(*summary.get("models_observed"), json::Value::empty_array());
    EXPECT_EQ(*summary.get("research_only"), json::Value(1u));
}

}  // namespace
}  // namespace vkr::knowledge
