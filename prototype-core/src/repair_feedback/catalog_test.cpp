// The compiled-in feedback catalog (the page's community cases) and the check of a
// selected candidate against a catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/reader.h"
#include "repair_feedback/catalog.h"
#include "repair_feedback/catalog_digest.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"

namespace vkr::repair_feedback {
namespace {

// The keys of the top level and of each record, in the order the text writes them (a
// parsed value keeps its keys in byte order, so the order is read from the text).
struct KeyOrder {
    std::vector<std::string> top;
    std::vector<std::string> generation;
    // One key list per element of the `records` array, at the same index as that record has in the
    // parsed catalog, so the two can be compared side by side.
    std::vector<std::vector<std::string>> records;
};

// Walks the text once with a pull reader and notes each key as it is read. Most values are skipped
// whole; `records` and `generation` are opened one level deeper, because their inner key order is
// checked too. The EXPECT calls mark the test as failed without ending the walk, so the function
// still returns what it has collected.
KeyOrder key_order(std::string_view text) {
    KeyOrder order;
    json::TextReader r(text);
    // Reads one whole object and appends its keys to `keys`. It captures the reader by reference,
    // so the outer walk carries on right after the object.
    auto keys_of_map = [&r](std::vector<std::string>& keys) {
        r.peek();
        EXPECT_TRUE(r.begin_map());
        std::string_view key;
        // `first` is true for the opening entry alone, since the loop step clears it after one
        // pass.
        for (bool first = true; r.next_key(first, key); first = false) {
            // `key` is a view that the next call overwrites, so the list needs its own copy of the
            // characters.
            keys.emplace_back(key);
            // The colon and the value have to be consumed here, or the next `next_key` would not
            // stand at a key. The value is skipped only if the colon was read.
            EXPECT_TRUE(r.read_colon() && r.skip_value());
        }
    };
    r.peek();
    EXPECT_TRUE(r.begin_map());
    std::string_view key;
    for (bool first = true; r.next_key(first, key); first = false) {
        order.top.emplace_back(key);
        EXPECT_TRUE(r.read_colon());
        if (order.top.back() == "records") {
            r.peek();
            EXPECT_TRUE(r.begin_list());
            for (bool first_record = true; r.next_element(first_record); first_record = false) {
                // `emplace_back()` returns a reference to the new empty list, which the lambda
                // then fills. A record without keys would still take its place, so the indexes
                // stay aligned.
                keys_of_map(order.records.emplace_back());
            }
        } else if (order.top.back() == "generation") {
            keys_of_map(order.generation);
        } else {
            // Values under other keys, such as the number under `schema`, are passed over whole;
            // their content is checked through the parsed value instead.
            EXPECT_TRUE(r.skip_value());
        }
    }
    EXPECT_TRUE(r.ok() && r.finish());
    return order;
}

// The texts of a JSON array. An absent member gives an empty list, so a comparison with the
// expected texts fails with a readable difference instead of reading through a null pointer. A
// member that is present is taken to be an array of strings.
std::vector<std::string> strings(const json::Value* list) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (const json::Value& item : list->as_array()) out.push_back(item.as_string());
    return out;
}

// Builds the ids in catalog order from two numbered series with gaps, then the owner ids. The
// first series gives 101 - 17 = 84 ids, the second 27 - 8 = 19, and with the 3 owner ids that
// makes the 106 that the test below expects. A record added to or removed from the catalog needs a
// change here as well as in the counts.
std::vector<std::string> expected_ids() {
    std::vector<std::string> ids;
    const std::set<int> case_gaps = {5, 6, 7, 18, 19, 24, 39, 46, 50, 57, 58, 66, 77, 79, 87, 97, 100};
    const std::set<int> legacy_gaps = {3, 8, 21, 22, 23, 25, 26, 27};
    char id[24];
    for (int n = 1; n <= 101; ++n) {
        if (case_gaps.contains(n)) continue;
        // `%03d` pads to three digits, so 7 would become 007; the longest id is 12 characters and
        // fits the buffer with its terminator.
        std::snprintf(id, sizeof id, "VKR-CASE-%03d", n);
        ids.emplace_back(id);
    }
    for (int n = 2; n <= 28; ++n) {
        if (legacy_gaps.contains(n)) continue;
        std::snprintf(id, sizeof id, "VKR-R09-%03d", n);
        ids.emplace_back(id);
    }
    for (const char* owner : {"OWNER-e90ac46b8d7f6421", "OWNER-165d02e84716e80e", "OWNER-5a50a39b14b9971f"}) {
        ids.emplace_back(owner);
    }
    return ids;
}

// Parses the text a second time, apart from `compiled_in_feedback_catalog()`, whose parsed value
// is private. The static is built on first use and lives to the end of the run, so tests may hold
// references into it.
const json::Value& catalog_value() {
    static const json::Value value = json::json_value_from_str(compiled_in_feedback_catalog_text()).value();
    return value;
}

TEST(CompiledInCatalog, HoldsTheCasesInCatalogOrderWithTheirKeysInOrder) {
    const json::Value& catalog = catalog_value();
    EXPECT_EQ(catalog.get("schema")->get_u64(), 1u);
    const json::Array& records = catalog.get("records")->as_array();
    std::vector<std::string> ids;
    for (const json::Value& record : records) ids.push_back(record.get("id")->as_string());
    EXPECT_EQ(ids, expected_ids());
    // Stops the test on a wrong count, because the loop below uses the record index to read `ids`
    // too.
    ASSERT_EQ(ids.size(), 106u);

    // The parsed value has lost the written order, so the key order has to come from a second walk
    // over the raw text.
    const KeyOrder order = key_order(compiled_in_feedback_catalog_text());
    EXPECT_EQ(order.top, (std::vector<std::string>{"schema", "records", "generation"}));
    EXPECT_EQ(order.generation, (std::vector<std::string>{"generated_at", "record_count", "source_row_count"}));
    const json::Value& generation = *catalog.get("generation");
    EXPECT_EQ(generation.get("generated_at")->as_string(), "2026-12-04T00:44:15.334Z");
    EXPECT_EQ(generation.get("record_count")->get_u64(), 106u);
    EXPECT_EQ(generation.get("source_row_count")->get_u64(), 266u);

    const std::vector<std::string> summary_keys = {
        "id",     "source_kind",     "models",                  "match",       "targets",
        "suggested_checks", "comments", "status", "evidence_status", "partner_group_reference", "source_urls",
        "original_record", "source_sha256"};
    std::vector<std::string> other_keys = summary_keys;
    // The remaining records carry the same keys in the same order, less this one: 12 keys instead
    // of 13.
    std::erase(other_keys, "partner_group_reference");
    // Guards `order.records[i]` below, which is indexed by the position in the parsed array.
    ASSERT_EQ(order.records.size(), 106u);
    std::map<std::string, int> kinds;
    // Maps a number of models to how many records list that many.
    std::map<std::size_t, int> model_counts;
    int resolved = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json::Value& record = records[i];
        const std::string& kind = record.get("source_kind")->as_string();
        ++kinds[kind];
        // The catalog is grouped by kind: indexes 0 to 83 are summaries, 84 to 102 legacy
        // references and 103 to 105 owner reports. The position alone decides what a record must
        // look like, so a record moved across a boundary fails.
        const bool summary = i < 84;
        EXPECT_EQ(kind, summary ? "R09_COMMUNITY_SUMMARY" : i < 103 ? "LEGACY_COMMUNITY_REFERENCE" : "OWNER_REPORTED_OUTCOME")
            << ids[i];
        EXPECT_EQ(order.records[i], summary ? summary_keys : other_keys) << ids[i];
        // The build sealed each record with the digest of its own content.
        ASSERT_NE(record.get("source_sha256"), nullptr) << ids[i];
        // The digest leaves out its own member, so it can be computed again from the sealed
        // record. Editing any other member without sealing the record again breaks this equality.
        EXPECT_EQ(record.get("source_sha256")->as_string(), catalog_record_source_sha256(record)) << ids[i];
        EXPECT_EQ(record.get("status")->as_string(), "PENDING_REVIEW");
        EXPECT_EQ(record.get("evidence_status")->as_string(), "SOURCE_CLAIM_NOT_INDEPENDENTLY_VERIFIED");
        EXPECT_TRUE(record.get("comments")->as_array().empty());
        const std::size_t targets = record.get("targets")->as_array().size();
        EXPECT_TRUE(targets >= 1 && targets <= 3) << ids[i];
        const std::size_t checks = record.get("suggested_checks")->as_array().size();
        const std::size_t models = record.get("models")->as_array().size();
        ++model_counts[models];
        if (summary) {
            EXPECT_EQ(*record.get("partner_group_reference"), json::Value(true));
            // Compares the whole object, so an additional member beside `kind` would fail as well.
            EXPECT_EQ(*record.get("match"), json::Value(json::Object{{"kind", "R09_EXISTING_MATCHER"}}));
            EXPECT_EQ(models, 1u) << ids[i];
            EXPECT_TRUE(checks == 3 || checks == 4) << ids[i];
            EXPECT_TRUE(record.get("source_urls")->as_array().empty());
            const json::Value* claim = record.get("original_record")->get("repair");
            ASSERT_NE(claim, nullptr) << ids[i];
            // Counted here and checked after the loop; the test below names the ids that make up
            // the total.
            if (claim->get("outcome_claim")->as_string() == "REPORTED_RESOLVED") ++resolved;
        } else {
            // Outside the summaries the member is present but empty, so there is no `repair` claim
            // to read.
            EXPECT_TRUE(record.get("original_record")->as_object().empty());
            EXPECT_EQ(checks, kind == "OWNER_REPORTED_OUTCOME" ? 0u : 2u) << ids[i];
        }
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{
                         {"R09_COMMUNITY_SUMMARY", 84}, {"LEGACY_COMMUNITY_REFERENCE", 19}, {"OWNER_REPORTED_OUTCOME", 3}}));
    // The 84 summaries, 2 legacy references and 3 owner reports with a single model make 89.
    // Another 16 legacy references list two models and one lists four, which adds up to 106.
    EXPECT_EQ(model_counts, (std::map<std::size_t, int>{{1, 89}, {2, 16}, {4, 1}}));
    EXPECT_EQ(resolved, 8);
}

