// The knowledge pack is accepted only with the exact manifest digest the build pinned.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fast_runtime/pinned_knowledge_pack.h"
#include "json/writer.h"
#include "knowledge/pack_opening.h"
#include "text/sha256.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;

// Holds letters and ends in something other than '8' on purpose: the first test makes its near
// misses by upper-casing this text and by setting its last character to '8'. A digest of digits
// alone, or one ending in 8, would turn a near miss into an exact match.
constexpr std::string_view kDigest = "8f2a6c1e0b9d4f7a3e5c2b1d0a9f8e7d6c5b4a39281706f5e4d3c2b1a0f9e8d7";

// Builds an opener that touches no disk and answers with `digest`, or with the error it carries.
// The pack it hands over is null, which works because the loader compares the digest and moves the
// pointer on without dereferencing it. `seen` is kept as a raw pointer and has to outlive the
// opener.
KnowledgePackOpener opener_answering(Result<std::string> digest, fs::path* seen = nullptr) {
    return [digest, seen](const fs::path& folder) -> Result<OpenedKnowledgePack> {
        if (seen) *seen = folder;
        if (!digest) return std::unexpected(digest.error());
        return OpenedKnowledgePack{nullptr, *digest};
    };
}

TEST(PinnedKnowledgePack, AcceptsOnlyTheExactDigest) {
    const Result<fs::path> folder = fs::path("/opt/vkr");
    fs::path seen;
    // Tests whether the Result holds a value, not whether the pointer in it is set; here that
    // pointer is null.
    EXPECT_TRUE(load_pinned_knowledge_pack(folder, opener_answering(std::string(kDigest), &seen), kDigest));
    EXPECT_EQ(seen, fs::path("/opt/vkr/knowledge-pack"));

    std::string one_off(kDigest);
    one_off.back() = '8';
    std::string upper(kDigest);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // One changed character at the end shows the comparison runs to the last character, and the
    // upper-cased copy shows that case counts. The two other pins differ in length and are refused
    // with the same code.
    for (const std::string& pinned : {one_off, upper, std::string("placeholder"), std::string()}) {
        auto loaded = load_pinned_knowledge_pack(folder, opener_answering(std::string(kDigest)), pinned);
        ASSERT_FALSE(loaded) << pinned;
        EXPECT_EQ(loaded.error().code, "KNOWLEDGE_SNAPSHOT_MISMATCH") << pinned;
    }
}

TEST(PinnedKnowledgePack, PassesOnTheOpenersCodeAndRefusesWithoutAFolder) {
    const Result<fs::path> folder = fs::path("/opt/vkr");
    auto missing = load_pinned_knowledge_pack(folder, opener_answering(fail("SOURCE_UNAVAILABLE")), kDigest);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "SOURCE_UNAVAILABLE");

    // Tells a refusal made before opening from one made after it. Had this opener run, its default
    // digest would not equal kDigest and the code would be KNOWLEDGE_SNAPSHOT_MISMATCH.
    bool opened = false;
    auto no_folder = load_pinned_knowledge_pack(
        fail("KNOWLEDGE_PATH"), [&opened](const fs::path&) -> Result<OpenedKnowledgePack> {
            opened = true;
            return OpenedKnowledgePack{};
        },
        kDigest);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().code, "KNOWLEDGE_PATH");
    EXPECT_FALSE(opened);
}

TEST(PinnedKnowledgePack, TheBuildPinsTheManifestShippedBesideTheProgram) {
    const fs::path shipped = fs::path(VKR_EXECUTABLE_PATH).parent_path() / "knowledge-pack";
    ASSERT_TRUE(fs::is_directory(shipped)) << "the build ships the folder, empty or not";
    const fs::path manifest = shipped / "manifest.json";
    if (!fs::exists(manifest)) {
        EXPECT_EQ(pinned_manifest_digest(), "") << "with no manifest no pack can ever be accepted";
        return;
    }
    // Binary mode keeps the bytes as they lie on disk; translated line endings would give another
    // digest than the pinned one.
    std::ifstream in(manifest, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(pinned_manifest_digest(), text::sha256_hex(bytes.str()));
}

// The pack the build ships: synthetic reports we wrote ourselves load as research only (they
// claim no captured log), with everything else about them in order; claims stay references.
TEST(PinnedKnowledgePack, TheShippedPackLoadsWithTheStatusesItWasWrittenFor) {
    // Runs the real opener against the real pin, so it needs a shipped manifest; unlike the test
    // above it has no branch for a folder without one.
    const Result<fs::path> beside_program = fs::path(VKR_EXECUTABLE_PATH).parent_path();
    auto pack = load_pinned_knowledge_pack(beside_program, open_research_knowledge_pack, pinned_manifest_digest());
    ASSERT_TRUE(pack) << pack.error().code;
    const std::vector<std::string> synthetic = {"SYNTHETIC_OR_UNVERIFIED_ORIGIN"};
    const std::vector<std::string> claim = {"RESEARCH_ONLY_NO_RAW_REPAIR_GROUND_TRUTH",
                                            "ORIGINAL_SOURCE_NOT_PRESERVED_URL_NOT_RECHECKED"};
    // The same 9 appears in the summary below as input_records and research_only, so adding a
    // record to the pack means changing all three.
    ASSERT_EQ((*pack)->record_outcomes.size(), 9u);
    for (const knowledge::RecordOutcome& outcome : (*pack)->record_outcomes) {
        EXPECT_EQ(outcome.status, "RESEARCH_ONLY") << outcome.record_id;
        const bool raw = outcome.kind == knowledge_loader::ResearchRecordKind::DorerSignatureExtraction;
        // Whole lists are compared, so an extra reason or another order fails too.
        EXPECT_EQ(outcome.reasons, raw ? synthetic : claim) << outcome.record_id;
    }
    for (const knowledge_loader::Source& source : (*pack)->sources) {
        EXPECT_EQ(source.url, "https://source-unavailable.invalid/") << source.id;
    }
    // The summary is compared as text, keys in alphabetical order. The digest is spliced in from
    // the pin, so an edit to the pack that leaves its counts and version alone needs no change
    // here.
    EXPECT_EQ(json::compact_json_text(knowledge::research_pack_summary(**pack)),
              R"({"distribution":"DEVELOPMENT_REFERENCE_ONLY_RIGHTS_NOT_CLEARED","duplicate":0,)"
              R"("hardware_guidance_enabled":false,"hardware_mappings":0,"input_records":9,)"
              R"("loaded_raw_fact_extractions":0,"manifest_sha256":")" +
                  std::string(pinned_manifest_digest()) +
                  R"(","models_observed":[],"official_matcher_signatures":0,"official_rules":0,)"
                  R"("pack_version":"0.1.0","quarantined":0,"research_only":9,"source_relations":1,)"
                  R"("verified_repair_outcomes":0})");
}

}  // namespace
}  // namespace vkr
