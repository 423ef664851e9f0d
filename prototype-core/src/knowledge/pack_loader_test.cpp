// Loading a research pack: the pack-level rules in their order, then each record's status
// and reasons in order, from small packs built for the case.
#include "knowledge/pack_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/scratch_dir_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::knowledge {
namespace {

namespace fs = std::filesystem;
using knowledge_loader::Pack;
using knowledge_loader::Record;
using knowledge_loader::Relation;
using knowledge_loader::ResearchRecordKind;
using knowledge_loader::Source;

// Builds a report of two JSON texts, a header line and a body. `product` and `panic` are pasted in
// as they are, so they must already be escaped for a JSON string: a line feed in the panic text is
// written as a backslash and "n".
std::string ips_report(std::string_view product, std::string_view panic) {
    return R"j({"bug_type":"210","timestamp":"2024-05-01 10:00:00.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)"})j"
           "\n"
           R"({"product":")" +
           std::string(product) + R"(","panicString":")" + std::string(panic) + R"("})";
}

// In this raw string "\n" is two characters, a JSON escape that becomes a line feed only when the
// report is parsed.
const std::string kPanic = R"(panic(cpu 1 caller 0xfffffff0): SMC PANIC - ASSERTION FAILED\nDebugger message: panic\n)";

// The parse result is dereferenced without a test, so `text` must be valid JSON.
json::Value original(std::string_view text) { return *json::json_value_from_str(text); }

// A pack folder with one source per raw report, each preserving the report it names.
class PackFixture {
public:
    fs::path root() const { return scratch_.path(); }

    // A LOCAL_SNAPSHOT source with the report as its snapshot, and the raw record for it.
    std::pair<Source, Record> raw_report(std::string_view id, std::string_view report, std::string_view model = "iPhone14,2") {
        // The file name comes from the id, so two reports built with the same id would overwrite
        // each other.
        const std::string name = "reports/" + std::string(id) + ".ips";
        fs::create_directories(scratch_ / "reports");
        scratch_.write_file(name, report);
        // The source and the record get the same path and digest, taken from the bytes just
        // written, so the provenance and hash tests pass until a case changes one side.
        const std::string digest = text::sha256_hex(report);
        Source source{.id = "src-" + std::string(id), .url = "https://source-unavailable.invalid/",
                      .availability = "LOCAL_SNAPSHOT", .snapshot_path = name, .sha256 = digest,
                      .rights = "owned"};
        // The model comes from the parameter, not from the report, so a report for another product
        // yields a record that disagrees with it.
        Record record{.id = std::string(id), .kind = ResearchRecordKind::DorerSignatureExtraction,
                      .source_id = source.id, .evidence_level = "RAW_FACT", .model = std::string(model),
                      .artifact_path = name, .artifact_sha256 = digest,
                      .original_record = original(R"({"source_class":"OWNED_RAW_LOG"})")};
        // Both are returned by value, so a case can alter its copies without touching the file or
        // another case.
        return {source, record};
    }

    test_support::ScratchDir scratch_;
};

// Has neither a snapshot path nor a digest: the tests of a claim look only at the availability.
// The query and the fragment in the URL are allowed by the source rules.
Source claim_source(std::string_view id, std::string_view availability = "METADATA_ONLY") {
    return {.id = std::string(id), .url = "https://source-unavailable.invalid/forum?t=1#p2",
            .availability = std::string(availability), .rights = "quoted for research"};
}

// The model is valid and the level is "SOURCE_CLAIM", so by default a claim collects only the
// reason all claims get and, for a source not preserved, the one about the URL.
Record claim(std::string_view id, std::string_view source_id, std::string_view original_text,
             ResearchRecordKind kind = ResearchRecordKind::CommunityRepairClaim) {
    return {.id = std::string(id), .kind = kind, .source_id = std::string(source_id),
            .evidence_level = "SOURCE_CLAIM", .model = "iPhone14,2", .original_record = original(original_text)};
}

// The versions are valid, so a case that leaves them alone is judged on its lists.
Pack pack_of(std::vector<Source> sources, std::vector<Record> records, std::vector<Relation> relations = {}) {
    return {.schema_version = 1, .pack_version = "1.0.0", .sources = std::move(sources),
            .records = std::move(records), .relations = std::move(relations)};
}