TEST(CompiledInCatalog, TheGivenRowsAreAsGiven) {
    // The value behind this reference is static, so the records looked up below stay valid
    // throughout the test.
    const json::Array& records = catalog_value().get("records")->as_array();
    auto find = [&](std::string_view id) -> const json::Value& {
        auto it = std::find_if(records.begin(), records.end(),
                               [&](const json::Value& r) { return r.get("id")->as_string() == id; });
        EXPECT_NE(it, records.end()) << id;
        return *it;
    };
    const json::Value& first = find("VKR-CASE-001");
    EXPECT_EQ(strings(first.get("models")), (std::vector<std::string>{"iPhone18,4"}));
    EXPECT_EQ(strings(first.get("targets")), (std::vector<std::string>{"Cảm biến/cáp liên quan", "cụm cáp sạc"}));
    EXPECT_EQ(first.get("suggested_checks")->as_array().size(), 3u);
    EXPECT_EQ(first.get("original_record")->get("repair")->get("outcome_claim")->as_string(), "UNKNOWN");
    // These are eight ids, and the test above counts exactly eight resolved claims among the
    // summaries, so together the two tests show that no other summary claims it.
    for (const char* id : {"VKR-CASE-011", "VKR-CASE-020", "VKR-CASE-023", "VKR-CASE-026", "VKR-CASE-036",
                           "VKR-CASE-059", "VKR-CASE-064", "VKR-CASE-086"}) {
        EXPECT_EQ(find(id).get("original_record")->get("repair")->get("outcome_claim")->as_string(), "REPORTED_RESOLVED");
    }
    for (const char* id : {"VKR-CASE-032", "VKR-CASE-062"}) EXPECT_EQ(strings(find(id).get("models"))[0], "iPhone11,6");

    const struct {
        const char* id;
        std::vector<std::string> models;
        const char* code;
        const char* family;
        const char* target;
    } legacy[] = {
        {"VKR-R09-002", {"iPhone14,4", "iPhone14,5", "iPhone14,2", "iPhone14,3"}, "0x800", "SMC", "Cụm cáp chân sạc"},
        {"VKR-R09-004", {"iPhone14,4"}, "0x400", "SMC", "Cảm biến con quay / khu vực bo dưới"},
        {"VKR-R09-005", {"iPhone14,7", "iPhone14,8"}, "0x100000", "SMC", "Cáp chân sạc / cụm cổng Lightning"},
        {"VKR-R09-006", {"iPhone14,7", "iPhone14,8"}, "0x200000", "SMC", "Cáp cảm biến trước / proximity"},
        {"VKR-R09-007", {"iPhone14,7", "iPhone14,8"}, "0x400000", "SMC", "Cụm cuộn sạc không dây / cáp sạc lưng"},
        {"VKR-R09-009", {"iPhone15,2", "iPhone15,3"}, "0x41", "SMC", "Pin và giao tiếp dữ liệu pin"},
        {"VKR-R09-010", {"iPhone15,2", "iPhone15,3"}, "0x20000", "SMC", "Cảm biến con quay / khu vực bo dưới"},
        {"VKR-R09-011", {"iPhone15,2", "iPhone15,3"}, "0x40000", "SMC", "Cáp chân sạc / đầu nối"},
        {"VKR-R09-012", {"iPhone15,2", "iPhone15,3"}, "0x80000", "SMC", "Cụm cảm biến trước / đầu nối"},
        {"VKR-R09-013", {"iPhone15,2", "iPhone15,3"}, "0x100000", "SMC", "Cáp nút nguồn / đầu nối"},
        {"VKR-R09-014", {"iPhone15,4", "iPhone15,5"}, "0xa1", "SMC", "Pin và đường dữ liệu pin"},
        {"VKR-R09-015", {"iPhone15,4", "iPhone15,5"}, "0x80000", "SMC", "Cáp cổng sạc USB-C"},
        {"VKR-R09-016", {"iPhone15,4", "iPhone15,5"}, "0x100000", "SMC", "Cáp cảm biến phía trước"},
        {"VKR-R09-017", {"iPhone15,4", "iPhone15,5"}, "0x200000", "SMC", "Cụm sạc không dây / cuộn sạc lưng"},
        {"VKR-R09-018", {"iPhone16,1", "iPhone16,2"}, "0xa1", "SMC", "Pin / đường dữ liệu pin"},
        {"VKR-R09-019", {"iPhone16,1", "iPhone16,2"}, "0x300000", "SMC", "Cụm cáp cổng USB-C"},
        {"VKR-R09-020", {"iPhone16,1", "iPhone16,2"}, "0x400000", "SMC", "Cụm sạc không dây / cáp sạc lưng"},
        {"VKR-R09-024", {"iPhone17,1", "iPhone17,2"}, "0x300000", "SMC", "Cáp cổng sạc USB-C / cụm sạc"},
        {"VKR-R09-028", {"iPhone14,5"}, "i2cscm0", "AOP",
         "Cáp loa trong / cụm cảm biến phía trước — từ một báo cáo sửa thành công"},
    };
    for (const auto& row : legacy) {
        const json::Value& record = find(row.id);
        EXPECT_EQ(strings(record.get("models")), row.models) << row.id;
        // The comparison takes in the whole `match` object: a wrong kind, a changed code or an
        // extra member all fail. The code is held as text, so "0x800" and "0x0800" would differ.
        EXPECT_EQ(*record.get("match"), json::Value(json::Object{{"kind", "LEGACY_CODE"}, {"code", row.code},
                                                                 {"family", row.family}}))
            << row.id;
        EXPECT_EQ(strings(record.get("targets")), std::vector<std::string>{row.target}) << row.id;
        const std::vector<std::string> urls = strings(record.get("source_urls"));
        // Has to hold before the first element is read. The rows may list more sources than the
        // one compared here; three that list a second are checked in full after the loop.
        ASSERT_FALSE(urls.empty()) << row.id;
        EXPECT_EQ(urls[0], "Hd70207734f60") << row.id;
    }
    for (const char* id : {"VKR-R09-019", "VKR-R09-020", "VKR-R09-024"}) {
        EXPECT_EQ(strings(find(id).get("source_urls")), (std::vector<std::string>{"Hd70207734f60", "H0e3940619dfe"}));
    }

    const struct {
        const char* id;
        const char* model;
        std::vector<std::string> tokens;
        // `target` and `mask` are JSON values rather than C++ texts and numbers, because the first
        // row leaves both default-constructed while the others hold a string and an integer. JSON
        // has no hexadecimal notation, so the masks stand in decimal: 1310720 is 0x140000 and
        // 4194304 is 0x400000.
        json::Value target;
        json::Value mask;
        const char* family;
        const char* part;
    } owners[] = {
        {"OWNER-e90ac46b8d7f6421", "iPhone14,5", {"AOP DORER", "i2cscm0"}, json::Value(), json::Value(), "AOP",
         "Cáp loa trong / cụm tai nghe"},
        {"OWNER-165d02e84716e80e", "iPhone15,2", {"SMC DORER", "SMC BSC failure", "d73V"}, json::Value("d73V"),
         json::Value(1310720), "SMC", "Cáp sạc không dây"},
        {"OWNER-5a50a39b14b9971f", "iPhone14,8", {"SMC DORER", "SMC BSC failure", "d28V"}, json::Value("d28V"),
         json::Value(4194304), "SMC", "Cáp flash"},
    };
    for (const auto& row : owners) {
        const json::Value& record = find(row.id);
        EXPECT_EQ(strings(record.get("models")), std::vector<std::string>{row.model});
        const json::Value& match = *record.get("match");
        EXPECT_EQ(match.get("kind")->as_string(), "OWNER_TOKENS");
        // Order counts here, since the lists are compared element by element.
        EXPECT_EQ(strings(match.get("tokens")), row.tokens);
        EXPECT_EQ(*match.get("target"), row.target);
        EXPECT_EQ(*match.get("mask"), row.mask);
        EXPECT_EQ(match.get("family")->as_string(), row.family);
        EXPECT_EQ(strings(record.get("targets")), std::vector<std::string>{row.part});
    }
    // Every model lies between iPhone9,2 and iPhone18,4, both ends in use.
    std::set<std::pair<int, int>> models;
    for (const json::Value& record : records) {
        for (const std::string& model : strings(record.get("models"))) {
            int major = 0, minor = 0;
            // `sscanf` returns the number of fields it converted, so 2 means that both numbers
            // were found after the prefix.
            ASSERT_EQ(std::sscanf(model.c_str(), "iPhone%d,%d", &major, &minor), 2) << model;
            models.insert({major, minor});
        }
    }
    EXPECT_EQ(*models.begin(), std::make_pair(9, 2));
    EXPECT_EQ(*models.rbegin(), std::make_pair(18, 4));
}

