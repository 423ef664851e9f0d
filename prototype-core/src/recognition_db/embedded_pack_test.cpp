/*
 * Pins the content of the recognition pack built into the program. The pack is loaded once through
 * the normal loader and shared by the tests, which compare its sizes, identifiers, distributions
 * and citations with fixed numbers. Any change to the pack data therefore has to be matched by a
 * change here. The last test works on the signatures text itself: it rewrites each signature as an
 * array of values and expects the parser to give equal records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/stop_test_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "recognition_db/pack_in_force.h"
#include "recognition_db/pack_records.h"
#include "recognition_db/recognition_pack.h"

namespace vkr::recognition_db {
namespace {

// The static result is loaded on first use and lives until the process ends, so the returned
// reference stays valid across tests. A failed load stops the test with the loader's code and
// detail, because there is no pack to return.
const RecognitionPack& compiled_in() {
    static const Result<RecognitionPack> pack = load_recognition_pack(compiled_in_pack_texts());
    if (!pack) ::vkr::test_support::stop_test("the compiled-in pack: " + pack.error().code + " " + pack.error().detail);
    return *pack;
}

// Counts signatures by whatever the key function returns. Callers name Key explicitly, as in
// tally<std::string>, since a lambda converts to the function pointer only when Key need not be
// deduced from it.
template <class Key>
std::map<Key, int> tally(const RecognitionPack& pack, Key (*key)(const Signature&)) {
    std::map<Key, int> counts;
    for (const CompiledSignature& entry : pack.signatures) ++counts[key(entry.signature)];
    return counts;
}

TEST(CompiledInPack, LoadsThroughEveryCheckWithItsStatedShape) {
    const RecognitionPack& pack = compiled_in();
    // The two size checks are fatal because front(), back() and the dereferenced iterators below
    // need non-empty containers.
    ASSERT_EQ(pack.signatures.size(), 59u);
    ASSERT_EQ(pack.sources.size(), 43u);
    EXPECT_EQ(pack.manifest.pack_version,
              "0.4.2-reader-accuracy-hardening+ownerlocal-r01+r09-delimiter+md31-ocr-family");
    EXPECT_EQ(pack.signatures.front().signature.id, "SIG-SMC-ASSERT");
    EXPECT_EQ(pack.signatures.back().signature.id, "SIG-DART-EXCEPTION");
    EXPECT_EQ(pack.sources.begin()->first, "SRC-01");
    EXPECT_EQ(pack.sources.rbegin()->first, "SRC-43");

    // Compact text, non-ASCII characters as themselves.
    const PackTexts texts = compiled_in_pack_texts();
    for (std::string_view text : {texts.manifest, texts.sources, texts.signatures}) {
        // Searches for a backslash followed by the letter u, that is, an escape left in the text,
        // not for a character.
        EXPECT_EQ(text.find("\\u"), std::string_view::npos);
        EXPECT_EQ(text.find_first_of("\n\r\t"), std::string_view::npos);
    }
    // These are byte counts, so a non-ASCII character counts once for each of its UTF-8 bytes.
    EXPECT_EQ(texts.manifest.size(), 383u);
    EXPECT_EQ(texts.sources.size(), 10'532u);
}

TEST(CompiledInPack, ContentFollowsTheAgreedDistributions) {
    const RecognitionPack& pack = compiled_in();
    using Counts = std::map<std::string, int>;
    // Each table in this test has to add up to the 59 signatures, here 33 + 16 + 4 + 2 + 2 + 1 +
    // 1. Moving one signature to another version therefore changes two entries.
    EXPECT_EQ(tally<std::string>(pack, [](const Signature& s) { return s.version; }),
              (Counts{{"1", 33}, {"1.0.0", 16}, {"1-vkr18", 4}, {"2.0.0", 2}, {"1-vkr17", 2}, {"2-vkr17", 1},
                      {"1-vkr18-stabilization", 1}}));
    EXPECT_EQ(tally<std::string>(pack, [](const Signature& s) { return s.evidence_level; }),
              (Counts{{"RAW_FACT_LITERAL_ONLY", 22}, {"SOURCE_CLAIM", 15}, {"SOURCE_CLAIM_LITERAL_SYNTAX_ONLY", 11},
                      {"RAW_FACT_LITERAL_EXCERPT_NOT_ORIGINAL_IPS", 6}, {"RAW_FACT", 3}, {"PUBLIC_USER_LOG", 2}}));
    EXPECT_EQ(tally<std::string>(pack, [](const Signature& s) { return std::string(*s.change_history.at(0).get("at")->get_string()); }),
              (Counts{{"2026-10-24", 17}, {"2026-10-27", 2}, {"2026-10-29", 5}, {"2026-11-07", 2}, {"2026-11-28", 16},
                      {"2026-12-01", 17}}));
    // The keys are numbers of cited sources: 45 signatures cite one, 9 cite two and 5 cite three,
    // which makes 45 + 18 + 15 = 78 citations in all.
    EXPECT_EQ(tally<std::size_t>(pack, [](const Signature& s) { return s.source_ids.size(); }),
              (std::map<std::size_t, int>{{1, 45}, {2, 9}, {3, 5}}));
    EXPECT_EQ(tally<std::string>(pack, [](const Signature& s) { return s.context; }),
              (Counts{{"DORER_PREAMBLE", 58}, {"RESET_RECORD", 1}}));

    std::map<std::string, int> citations;
    std::vector<std::string> families;
    for (const CompiledSignature& entry : pack.signatures) {
        const Signature& s = entry.signature;
        for (const std::string& id : s.source_ids) ++citations[id];
        // A vector with a linear search keeps the families in order of first appearance, which the
        // front and back checks below rely on; a set would sort them.
        if (std::find(families.begin(), families.end(), s.family) == families.end()) families.push_back(s.family);
        // No signature is limited to a model, iOS version, build, hardware variant or board
        // revision.
        EXPECT_TRUE(s.model_identifiers.empty() && s.commercial_models.empty() && s.ios_versions.empty() &&
                    s.builds.empty() && !s.hardware_variant && !s.board_revision)
            << s.id;
        EXPECT_EQ(s.technical_meaning.size(), 2u) << s.id;
        EXPECT_EQ(s.change_history.size(), 1u) << s.id;
        EXPECT_EQ(*s.change_history[0].get("action"), json::Value("RECOGNITION_ONLY")) << s.id;
    }
    EXPECT_EQ(citations["SRC-01"], 14);
    EXPECT_EQ(citations["SRC-43"], 10);
    // Looked up with contains, because operator[] would insert a zero entry and spoil the size
    // check below. With 43 sources and these four uncited, 39 remain.
    for (std::string_view uncited : {"SRC-07", "SRC-08", "SRC-09", "SRC-10"}) {
        EXPECT_FALSE(citations.contains(std::string(uncited)));
    }
    EXPECT_EQ(citations.size(), 39u);
    ASSERT_EQ(families.size(), 30u);
    EXPECT_EQ(families.front(), "SMC");
    EXPECT_EQ(families.back(), "MTP");
}

TEST(CompiledInPack, EverySignatureReadsTheSameInTheArrayForm) {
    const Result<json::Value> file = json::json_value_from_str(compiled_in_pack_texts().signatures);
    ASSERT_TRUE(file);
    const Result<Signatures> as_objects = signatures_from_text(compiled_in_pack_texts().signatures);
    ASSERT_TRUE(as_objects);
    // Holds the signatures as plain arrays without member names, so a value's position alone says
    // which field it belongs to.
    json::Array positional;
    for (const json::Value& object : file->get("signatures")->as_array()) {
        json::Array values;
        // Values are taken in the order of the record table, not in the order the object lists
        // them, since the array form is read by position. The dereference requires each object to
        // carry every name in the table, nulls included.
        for (std::string_view name : json::record_table<Signature>.names) values.push_back(*object.get(name));
        positional.emplace_back(std::move(values));
    }
    // The rewritten text goes straight to the signatures parser, not through the pack loader,
    // whose manifest pins the hash of the original text.
    const Result<Signatures> as_arrays = signatures_from_text(
        json::compact_json_text(json::Object{{"schema_version", 1}, {"signatures", std::move(positional)}}));
    ASSERT_TRUE(as_arrays) << as_arrays.error().code;
    EXPECT_EQ(as_arrays->signatures, as_objects->signatures);
}

}  // namespace
}  // namespace vkr::recognition_db