struct Verdict {
    std::string status;
    std::vector<std::string> reasons;
    // Compares the reasons as a list, so their order and repeats count, not just which ones are
    // present.
    friend bool operator==(const Verdict&, const Verdict&) = default;
    // Lets a failed comparison print the status and reasons in readable form.
    friend std::ostream& operator<<(std::ostream& out, const Verdict& v) {
        out << v.status << " [";
        for (const auto& r : v.reasons) out << r << " ";
        return out << "]";
    }
};

// Keeps the order of the records in the pack, which is the order the expected lists use.
std::vector<Verdict> verdicts(const LoadedKnowledgePack& loaded) {
    std::vector<Verdict> out;
    for (const RecordOutcome& outcome : loaded.record_outcomes) out.push_back({outcome.status, outcome.reasons});
    return out;
}

// Each case makes its change to a fresh valid pack, so the expected code belongs to that change.
// The cases that break two rules show which one is judged first.
TEST(LoadKnowledgePack, PackLevelRulesRefuseTheWholePackInTheirOrder) {
    const Source good_source = claim_source("s1");
    const Relation good_relation{.id = "rel", .left_id = "s1", .right_id = "s2", .kind = "SUPPORTS_CLAIM",
                                 .evidence_ref = "thread 2"};
    const Record good_record = claim("c1", "s1", R"({"identity_key":"k"})");
    // Builds a new pack on each call, with sources "s1" and "s2", one relation between them and
    // one claim. The changes index these entries directly, so a smaller base would break them.
    auto base = [&] { return pack_of({good_source, claim_source("s2")}, {good_record}, {good_relation}); };
    struct Case {
        std::string name;
        std::function<void(Pack&)> change;
        std::string expected;  // "" when the pack loads
    };
    // Exactly kMaxPackIdBytes long: accepted as it is, refused with one more byte.
    const std::string id256(256, 'i');
    const Case cases[] = {
        {"valid", [](Pack&) {}, ""},
        {"schema 2", [](Pack& p) { p.schema_version = 2; }, "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"version with suffix", [](Pack& p) { p.pack_version = "10.0.1-rc.2"; }, ""},
        {"two numbers", [](Pack& p) { p.pack_version = "1.2"; }, "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"leading v", [](Pack& p) { p.pack_version = "v1.2.3"; }, "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"empty suffix", [](Pack& p) { p.pack_version = "1.2.3-"; }, "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"build suffix", [](Pack& p) { p.pack_version = "1.2.3+build"; }, "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"line feed after", [](Pack& p) { p.pack_version = "1.2.3\n"; }, "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"version before limits",
         [](Pack& p) {
             p.schema_version = 2;
             // The 999 added sources also break the limit and have blank ids, yet the version code
             // is expected because versions are judged first.
             p.sources.resize(1001);
         },
         "KNOWLEDGE_VERSION_UNSUPPORTED"},
        {"1,001 sources", [](Pack& p) { p.sources.resize(1001, claim_source("x")); }, "KNOWLEDGE_LIMIT"},
        {"1,001 records", [&](Pack& p) { p.records.resize(1001, good_record); }, "KNOWLEDGE_LIMIT"},
        {"2,001 relations", [&](Pack& p) { p.relations.resize(2001, good_relation); }, "KNOWLEDGE_LIMIT"},
        {"1,000 sources",
         [](Pack& p) {
             // The new ids run from "s0" to "s999", so "s1" and "s2" still exist and the relation
             // and the claim of the base pack stay valid at exactly the limit.
             p.sources.clear();
             for (int i = 0; i < 1000; ++i) p.sources.push_back(claim_source("s" + std::to_string(i)));
         },
         ""},
        {"blank source id", [](Pack& p) { p.sources[0].id = " \u3000\t"; }, "SOURCE_SCHEMA_INVALID"},
        {"256-byte source id",
         [&](Pack& p) {
             p.sources[1].id = id256;
             // The relation points at "s2", which has just been renamed; left in place it would
             // fail the pack with a relation code.
             p.relations.clear();
         },
         ""},
        {"257-byte source id", [&](Pack& p) { p.sources[1].id = id256 + "i"; }, "SOURCE_SCHEMA_INVALID"},
        {"bare https", [](Pack& p) { p.sources[0].url = "https://"; }, "SOURCE_SCHEMA_INVALID"},
        {"other scheme", [](Pack& p) { p.sources[0].url = "http://example.invalid/"; }, "SOURCE_SCHEMA_INVALID"},
        {"at sign", [](Pack& p) { p.sources[0].url = "https://user@example.invalid/"; }, "SOURCE_SCHEMA_INVALID"},
        {"line break", [](Pack& p) { p.sources[0].url = "https://a.invalid/\r"; }, "SOURCE_SCHEMA_INVALID"},
        {"blank rights", [](Pack& p) { p.sources[0].rights = "  "; }, "SOURCE_SCHEMA_INVALID"},
        {"lower-case availability", [](Pack& p) { p.sources[0].availability = "local_snapshot"; },
         "SOURCE_SCHEMA_INVALID"},
        {"repeated source id", [](Pack& p) { p.sources[1].id = "s1"; }, "SOURCE_SCHEMA_INVALID"},
        {"relation to an unknown source", [](Pack& p) { p.relations[0].right_id = "s9"; }, "RELATION_SCHEMA_INVALID"},
        {"relation to itself", [](Pack& p) { p.relations[0].right_id = "s1"; }, "RELATION_SCHEMA_INVALID"},
        {"blank evidence", [](Pack& p) { p.relations[0].evidence_ref = "\n"; }, "RELATION_SCHEMA_INVALID"},
        {"empty relation id", [](Pack& p) { p.relations[0].id = ""; }, "RELATION_SCHEMA_INVALID"},
        {"relation id of one blank", [](Pack& p) { p.relations[0].id = " "; }, ""},
        {"repeated relation id", [&](Pack& p) { p.relations.push_back(good_relation); }, "RELATION_SCHEMA_INVALID"},
        {"unknown relation kind", [](Pack& p) { p.relations[0].kind = "CONTRADICTS"; }, "RELATION_SCHEMA_INVALID"},
        {"blank record id", [](Pack& p) { p.records[0].id = "   "; }, "RECORD_SCHEMA_INVALID"},
        {"256-byte record id", [&](Pack& p) { p.records[0].id = id256; }, ""},
        {"257-byte record id", [&](Pack& p) { p.records[0].id = id256 + "i"; }, "RECORD_SCHEMA_INVALID"},
        {"lower-case evidence level", [](Pack& p) { p.records[0].evidence_level = "source_claim"; },
         "RECORD_SCHEMA_INVALID"},
        {"sources before relations",
         [](Pack& p) {
             // Both a source and a relation are broken here, and the source's code must win.
             p.sources[0].rights = "";
             p.relations[0].id = "";
         },
         "SOURCE_SCHEMA_INVALID"},
    };
    for (const Case& c : cases) {
        Pack pack = base();
        c.change(pack);
        // The folder does not exist, which does no harm: pack-level rules read no file, and the
        // only record is a claim, whose tests open none either.
        auto loaded = load_knowledge_pack("/nonexistent-pack", std::move(pack), std::string(64, 'a'));
        // A loaded pack is turned into the empty string, so one comparison serves the accepted and
        // the refused cases.
        EXPECT_EQ(loaded ? std::string() : loaded.error().code, c.expected) << c.name;
    }
}

// Runs many small packs against one folder of reports. Most cases copy the passing report and
// spoil one thing, so the expected reasons show exactly what that change adds and where it stands
// in the list.
TEST(LoadKnowledgePack, EachRecordEndsWithItsStatusAndReasonsInOrder) {
    PackFixture fixture;
    auto [good_source, good] = fixture.raw_report("good", ips_report("iPhone14,2", kPanic));
    // The word is searched without regard to ASCII case, so capitals count.
    auto [caps_source, caps] = fixture.raw_report("caps", ips_report("iPhone14,2", "AOP PANIC: TIMEOUT"));
    auto [own_source, own_wording] = fixture.raw_report("own", ips_report("iPhone14,2", "SEP DORER: timeout"));
    // No form of the expected word in the panic text, while everything else about the report
    // passes.
    auto [plain_source, no_word] = fixture.raw_report("plain", ips_report("iPhone14,2", "kernel trap at 0x1"));
    auto [empty_source, empty] = fixture.raw_report("empty", ips_report("iPhone14,2", ""));
    // The report names iPhone15,3 while its record keeps the default iPhone14,2.
    auto [other_source, other_model] = fixture.raw_report("other", ips_report("iPhone15,3", kPanic));
    // The product is not an iPhone, so the device test ends the judging before the models are
    // compared; "MODEL_UNKNOWN" is expected without "MODEL_CONFLICT".
    auto [nodev_source, no_device] = fixture.raw_report("nodev", ips_report("Watch6,1", kPanic));
    test_support::ScratchDir elsewhere;
    // The same bytes as the good report, kept outside the pack folder. If the link below were
    // followed, the digest would match, so the refusal can only come from where the link leads.
    elsewhere.write_file("outside.ips", ips_report("iPhone14,2", kPanic));
    fs::create_symlink(elsewhere / "outside.ips", fixture.root() / "reports" / "link.ips");
    // A folder with the name of a report, to show that the name does not matter and only a regular
    // file is read.
    fs::create_directories(fixture.root() / "reports" / "folder.ips");

    // Sets the path and the digest on both sides at once, so provenance agrees and the outcome
    // depends on reading the file.
    auto with_artifact = [](Source source, Record record, std::string name, std::string digest) {
        source.snapshot_path = record.artifact_path = name;
        source.sha256 = record.artifact_sha256 = digest;
        return std::pair{source, record};
    };
    const std::string outside_digest = text::sha256_hex(ips_report("iPhone14,2", kPanic));

    struct Case {
        std::string name;
        std::vector<Source> sources;
        std::vector<Record> records;
        std::vector<Verdict> expected;
        // Empty by default, so cases without relations can leave it out.
        std::vector<Relation> relations = {};
    };
    std::vector<Case> cases;
    cases.push_back({"passing raw report", {good_source}, {good}, {{"LOADED_RAW_FACT", {}}}});
    cases.push_back({"panic in capitals", {caps_source}, {caps}, {{"LOADED_RAW_FACT", {}}}});
    cases.push_back({"our own wording", {own_source}, {own_wording}, {{"LOADED_RAW_FACT", {}}}});
    cases.push_back({"no panic word", {plain_source}, {no_word}, {{"RESEARCH_ONLY", {"RAW_DORER_REQUIRED"}}}});
    cases.push_back({"no panic text", {empty_source}, {empty}, {{"RESEARCH_ONLY", {"RAW_DORER_REQUIRED"}}}});
    cases.push_back({"device differs from the record", {other_source}, {other_model},
                     {{"RESEARCH_ONLY", {"MODEL_CONFLICT"}}}});
    cases.push_back({"no device identifier", {nodev_source}, {no_device}, {{"RESEARCH_ONLY", {"MODEL_UNKNOWN"}}}});
    {
        Record twin = good;
        // Equal records have equal digests, so their groups hold one each and there is no
        // conflict; the second finds the key taken.
        cases.push_back({"the same report twice", {good_source}, {good, twin},
                         {{"LOADED_RAW_FACT", {}}, {"DUPLICATE", {"DUPLICATE_CONTENT"}}}});
        // The note changes the content digest but not the semantic one, so the conflict comes from
        // the shared id alone. Both records are quarantined, the earlier one too.
        twin.original_record = original(R"({"source_class":"OWNED_RAW_LOG","note":"b"})");
        cases.push_back({"one id, two contents", {good_source}, {good, twin},
                         {{"QUARANTINED", {"CONFLICTING_RECORDS"}}, {"QUARANTINED", {"CONFLICTING_RECORDS"}}}});
    }
    {
        Record missing = good;
        // The artifact is still intact, but without a source no test of the report runs, so this
        // is the only reason.
        missing.source_id = "nowhere";
        cases.push_back({"unknown source", {good_source}, {missing}, {{"RESEARCH_ONLY", {"SOURCE_NOT_FOUND"}}}});
        Record synthetic = good;
        // With null instead of an object there is no origin class to find. The level is wrong as
        // well, and both reasons are kept because neither test ends the judging.
        synthetic.original_record = json::Value();
        synthetic.evidence_level = "SOURCE_CLAIM";
        cases.push_back({"synthetic and not raw", {good_source}, {synthetic},
                         {{"RESEARCH_ONLY", {"RAW_FACT_REQUIRED", "SYNTHETIC_OR_UNVERIFIED_ORIGIN"}}}});
        Record string_class = good;
        // The listed value is acceptable, but it is inside an array, and only a plain string is
        // taken as a class.
        string_class.original_record = original(R"({"source_class":["PUBLIC_LOG"]})");
        cases.push_back({"class not a string", {good_source}, {string_class},
                         {{"RESEARCH_ONLY", {"SYNTHETIC_OR_UNVERIFIED_ORIGIN"}}}});
    }
    {
        Source metadata = good_source;
        // The path, digest and file still agree, so only the availability is reported.
        metadata.availability = "METADATA_ONLY";
        cases.push_back({"source not preserved", {metadata}, {good}, {{"RESEARCH_ONLY", {"SOURCE_UNAVAILABLE"}}}});
        Record upper = good;
        // The cast to unsigned char keeps the argument within the range std::toupper accepts.
        for (char& c : *upper.artifact_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        Source upper_source = good_source;
        // Both sides carry the same capitals, so the refusal comes from the form of the digest,
        // not from a difference.
        upper_source.sha256 = upper.artifact_sha256;
        cases.push_back({"digest in capitals", {upper_source}, {upper},
                         {{"RESEARCH_ONLY", {"PROVENANCE_ARTIFACT_MISMATCH"}}}});
        Record no_digest = good;
        no_digest.artifact_sha256.reset();
        cases.push_back({"no digest", {good_source}, {no_digest}, {{"RESEARCH_ONLY", {"PROVENANCE_ARTIFACT_MISMATCH"}}}});
        Source elsewhere = good_source;
        // That file exists in the folder, but the record names another one, and the two names must
        // be equal.
        elsewhere.snapshot_path = "reports/caps.ips";
        cases.push_back({"snapshot names another file", {elsewhere}, {good},
                         {{"RESEARCH_ONLY", {"PROVENANCE_ARTIFACT_MISMATCH"}}}});
        Source wrong_hash = good_source;
        Record wrong_hash_record = good;
        // Both sides agree on a well-formed digest, so provenance holds and the comparison with
        // the file's bytes is what fails.
        wrong_hash.sha256 = wrong_hash_record.artifact_sha256 = std::string(64, '0');
        cases.push_back({"bytes differ from the digest", {wrong_hash}, {wrong_hash_record},
                         {{"RESEARCH_ONLY", {"ARTIFACT_HASH_MISMATCH"}}}});
        // Starts from the source that is not preserved, so the same code comes once from the
        // availability and once from the missing file.
        Source gone = metadata;
        Record gone_record = good;
        gone.snapshot_path = gone_record.artifact_path = "reports/gone.ips";
        cases.push_back({"unavailable twice", {gone}, {gone_record},
                         {{"RESEARCH_ONLY", {"SOURCE_UNAVAILABLE", "SOURCE_UNAVAILABLE"}}}});
    }
    // Codes of the file reader must arrive unchanged as the record's only reason: five names or
    // links it refuses, then a folder.
    for (auto [name, code] : std::vector<std::pair<std::string, std::string>>{
             {"../outside.ips", "UNSAFE_ARTIFACT_PATH"},
             {"/etc/hostname", "UNSAFE_ARTIFACT_PATH"},
             {"C:reports/good.ips", "UNSAFE_ARTIFACT_PATH"},
             {"reports\\good.ips", "UNSAFE_ARTIFACT_PATH"},
             {"reports/link.ips", "UNSAFE_ARTIFACT_PATH"},
             {"reports/folder.ips", "ARTIFACT_LIMIT"}}) {
        auto [source, record] = with_artifact(good_source, good, name, outside_digest);
        cases.push_back({"artifact " + name, {source}, {record}, {{"RESEARCH_ONLY", {code}}}});
    }
    {
        // The raw report passes its own tests, yet it is quarantined because its source is one end
        // of the relation. The claim at the other end also keeps the reasons of its own tests,
        // after the two about the conflict.
        const Relation conflict{.id = "r", .left_id = good_source.id, .right_id = "forum",
                                .kind = "POTENTIAL_CONFLICT", .evidence_ref = "two readings"};
        cases.push_back({"source in a conflict",
                         {good_source, claim_source("forum")},
                         {good, claim("c", "forum", "{}")},
                         {{"QUARANTINED", {"CONFLICTING_RECORDS", "SOURCE_CONFLICT_MANUAL_REVIEW"}},
                          {"QUARANTINED",
                           {"CONFLICTING_RECORDS", "SOURCE_CONFLICT_MANUAL_REVIEW",
                            "RESEARCH_ONLY_NO_RAW_REPAIR_GROUND_TRUTH",
                            "ORIGINAL_SOURCE_NOT_PRESERVED_URL_NOT_RECHECKED"}}},
                         {conflict}});
        // The same pair of sources joined by another kind of relation, which leaves the report a
        // raw fact.
        const Relation support{.id = "r", .left_id = good_source.id, .right_id = "forum", .kind = "SUPPORTS_CLAIM",
                               .evidence_ref = "same thread"};
        cases.push_back({"other relations change nothing", {good_source, claim_source("forum")}, {good},
                         {{"LOADED_RAW_FACT", {}}}, {support}});
    }
    {
        const Source forum = claim_source("forum");
        const Source kept = claim_source("kept", "LOCAL_SNAPSHOT");
        // The source is marked as preserved and the model is valid, so only the reason given to
        // all claims remains.
        Record hypothesis = claim("h", "kept", "{}", ResearchRecordKind::ResearchHypothesis);
        cases.push_back({"hypothesis from a preserved source", {kept}, {hypothesis},
                         {{"RESEARCH_ONLY", {"RESEARCH_ONLY_NO_RAW_REPAIR_GROUND_TRUTH"}}}});
        Record loose = claim("c", "forum", "{}");
        // The lower-case "i" makes this no model identifier. With the raw-fact level and a source
        // not preserved, each test of a claim adds its reason, in the order they run.
        loose.model = "iphone14,2";
        loose.evidence_level = "RAW_FACT";
        cases.push_back({"claim with every reason", {forum}, {loose},
                         {{"RESEARCH_ONLY",
                           {"RESEARCH_ONLY_NO_RAW_REPAIR_GROUND_TRUTH", "MODEL_UNKNOWN",
                            "ORIGINAL_SOURCE_NOT_PRESERVED_URL_NOT_RECHECKED", "CLAIM_CANNOT_BE_RAW_FACT"}}}});
        Record no_source = claim("c", "nowhere", "{}");
        cases.push_back({"claim without a source", {forum}, {no_source}, {{"RESEARCH_ONLY", {"SOURCE_NOT_FOUND"}}}});
        // This kind gets one fixed reason, whatever its level or source, and none of the claim
        // tests run on it.
        Record outcome = claim("v", "kept", "{}", ResearchRecordKind::VerifiedRepairOutcome);
        outcome.evidence_level = "RAW_FACT";
        cases.push_back({"verified outcome", {kept}, {outcome},
                         {{"RESEARCH_ONLY", {"INDEPENDENT_REPAIR_VERIFICATION_NOT_AVAILABLE_PHASE1"}}}});
        const std::vector<std::string> claim_reasons = {"RESEARCH_ONLY_NO_RAW_REPAIR_GROUND_TRUTH",
                                                        "ORIGINAL_SOURCE_NOT_PRESERVED_URL_NOT_RECHECKED"};
        std::vector<std::string> duplicate_reasons = claim_reasons;
        // Last in the list, because a duplicate is recognised only after the record's own tests
        // have run.
        duplicate_reasons.push_back("DUPLICATE_CONTENT");
        // "c1" and "c2" share the key "research:forum:k" and differ only in their ids, which the
        // semantic digest leaves out, so the second is a duplicate. "c3" has the key
        // "research:forum:k2" and stands alone.
        cases.push_back({"one claim captured twice", {forum},
                         {claim("c1", "forum", R"({"identity_key":"k","text":"x"})"),
                          claim("c2", "forum", R"({"identity_key":"k","text":"x"})"),
                          claim("c3", "forum", R"({"identity_key":"k2","text":"x"})")},
                         {{"RESEARCH_ONLY", claim_reasons}, {"DUPLICATE", duplicate_reasons},
                          {"RESEARCH_ONLY", claim_reasons}}});
        std::vector<std::string> conflict_reasons = {"CONFLICTING_RECORDS"};
        // The reason for the conflict is added before the tests run, so it goes in front of the
        // claim's own reasons.
        conflict_reasons.insert(conflict_reasons.end(), claim_reasons.begin(), claim_reasons.end());
        Record other_model_claim = claim("c2", "forum", R"({"identity_key":"k","text":"x"})");
        // The model is part of the semantic digest, so the key "research:forum:k" now holds two
        // digests and both claims are quarantined, although their ids differ.
        other_model_claim.model = "iPhone15,3";
        cases.push_back({"one claim, two substances", {forum},
                         {claim("c1", "forum", R"({"identity_key":"k","text":"x"})"), other_model_claim},
                         {{"QUARANTINED", conflict_reasons}, {"QUARANTINED", conflict_reasons}}});
    }

    for (const Case& c : cases) {
        auto loaded = load_knowledge_pack(fixture.root(), pack_of(c.sources, c.records, c.relations), "d");
        // The cases here have valid packs: bad records must not refuse the pack, and the verdicts
        // could not be read from a failed load.
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().code;
        EXPECT_EQ(verdicts(*loaded), c.expected) << c.name;
        std::size_t facts = 0;
        // Each comparison adds 0 or 1, giving the number of raw facts the case expects.
        for (const Verdict& v : c.expected) facts += v.status == "LOADED_RAW_FACT";
        // Shows that quarantined, duplicate and failed reports leave no extraction behind, even if
        // one was built while they were tested.
        EXPECT_EQ(loaded->raw_fact_extractions.size(), facts) << c.name;
    }
}

// Empty lists break no rule. The manifest digest is passed through without a check of its form, so
// "d" is enough here.
TEST(LoadKnowledgePack, AnEmptyPackLoadsEmpty) {
    auto loaded = load_knowledge_pack("/nonexistent-pack", pack_of({}, {}), "d");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->record_outcomes.empty());
    EXPECT_TRUE(loaded->raw_fact_extractions.empty());
    EXPECT_EQ(loaded->manifest_sha256, "d");
}

// Follows one report from its bytes to the extraction, with a first line longer than the preamble
// may be.
TEST(LoadKnowledgePack, ExtractionHoldsTheReportsOwnFactsAndDigests) {
    PackFixture fixture;
    const std::string first_line(1000, 'x');
    // The doubled backslashes put JSON escapes into the report; the parser turns them into a real
    // carriage return and line feed.
    const std::string report = ips_report("iPhone14,2", "panic(cpu 0 caller 0x1): é" + first_line + "\\r\\nsecond line");
    auto [source, record] = fixture.raw_report("long", report);
    record.model.reset();  // no model on the record: nothing to conflict with
    auto loaded = load_knowledge_pack(fixture.root(), pack_of({source}, {record}), "d");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->raw_fact_extractions.size(), 1u);
    const RawFactExtraction& fact = loaded->raw_fact_extractions[0];
    EXPECT_EQ(fact.model, "iPhone14,2");
    // Taken over the bytes of the file, escapes included, unlike the digest of the panic text
    // below.
    EXPECT_EQ(fact.artifact_sha256, text::sha256_hex(report));
    // The panic text as it is after parsing, with real line-break characters; its digest covers
    // both lines, not just the preamble.
    const std::string panic_text = "panic(cpu 0 caller 0x1): é" + first_line + "\r\nsecond line";
    EXPECT_EQ(fact.dorer_string_sha256, text::sha256_hex(panic_text));
    // 300 characters, the "é" counting as one
    EXPECT_EQ(fact.dorer_preamble, "panic(cpu 0 caller 0x1): é" + first_line.substr(0, 300 - 26));

    // Its JSON form: every member a string, keys in byte order, the family null when none.
    RawFactExtraction bare{.record_id = "r", .source_id = "s", .artifact_sha256 = "a", .model = "iPhone14,2",
                           .dorer_string_sha256 = "h", .dorer_preamble = "p"};
    // `evidence_level` and `verification_scope` were not set above, so their values come with the
    // type itself.
    EXPECT_EQ(json::compact_json_text(json::to_json_value(bare)),
              R"({"artifact_sha256":"a","dorer_preamble":"p","dorer_string_sha256":"h","evidence_level":"RAW_FACT",)"
              R"("family":null,"model":"iPhone14,2","record_id":"r","source_id":"s",)"
              R"("verification_scope":"BYTE_HASH_AND_PARSER_EXTRACTION_ONLY_NOT_REPAIR_OUTCOME"})");

    // A line ending in a carriage return and line feed gives a preamble without either.
    auto [crlf_source, crlf] = fixture.raw_report("crlf", ips_report("iPhone14,2", "panic: short\\r\\nnext"));
    // This replaces the earlier result, so `fact`, which refers into it, must not be used from
    // here on.
    loaded = load_knowledge_pack(fixture.root(), pack_of({crlf_source}, {crlf}), "d");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->raw_fact_extractions.size(), 1u);
    EXPECT_EQ(loaded->raw_fact_extractions[0].dorer_preamble, "panic: short");
}