// It need not be the real digest of the records below: the check compares the stored text with the
// selected one and computes no hash.
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A catalog of four records. The first has three targets and the second two, so an index can be
// valid for one and too high for the other. The third stores its digest as a number and the fourth
// its targets as a plain string, to reach the type checks in `record_matches`.
std::string catalog_with_digest(std::string_view digest) {
    return std::string(R"({"schema":1,"records":[)"
                       R"({"id":"VKR-CASE-000","source_sha256":")") +
           std::string(digest) + R"(","targets":["x","y","z"]},)" +
           R"({"id":"VKR-CASE-001","targets":["Cảm biến/cáp liên quan","cụm cáp sạc"],"source_sha256":")" +
           std::string(digest) + R"("},)" +
           R"({"id":"VKR-CASE-002","source_sha256":5,"targets":["t"]},)" +
           R"({"id":"VKR-CASE-003","source_sha256":")" + std::string(digest) + R"(","targets":"t"}]})";
}

TEST(CatalogCheck, MatchesIdDigestAndTargetByteForByte) {
    const FeedbackCatalog catalog = FeedbackCatalog::parse(catalog_with_digest(kDigest));
    std::string upper(kDigest);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const struct {
        const char* label;
        CandidateSelection selection;
        std::string_view code;  // empty: a record matches
    } cases[] = {
        {"id, digest, index 1 and its text", {"VKR-CASE-001", 1, "cụm cáp sạc", std::string(kDigest)}, ""},
        {"index 0 and its text", {"VKR-CASE-001", 0, "Cảm biến/cáp liên quan", std::string(kDigest)}, ""},
        {"index 2 of a record with two targets", {"VKR-CASE-001", 2, "cụm cáp sạc", std::string(kDigest)}, kFeedbackCandidateSource},
        {"the text of another index", {"VKR-CASE-001", 0, "cụm cáp sạc", std::string(kDigest)}, kFeedbackCandidateSource},
        {"the digest in the other case", {"VKR-CASE-001", 1, "cụm cáp sạc", upper}, kFeedbackCandidateSource},
        {"a digest that is no string", {"VKR-CASE-002", 0, "t", "5"}, kFeedbackCandidateSource},
        {"targets that are no array", {"VKR-CASE-003", 0, "t", std::string(kDigest)}, kFeedbackCandidateSource},
        {"an id the catalog lacks", {"VKR-CASE-404", 0, "x", std::string(kDigest)}, kFeedbackCandidateSource},
    };
    for (const auto& c : cases) {
        const Status status = catalog.check_candidate(c.selection);
        if (c.code.empty()) {
            EXPECT_TRUE(status) << c.label;
        } else {
            // The error may be read only from a failed status, so a wrongly accepted selection
            // ends the test here.
            ASSERT_FALSE(status) << c.label;
            EXPECT_EQ(status.error().code, c.code) << c.label;
        }
    }
}

