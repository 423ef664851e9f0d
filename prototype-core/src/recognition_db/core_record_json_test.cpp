/*
 * Tests the JSON forms of source and artifact records and the lookups that pick one record out of
 * a list of JSON values. Records are filled in by hand and written out, and the text is compared
 * literally, so member order, nulls and escapes are all part of what is pinned. The lookups run
 * over small lists whose entries carry a number "n", which tells entries with otherwise equal
 * fields apart and shows which one was returned.
 */
#include "recognition_db/core_record_json.h"

#include <gtest/gtest.h>

#include <cctype>

#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::recognition_db {
namespace {

TEST(SourceJson, AbsentTextsAreNullAndKeysComeInByteOrder) {
    // The empty scope must come out as "" while the texts left unset come out as null, so the
    // writer has to tell an empty text from an absent one.
    const Source source{.id = "SRC-01", .access_status = "BODY_READ", .accessed_on = "2026-10-24",
                        .evidence_level = "SOURCE_CLAIM", .scope = "", .rights = "REFERENCE_ONLY"};
    EXPECT_EQ(json::compact_json_text(source_to_json_value(source)),
              R"({"access_status":"BODY_READ","accessed_on":"2026-10-24","artifact_filename":null,)"
              R"("artifact_sha256":null,"evidence_level":"SOURCE_CLAIM","id":"SRC-01","rights":"REFERENCE_ONLY",)"
              R"("scope":"","url":null})");
}

TEST(ArtifactJson, TextFormKeepsDeclaredOrderWithNullsAndEmptyLists) {
    ArtifactRecord record;
    record.device_info = json::Object{{"model_identifier", "iPhone12,1"}};
    record.sha256 = "ab";
    record.filename = "panic.ips";
    record.kind = "IPS";
    record.diagnosis_status = "LITERAL_ONLY";
    record.verification = "UNVERIFIED";
    // The buffer starts non-empty to show that the text form appends to what the caller already
    // holds instead of replacing it.
    std::string buffer = "prefix:";
    artifact_record_to_json_text(record, buffer);
    EXPECT_EQ(buffer,
              R"(prefix:{"device_info":{"model_identifier":"iPhone12,1"},"sha256":"ab","filename":"panic.ips",)"
              R"("kind":"IPS","incident_id":null,"timestamp":null,"timestamp_epoch":null,"device_identifier":null,)"
              R"("device_group_key":null,"os_version":null,"family":null,"dorer_string":null,"reset":null,)"
              R"("clues":[],"warnings":[],"diagnosis_status":"LITERAL_ONLY","recommended_parts":[],)"
              R"("verification":"UNVERIFIED","search_terms":[]})");
    // The value form lists the same members in byte order.
    const json::Value value = artifact_record_to_json_value(record);
    // The count matches the 19 members spelled out in the text above, so a member added to only
    // one of the two forms fails here.
    EXPECT_EQ(value.as_object().size(), 19u);
    EXPECT_EQ(value.as_object().member_at(0).key, "clues");
}

TEST(ArtifactJson, TextsAreEscapedOnlyWhereJsonRequires) {
    ArtifactRecord record;
    record.dorer_string = std::string("a\tb\x01 Lỗi \"q\" \\");
    record.timestamp_epoch = -1'700'000'000;
    record.reset = json::Object{{"n", 1}};
    // A clue may be any JSON value: a nested array and a null both have to survive as list items.
    record.clues = {json::Array{1, "x"}, nullptr};
    record.warnings = {"w"};
    std::string text;
    artifact_record_to_json_text(record, text);
    EXPECT_NE(text.find(R"("dorer_string":"a\tb\u0001 Lỗi \"q\" \\")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("timestamp_epoch":-1700000000)"), std::string::npos);
    EXPECT_NE(text.find(R"("reset":{"n":1},"clues":[[1,"x"],null],"warnings":["w"])"), std::string::npos);
}

TEST(JsonSearches, FindTheFirstExactMatchOnly) {
    const std::string lower = text::sha256_hex("a");
    std::string upper = lower;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Entry 1 differs in letter case only and entry 2 holds a number instead of text, so both are
    // passed over. Entries 3 and 4 match equally and the earlier one wins, giving n = 3.
    const std::vector<json::Value> artifacts{json::Object{{"sha256", upper}, {"n", 1}},
                                             json::Object{{"sha256", 5}, {"n", 2}},
                                             json::Object{{"sha256", lower}, {"n", 3}},
                                             json::Object{{"sha256", lower}, {"n", 4}}};
    const std::optional<json::Value> found = find_json_by_sha256(artifacts, lower);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->get("n"), json::Value(3));
    EXPECT_FALSE(find_json_by_sha256({json::Object{{"sha256", upper}}}, lower));
    EXPECT_FALSE(find_json_by_sha256({}, lower));

    const std::vector<json::Value> boards{
        json::Object{{"model", "iPhone12,1"}, {"revision", "A"}, {"board_code", "820-01"}, {"n", 1}},
        json::Object{{"model", "iPhone12,1"}, {"revision", "A"}, {"board_code", "UNKNOWN"}, {"n", 2}},
        json::Object{{"model", "iPhone12,1"}, {"revision", "a"}, {"board_code", "UNKNOWN"}, {"n", 3}}};
    struct Case {
        json::Value request;
        std::string_view revision;
        std::optional<int> n;
    };
    // Without a usable variant the board coded "UNKNOWN" is chosen: revision "A" gives n = 2
    // although n = 1 comes first. A variant that is not text, or a request that is not an object,
    // counts as no variant. A variant that names no listed board, such as "820-02", finds nothing
    // and does not fall back to "UNKNOWN". Revisions are compared with letter case, so "a" gives n
    // = 3.
    const Case cases[] = {
        {json::Object{}, "A", 2},
        {json::Object{{"variant", 7}}, "A", 2},
        {json::Object{{"variant", "820-01"}}, "A", 1},
        {json::Object{{"variant", "820-02"}}, "A", std::nullopt},
        {json::Object{}, "a", 3},
        {json::Value("820-01"), "A", 2},
    };
    for (const Case& c : cases) {
        const std::optional<json::Value> board = find_board_json(boards, "iPhone12,1", c.revision, c.request);
        // A fatal check, because the comparison below reads c.n, which holds a value only when
        // both sides agree that a board exists.
        ASSERT_EQ(board.has_value(), c.n.has_value()) << json::compact_json_text(c.request);
        if (board) {
            EXPECT_EQ(*board->get("n"), json::Value(*c.n));
        }
    }
    EXPECT_EQ(sha256_hex_of_owned_text("a"), lower);
}

}  // namespace
}  // namespace vkr::recognition_db