TEST(LoadKnowledgePack, ContentDigestIsOfTheRecordInDeclaredOrder) {
    // The members are given as "z" then "a" on purpose, to show the order in which they are
    // written out.
    Record record = claim("c", "s", R"({"z":1,"a":[true,null]})", ResearchRecordKind::ResearchHypothesis);
    record.model.reset();
    auto loaded = load_knowledge_pack("/nonexistent-pack", pack_of({claim_source("s")}, {record}), "d");
    ASSERT_TRUE(loaded);
    // The record's own members keep their declared order and absent ones are written as null,
    // while inside the original record "a" comes before "z". A change to either order would change
    // the content digests.
    EXPECT_EQ(loaded->record_outcomes[0].content_sha256,
              text::sha256_hex(R"({"id":"c","kind":"RESEARCH_HYPOTHESIS","source_id":"s","evidence_level":"SOURCE_CLAIM",)"
                               R"("model":null,"artifact_path":null,"artifact_sha256":null,)"
                               R"("original_record":{"a":[true,null],"z":1}})"));
    EXPECT_EQ(loaded->record_outcomes[0].kind, ResearchRecordKind::ResearchHypothesis);
}

TEST(ModelIdentifier, WholeTextWithCaseAndNoLeadingZeros) {
    for (std::string_view yes : {"iPhone14,2", "iPhone1,1", "iPhone10,10"}) EXPECT_TRUE(is_model_identifier(yes)) << yes;
    // Covers a leading zero on either side, wrong case, blanks or a line feed around the text,
    // missing parts, another product, and digits outside ASCII, which the pattern's [0-9] does not
    // accept.
    for (std::string_view no : {"iPhone0,1", "iPhone14,02", "iphone14,2", "iPhone14,2 ", "iPhone14,2\n", " iPhone14,2",
                                "iPhone14", "iPhone14,", "iPad13,1", "iPhone١٤,2", ""}) {
        EXPECT_FALSE(is_model_identifier(no)) << no;
    }
}

// Checks each way a key is formed and each fall back to the id.
TEST(ResearchIdentityKey, RawByDigestClaimsBySourceAndKey) {
    Record raw{.id = "r1", .kind = ResearchRecordKind::DorerSignatureExtraction, .source_id = "s",
               .artifact_sha256 = "abc"};
    EXPECT_EQ(research_identity_key(raw), "raw:abc");
    raw.artifact_sha256.reset();
    EXPECT_EQ(research_identity_key(raw), "raw:r1");
    EXPECT_EQ(research_identity_key(claim("c1", "s", R"({"identity_key":"same claim"})")), "research:s:same claim");
    // A number is not converted to text; a key that is not a string counts as absent, so the id is
    // used.
    EXPECT_EQ(research_identity_key(claim("c1", "s", R"({"identity_key":7})")), "research:s:c1");
    // The original record is an array here, so it has no members to look up, even though it
    // contains the word.
    EXPECT_EQ(research_identity_key(claim("c1", "s", R"(["identity_key"])")), "research:s:c1");
}

}  // namespace
}  // namespace vkr::knowledge
