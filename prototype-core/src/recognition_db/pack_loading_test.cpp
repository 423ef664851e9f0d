/*
 * Checks the pack loader by taking a pack that loads, breaking one thing in it and comparing the
 * code that comes back with the expected one. Some tests write the pack to a scratch folder and
 * read it from disk; the others hand the texts to the loader in memory. A success shows up as the
 * text "LOADED", so good and bad cases share one comparison. Several cases break two rules at
 * once, which fixes the order of the checks as well as their codes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "recognition_db/pack_fixture_for_tests.h"
#include "recognition_db/pack_in_force.h"
#include "recognition_db/recognition_pack.h"
#include "text/sha256.h"

namespace vkr::recognition_db {
namespace {

using test_support::code_of;
using test_support::load_signatures;
using test_support::PackFiles;
using test_support::signature_value;
using test_support::source_value;

// Changes only the first match. ASSERT_NE needs a void function and leaves just this helper, so
// after a miss the calling test is marked failed but still runs on with the unedited text.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "fixture lacks " << from;
    text.replace(at, from.size(), to);
}

// Returns a new pack by value on each call, so a test can edit its copy without touching the next
// one.
PackFiles small_pack() {
    return PackFiles::sealed(test_support::testdata("small_pack/sources.json"), test_support::testdata("small_pack/signatures.json"));
}

TEST(PackLoading, SmallFolderPackLoadsWithEverythingInPlace) {
    test_support::ScratchFolder scratch;
    const PackFiles files = small_pack();
    test_support::write_pack_folder(scratch.path(), files);
    const Result<RecognitionPack> pack = read_recognition_pack_dir(scratch.path());
    ASSERT_TRUE(pack) << pack.error().code << " " << pack.error().detail;
    EXPECT_EQ(pack->manifest.pack_version, "test-pack");
    // The recorded digest is taken over the manifest text exactly as it was written to the folder.
    EXPECT_EQ(pack->manifest_sha256, text::sha256_hex(files.manifest));
    // Stops the test here on a wrong count, because the lines below index up to 2. Those lines
    // also show that signatures keep the order of their file.
    ASSERT_EQ(pack->signatures.size(), 3u);
    EXPECT_EQ(pack->signatures[0].signature.id, "SIG-SMC");
    EXPECT_EQ(pack->signatures[2].signature.id, "RESEARCH-X");
    EXPECT_EQ(pack->sources.size(), 3u);
    EXPECT_EQ(pack->sources.at("SRC-A").url, "https://source-unavailable.invalid/");
}

// One change per row to the small folder pack; the rows follow the order of the checks,
// and each change trips exactly one of them, or, where a row breaks two rules at once,
// the earlier check decides. A row that trips none loads.
TEST(PackLoading, EachCheckRefusesWithItsOwnCode) {
    // The edit works on the texts in memory, before anything is written to disk.
    struct Mutation {
        std::string_view change;
        std::function<void(PackFiles&)> edit;
        std::string_view code;
        bool reseal = true;         // keep the manifest's digests right after the edit
        bool drop_manifest = false;  // leave manifest.json out of the folder
    };
    // Rows that edit the manifest itself turn the reseal off, so the loader sees exactly the
    // edited text; the row that changes the sources after sealing turns it off so that the old
    // digest stays. The size rows pad with blanks, which are legal after a record: 262,144 bytes
    // still load and 262,145 do not. The padding is an unsigned subtraction, so the fixture text
    // must be shorter than the limit.
    const Mutation mutations[] = {
        {"manifest.json missing", [](PackFiles&) {}, kPackUnavailable, true, true},
        {"sources file not UTF-8", [](PackFiles& f) { replace_once(f.sources, "INTERNAL_TEST_ONLY", "INTERNAL\xFF"); },
         kPackUnavailable},
        {"sources file of exactly the file limit",
         [](PackFiles& f) { f.sources.append(262'144 - f.sources.size(), ' '); }, "LOADED"},
        {"sources file over the file limit", [](PackFiles& f) { f.sources.append(262'145 - f.sources.size(), ' '); },
         kPackLimit},
        {"manifest over its own limit", [](PackFiles& f) { f.manifest.append(16'385 - f.manifest.size(), ' '); },
         kPackLimit, false},
        {"manifest with an unknown member", [](PackFiles& f) { replace_once(f.manifest, "{", R"({"notes":"x",)"); },
         kSchema, false},
        {"manifest pins a third file",
         [](PackFiles& f) { replace_once(f.manifest, R"("files":{)", R"("files":{"readme.txt":"00",)"); }, kPolicy,
         false},
        {"sources changed after sealing", [](PackFiles& f) { replace_once(f.sources, "2026-10-24", "2026-10-25"); },
         kHashMismatch, false},
        {"sources file of schema 2", [](PackFiles& f) { replace_once(f.sources, R"("schema_version": 1)", R"("schema_version": 2)"); },
         kSchema},
        {"source address without TLS",
         [](PackFiles& f) { replace_once(f.sources, "https://source-unavailable", "http://source-unavailable"); },
         kSourceUrl},
        {"two sources with one id", [](PackFiles& f) { replace_once(f.sources, R"("id": "SRC-B")", R"("id": "SRC-A")"); },
         kDuplicateSource},
        {"two signatures with one id",
         [](PackFiles& f) { replace_once(f.signatures, R"("id": "SIG-RESET")", R"("id": "SIG-SMC")"); },
         kDuplicateSignature},
        {"priority above 1000", [](PackFiles& f) { replace_once(f.signatures, R"("priority": 90)", R"("priority": 1001)"); },
         kPolicy},
        {"priority above 1000 on a signature that cites an unknown source",
         [](PackFiles& f) {
             // Two rules are broken together here. Alone, priority 1001 gives kPolicy and SRC-Z
             // gives kSourceMissing, so kPolicy as the answer shows that the policy check runs
             // before the sources are looked up.
             replace_once(f.signatures, R"("priority": 90)", R"("priority": 1001)");
             replace_once(f.signatures, R"("source_ids": ["SRC-A"])", R"("source_ids": ["SRC-Z"])");
         },
         kPolicy},
        {"cites an unknown source",
         [](PackFiles& f) { replace_once(f.signatures, R"("source_ids": ["SRC-A"])", R"("source_ids": ["SRC-Z"])"); },
         kSourceMissing},
        {"reviewed signature cites an unavailable source",
         [](PackFiles& f) { replace_once(f.signatures, R"("source_ids": ["SRC-A"])", R"("source_ids": ["SRC-U"])"); },
         kSourceUnavailableOrConflict},
        {"pattern with an unbalanced parenthesis",
         [](PackFiles& f) { replace_once(f.signatures, R"("pattern": "ResearchLabel")", R"("pattern": "(ResearchLabel")"); },
         kPattern},
    };
    for (const Mutation& mutation : mutations) {
        SCOPED_TRACE(mutation.change);
        PackFiles files = small_pack();
        // The edit has to come before the reseal. With a stale digest the row would end in
        // kHashMismatch and never reach the check it is meant for.
        mutation.edit(files);
        if (mutation.reseal) files.reseal();
        // A new folder for each row keeps files of an earlier row out of this one.
        test_support::ScratchFolder scratch;
        test_support::write_pack_folder(scratch.path(), files);
        // The file is removed after the whole pack was written, so a missing manifest is the only
        // difference from a complete folder.
        if (mutation.drop_manifest) std::filesystem::remove(scratch.path() / "manifest.json");
        EXPECT_EQ(code_of(read_recognition_pack_dir(scratch.path())), mutation.code);
    }
}

TEST(PackLoading, SizeAndCountLimitsHoldAtTheirBoundaries) {
    // Gives count + 1 sources, since SRC-A follows the numbered ones. So 255 makes 256 sources,
    // which load, and 256 makes 257, which are refused.
    const auto many_sources = [](std::size_t count) {
        json::Array sources;
        for (std::size_t i = 0; i < count; ++i) sources.push_back(source_value("SRC-" + std::to_string(i)));
        sources.push_back(source_value("SRC-A"));
        return sources;
    };
    const auto many_signatures = [](std::size_t count) {
        json::Array signatures;
        // Lean records, so that 513 of them still fit the 256 KiB text limit.
        for (std::size_t i = 0; i < count; ++i) {
            // Both the id and the pattern are built from i, so no two records clash and the
            // duplicate check stays out of the way.
            json::Value signature = signature_value(std::to_string(i), "s" + std::to_string(i), 1, "F");
            signature.as_object().insert("technical_meaning", json::Object{{"en", ""}, {"vi", ""}});
            signature.as_object().insert("evidence_level", "E");
            // One element is the least that passes, as an empty history is refused by policy.
            signature.as_object().insert("change_history", json::Array{1});
            signatures.push_back(std::move(signature));
        }
        return signatures;
    };
    // Pads the manifest to the given total size with newlines, which may follow the record, so
    // only the size changes. The manifest holds digests of the other two files and none of itself,
    // so it needs no new seal.
    const auto padded_manifest = [](std::size_t bytes) {
        PackFiles files = PackFiles::sealed(test_support::default_sources_text(), test_support::signatures_text({}));
        files.manifest.append(bytes - files.manifest.size(), '\n');
        return code_of(load_recognition_pack(files.texts()));
    };
    EXPECT_EQ(padded_manifest(16'384), "LOADED");
    EXPECT_EQ(padded_manifest(16'385), kPackLimit);
    EXPECT_EQ(code_of(load_signatures({}, many_sources(255))), "LOADED");
    EXPECT_EQ(code_of(load_signatures({}, many_sources(256))), kSchema);
    // Proves that 513 records stay within the byte limit. Otherwise the refusal below could come
    // from the size of the text and not from the count.
    ASSERT_LE(test_support::signatures_text(many_signatures(513)).size(), kMaxSignaturesBytes);
    EXPECT_EQ(code_of(load_signatures(many_signatures(512))), "LOADED");
    EXPECT_EQ(code_of(load_signatures(many_signatures(513))), kSchema);
    // Empty lists are within the limits: a pack without signatures and sources loads.
    EXPECT_EQ(code_of(load_signatures({}, {})), "LOADED");

    // A run of plain letters is a valid pattern at each length, so only the length can decide.
    const auto with_pattern_bytes = [](std::size_t bytes) {
        return code_of(load_signatures({signature_value("SIG-P", std::string(bytes, 'p'))}));
    };
    EXPECT_EQ(with_pattern_bytes(1'024), "LOADED");
    EXPECT_EQ(with_pattern_bytes(1'025), kPolicy);
    // The upper bound is inclusive: 1,000 loads and 1,001 is refused.
    const auto with_priority = [](std::uint32_t priority) {
        return code_of(load_signatures({signature_value("SIG-P", "p", priority)}));
    };
    EXPECT_EQ(with_priority(1'000), "LOADED");
    EXPECT_EQ(with_priority(1'001), kPolicy);
}

// The digest comparison works on exact text and exact bytes. A different letter case, line ending
// or file name counts as a mismatch, while a wrong number of pinned files is a policy failure.
TEST(PackLoading, ManifestMustPinBothTextsInLowerCase) {
    PackFiles upper = small_pack();
    const std::string digest = text::sha256_hex(upper.sources);
    std::string upper_digest = digest;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    replace_once(upper.manifest, digest, upper_digest);
    EXPECT_EQ(code_of(load_recognition_pack(upper.texts())), kHashMismatch);

    PackFiles line_endings = small_pack();
    std::string crlf;
    // Puts a carriage return before each newline. The JSON still means the same, but its bytes no
    // longer match the pinned digest.
    for (char c : line_endings.sources) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    line_endings.sources = crlf;
    EXPECT_EQ(code_of(load_recognition_pack(line_endings.texts())), kHashMismatch);

    // The manifest still pins two names, so the count is right and the failure comes from the
    // missing match for signatures.json.
    PackFiles renamed = small_pack();
    replace_once(renamed.manifest, R"("signatures.json")", R"("Signatures.json")");
    EXPECT_EQ(code_of(load_recognition_pack(renamed.texts())), kHashMismatch);

    PackFiles one_file = small_pack();
    // The leading comma is removed with the entry to keep the manifest valid JSON. The search text
    // relies on the manifest being written without blanks and with signatures.json after another
    // entry.
    replace_once(one_file.manifest, R"(,"signatures.json":")" + text::sha256_hex(one_file.signatures) + "\"", "");
    EXPECT_EQ(code_of(load_recognition_pack(one_file.texts())), kPolicy);
}

TEST(PackLoading, ManifestPolicyAndFormFailures) {
    struct Case {
        std::string_view from;
        std::string_view to;
        std::string_view code;
    };
    // Wrong values in a well-formed manifest give kPolicy, while text that can't be read as a
    // manifest, through a byte order mark or a misspelt key, gives kSchema. Schema version 2 is a
    // policy failure here, although the same change in the sources file gives kSchema.
    const Case cases[] = {
        {R"("schema_version":1)", R"("schema_version":2)", kPolicy},
        {"RECOGNITION_ONLY_NO_HARDWARE", "RECOGNITION_ONLY", kPolicy},
        {R"("hardware_mappings":0)", R"("hardware_mappings":1)", kPolicy},
        {R"("verified_repair_outcomes":0)", R"("verified_repair_outcomes":3)", kPolicy},
        {"{", "\xEF\xBB\xBF{", kSchema},
        {R"("pack_version")", R"("Pack_version")", kSchema},
    };
    for (const Case& c : cases) {
        PackFiles files = small_pack();
        // No reseal is needed, because the pinned digests cover the other two files and those stay
        // as they were.
        replace_once(files.manifest, c.from, c.to);
        EXPECT_EQ(code_of(load_recognition_pack(files.texts())), c.code) << c.to;
    }
}

TEST(PackLoading, SourceAddressesMustUseTlsAndIdsMustBeUniqueAndPresent) {
    // Takes a JSON value and not a string, so that null can be tried too. The one source keeps the
    // id SRC-A, which the fixture's signature cites by default.
    const auto with_url = [](json::Value url) {
        json::Value source = source_value("SRC-A");
        source.as_object().insert("url", std::move(url));
        return code_of(load_signatures({signature_value("SIG-X", "x")}, {source}));
    };
    EXPECT_EQ(with_url("http://source-unavailable.invalid/"), kSourceUrl);
    // The scheme is compared with regard to letter case.
    EXPECT_EQ(with_url("HTTPS://source-unavailable.invalid/"), kSourceUrl);
    EXPECT_EQ(with_url("https:/"), kSourceUrl);
    EXPECT_EQ(with_url("https://"), "LOADED");
    // Null reads as no address, and a source without one has nothing to check.
    EXPECT_EQ(with_url(nullptr), "LOADED");
    // An empty id is reported under the same code as a repeated one.
    EXPECT_EQ(code_of(load_signatures({}, {source_value("")})), kDuplicateSource);

    // The first failing check decides: a bad address comes before a repeated signature.
    json::Value bad_url = source_value("SRC-A");
    bad_url.as_object().insert("url", "http://x");
    EXPECT_EQ(code_of(load_signatures({signature_value("SIG-X", "x"), signature_value("SIG-X", "y")}, {bad_url})),
              kSourceUrl);
}

TEST(PackLoading, SignaturesMayShareAPatternOnlyAcrossDeviceScopes) {
    // Builds two signatures with different ids and the same pattern that differ at most in the one
    // given key, so the result tells whether that key separates their scopes.
    const auto pair_with = [](std::string_view key, json::Value a, json::Value b) {
        json::Value first = signature_value("SIG-1", "same");
        json::Value second = signature_value("SIG-2", "same");
        first.as_object().insert(std::string(key), std::move(a));
        second.as_object().insert(std::string(key), std::move(b));
        return code_of(load_signatures({first, second}));
    };
    // These three keys are not part of the scope, so a difference in them does not excuse a shared
    // pattern.
    EXPECT_EQ(pair_with("version", "1", "2"), kDuplicateSignature);
    EXPECT_EQ(pair_with("builds", json::Array{"22A"}, json::Array{"22B"}), kDuplicateSignature);
    EXPECT_EQ(pair_with("commercial_models", json::Array{"A"}, json::Array{"B"}), kDuplicateSignature);
    EXPECT_EQ(pair_with("ios_versions", json::Array{"17.1"}, json::Array{"17.2"}), "LOADED");
    // Scopes are compared for equality, not for overlap. An empty list means every model and so
    // covers iPhone12,1, yet the pair loads because the two lists differ.
    EXPECT_EQ(pair_with("model_identifiers", json::Array{"iPhone12,1"}, json::Array{}), "LOADED");
    EXPECT_EQ(pair_with("board_revision", "A", nullptr), "LOADED");
    EXPECT_EQ(pair_with("board_revision", "A", "A"), kDuplicateSignature);
    // Lists compare element by element in order.
    EXPECT_EQ(pair_with("ios_versions", json::Array{"17.1", "17.2"}, json::Array{"17.2", "17.1"}), "LOADED");
}

TEST(PackLoading, SignaturePolicyRefusesEachBrokenRule) {
    struct Case {
        std::string_view key;
        json::Value value;
    };
    // Each row puts one refused value into a signature that is otherwise good. Names are matched
    // exactly, so "reset_record" is refused although RESET_RECORD is a known context.
    const Case cases[] = {
        {"hardware_variant", "A2403"},
        {"hardware_hypotheses", json::Array{"PMIC"}},
        {"numeric_semantics", "BIT_MAPPING"},
        {"context", "reset_record"},
        {"verification_status", "REVIEWED"},
        {"technical_meaning", json::Object{{"en", "only english"}}},
        {"source_ids", json::Array{}},
        {"change_history", json::Array{}},
    };
    for (const Case& c : cases) {
        json::Value signature = signature_value("SIG-X", "x");
        signature.as_object().insert(std::string(c.key), c.value);
        EXPECT_EQ(code_of(load_signatures({signature})), kPolicy) << c.key;
    }
    // Empty meanings are allowed as long as both languages are there.
    json::Value empty_texts = signature_value("SIG-X", "x");
    empty_texts.as_object().insert("technical_meaning", json::Object{{"en", ""}, {"vi", ""}});
    EXPECT_EQ(code_of(load_signatures({empty_texts})), "LOADED");
    // The pattern is compiled only after every policy rule of its signature passed.
    json::Value broken = signature_value("SIG-X", "(unbalanced", 5000);
    EXPECT_EQ(code_of(load_signatures({broken})), kPolicy);
}

TEST(PackLoading, OnlyReviewedSignaturesAreHeldToAvailableUncontestedSources) {
    // SRC-A is available and SRC-U is not, which lets each case below choose what kind of source
    // it cites.
    const json::Array sources{source_value("SRC-A"), source_value("SRC-U", "SOURCE_UNAVAILABLE")};
    const auto signature_with = [](std::string_view status, json::Array cited, json::Array conflicting) {
        json::Value signature = signature_value("SIG-X", "x");
        signature.as_object().insert("verification_status", std::string(status));
        signature.as_object().insert("source_ids", std::move(cited));
        signature.as_object().insert("conflicting_source_ids", std::move(conflicting));
        return signature;
    };
    // A research-only signature may cite an unavailable source and list a conflicting one at the
    // same time.
    EXPECT_EQ(code_of(load_signatures({signature_with(kResearchOnly, {"SRC-U"}, {"SRC-A"})}, sources)), "LOADED");
    EXPECT_EQ(code_of(load_signatures({signature_with(kReviewed, {"SRC-U"}, {})}, sources)),
              kSourceUnavailableOrConflict);
    // One entry in the conflicting list is enough to refuse a reviewed signature. That id names no
    // known source, yet the answer is the conflict code and not kSourceMissing.
    EXPECT_EQ(code_of(load_signatures({signature_with(kReviewed, {"SRC-A"}, {"SRC-NOWHERE"})}, sources)),
              kSourceUnavailableOrConflict);
    // Here a cited source is missing and a conflict is listed as well; the missing source decides.
    EXPECT_EQ(code_of(load_signatures({signature_with(kReviewed, {"SRC-GONE", "SRC-A"}, {"SRC-A"})}, sources)),
              kSourceMissing);
    // Even a research-only signature must cite sources that exist.
    EXPECT_EQ(code_of(load_signatures({signature_with(kResearchOnly, {"SRC-GONE"}, {})}, sources)), kSourceMissing);
}

}  // namespace
}  // namespace vkr::recognition_db