TEST(CatalogCheck, TheCompiledInCatalogMatchesItsOwnDigestsOnlyAndABrokenOneAnswersItsCode) {
    const json::Value& record = *catalog_value().get("records")->get(0);
    const std::string digest = record.get("source_sha256")->as_string();
    ASSERT_EQ(record.get("id")->as_string(), "VKR-CASE-001");
    // Goes through the shared catalog with the digest read from the record itself, so this keeps
    // working when the catalog is sealed again with new content.
    EXPECT_TRUE(compiled_in_feedback_catalog().check_candidate({"VKR-CASE-001", 1, "cụm cáp sạc", digest}));
    std::string upper = digest;
    // `toupper` is defined for values of unsigned char and EOF, hence the cast before the call.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Beside the fixture's candidate, these selections spoil one part of the accepted one at a
    // time: an empty digest, the digest in upper case, the text at the wrong index, and the id of
    // another record. The type is spelled out because a loop over a braced list needs elements of
    // one type.
    for (const auto& selection : {test_fixtures::candidate(), CandidateSelection{"VKR-CASE-001", 1, "cụm cáp sạc", ""},
                                  CandidateSelection{"VKR-CASE-001", 1, "cụm cáp sạc", upper},
                                  CandidateSelection{"VKR-CASE-001", 0, "cụm cáp sạc", digest},
                                  CandidateSelection{"VKR-CASE-002", 1, "cụm cáp sạc", digest}}) {
        const Status status = compiled_in_feedback_catalog().check_candidate(selection);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, kFeedbackCandidateSource);
    }
    // The text ends inside the `records` array, so it does not parse. The catalog can still be
    // built, and the check answers with the parse failure's code rather than the one for an
    // unmatched candidate.
    const Status broken = FeedbackCatalog::parse(R"({"schema":1,"records":[)").check_candidate(test_fixtures::candidate());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code, kFeedbackCatalog);
}

}  // namespace
}  // namespace vkr::repair_feedback
