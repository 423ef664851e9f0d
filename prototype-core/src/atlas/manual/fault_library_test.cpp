// Fault entries, their panic-signature links and image links, with their fixed flags.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"

namespace vkr::atlas {
namespace {

using test_support::ManualTest;
using test_support::parse;
using test_support::with;
using test_support::without;

// Sends fault entries, panic links and image links to their actions and checks the error code or
// the stored row. The fixture prepares photos on three boards, and its two builders return
// requests that are valid as they stand, so each failing case changes just what it is about. The
// requests also carry flags that claim approval, which the tests expect to find overwritten. The
// panic link test first saves the entries and the marker it refers to, because a link needs an
// event that exists.
json::Value texts(std::size_t count, std::string_view text) {
    return json::Value(json::Array(count, json::Value(text)));
}

class ManualFaultTest : public ManualTest {
protected:
    // Two photos share the main board, one lies on a board that differs in its code (820-01522
    // against X820-01521), and two share a board whose code is "UNKNOWN". Every photo gets a
    // different number from 1 to 5.
    void SetUp() override {
        ManualTest::SetUp();
        const std::string main_board = make_board(make_source(), "iPhone12,1", "X820-01521");
        photo_ = photo_on(main_board, 1);
        close_up_ = photo_on(main_board, 2);
        other_revision_ = photo_on(make_board(make_source(), "iPhone12,1", "820-01522"), 3);
        const std::string unknown_board = make_board(make_source(), "iPhone12,1", "UNKNOWN");
        unknown_a_ = photo_on(unknown_board, 4);
        unknown_b_ = photo_on(unknown_board, 5);
    }
    // The status, guided_authorized and schema_version sent here are all values that the action
    // must replace. The photo is listed twice on purpose, which shows that a repeated id is
    // accepted.
    json::Value entry() {
        json::Value data = technician(R"({"model":"iPhone12,1","variant":"X820-01521","revision":"A","entry_key":"no-boot",
            "category":"power","title":"No boot after drop","provenance":"repair forum thread","symptom":"reboots",
            "nets":["PP_VDD_MAIN"],"usage_scope":"PERSONAL_USE","status":"APPROVED","guided_authorized":true,
            "schema_version":"9"})");
        return with(std::move(data), "asset_ids", json::Value(json::Array{json::Value(photo_), json::Value(photo_)}));
    }
    // The first corner is the larger one on both axes, so every successful link made from this
    // request also proves that the order of the corners is free.
    json::Value image_link(const std::string& from, const std::string& to) {
        json::Value data = technician(R"({"region":[{"x":0.6,"y":0.7},{"x":0.1,"y":0.2}],"title":"PMIC close-up",
            "guided_authorized":true,"status":"OK"})");
        return with(with(std::move(data), "asset_id", json::Value(from)), "target_asset_id", json::Value(to));
    }
    std::string photo_, close_up_, other_revision_, unknown_a_, unknown_b_;
};

TEST_F(ManualFaultTest, EntryChecksInOrder) {
    const json::Value good = entry();
    using Case = test_support::CodeCase;
    // The cases follow the order of the checks. The one bound to another model also lacks its
    // entry_key, so its code proves which check runs first. A provenance of 4,001 bytes gives
    // REQUIRED_FIELD, while other texts that are too long give INPUT_LIMIT.
    const Case cases[] = {
        {"no model", without(good, "model"), "REQUIRED_FIELD"},
        {"lower-case model", with(good, "model", "iphone12,1"), "EXACT_IPHONE_MODEL_REQUIRED"},
        {"model without its second number", with(good, "model", "iPhone12"), "EXACT_IPHONE_MODEL_REQUIRED"},
        {"another family", with(good, "model", "iPad8,1"), "EXACT_IPHONE_MODEL_REQUIRED"},
        {"no variant", without(good, "variant"), "REQUIRED_FIELD"},
        {"revision of 257 bytes", with(good, "revision", json::Value(std::string(257, 'r'))), "INPUT_LIMIT"},
        {"bound to another model, before the entry key", without(with(good, "bound_model", "iPhone13,2"), "entry_key"), "DORER_MODEL_MISMATCH"},
        {"no entry key", without(good, "entry_key"), "REQUIRED_FIELD"},
        {"no category", with(good, "category", ""), "REQUIRED_FIELD"},
        {"title of 257 bytes", with(good, "title", json::Value(std::string(257, 't'))), "INPUT_LIMIT"},
        {"no provenance", without(good, "provenance"), "REQUIRED_FIELD"},
        {"provenance of 4001 bytes", with(good, "provenance", json::Value(std::string(4001, 'p'))), "REQUIRED_FIELD"},
        {"symptom of 8001 bytes", with(good, "symptom", json::Value(std::string(8001, 's'))), "INPUT_LIMIT"},
        {"repair claim of 8001 bytes", with(good, "claimed_repair_solution", json::Value(std::string(8001, 's'))), "INPUT_LIMIT"},
        {"no nets", without(good, "nets"), "INVALID_NET_LABELS"},
        {"129 nets", with(good, "nets", texts(129, "N")), "INVALID_NET_LABELS"},
        {"empty net", with(good, "nets", texts(1, "")), "INVALID_NET_LABELS"},
        {"net of 257 bytes", with(good, "nets", texts(1, std::string(257, 'n'))), "INVALID_NET_LABELS"},
        {"net as number", with(good, "nets", parse("[5]")), "INVALID_NET_LABELS"},
        {"no photo list", without(good, "asset_ids"), "INVALID_ASSET_LIST"},
        {"65 photos", with(good, "asset_ids", texts(65, photo_)), "INPUT_LIMIT"},
        {"photo id as number", with(good, "asset_ids", parse("[5]")), "INVALID_ASSET_LIST"},
        {"unknown photo", with(good, "asset_ids", texts(1, "nowhere")), "NOT_FOUND"},
        {"photo of another board code", with(good, "asset_ids", texts(1, other_revision_)), "BOARD_SCOPE_MISMATCH"},
        {"board code differing in case", with(good, "variant", "x820-01521"), "BOARD_SCOPE_MISMATCH"},
        {"no usage scope", without(good, "usage_scope"), "REQUIRED_FIELD"},
        {"usage scope in lower case", with(good, "usage_scope", "personal_use"), "INVALID_RIGHTS_SCOPE"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_fault_save", c.data), c.expected) << c.name;
    // None of the rejected entries may have been written as an event.
    EXPECT_EQ(event_count(), 0);
}

TEST_F(ManualFaultTest, EntryIsResearchOnlyWhateverItDeclares) {
    // This request stretches what is accepted: blanks around the model and the scope, a symptom of
    // exactly 8,000 bytes, and a bound_model of null, which counts as no binding.
    const json::Value row = must("manual_fault_save",
        with(with(with(with(entry(), "model", " iPhone12,1 "), "usage_scope", " COMMERCIAL_DISTRIBUTION "),
                  "symptom", json::Value(std::string(8000, 's'))), "bound_model", nullptr));
    expect_stored(row);
    // The blanks are ignored by the checks but kept in the stored row.
    EXPECT_EQ(row.get("model")->as_string(), " iPhone12,1 ");
    EXPECT_EQ(row.get("usage_scope")->as_string(), " COMMERCIAL_DISTRIBUTION ");
    EXPECT_EQ(row.get("status")->as_string(), "RESEARCH_ONLY");
    EXPECT_TRUE(row.get("approval")->is_null());
    EXPECT_EQ(row.get("guided_authorized")->get_bool(), false);
    EXPECT_EQ(row.get("distribution_authorized")->get_bool(), false);
    EXPECT_EQ(row.get("automatic_diagnosis")->get_bool(), false);
    // The request sent the text "9"; the row must hold the number 1.
    EXPECT_EQ(*row.get("schema_version"), json::Value(1));
    // Empty lists and a number where a long text goes are accepted.
    must("manual_fault_save", with(with(with(entry(), "nets", parse("[]")), "asset_ids", parse("[]")), "symptom", 5));
}

TEST_F(ManualFaultTest, PanicLinkNamesASavedRevision) {
    // The entry is saved twice, and the link below names the first one. It must still be accepted
    // although an entry with the same content was saved later.
    const std::string first = entity_of(must("manual_fault_save", entry()));
    must("manual_fault_save", entry());
    // A marker is a stored event too, so its entity passes the look-up and fails on the action
    // that made it.
    const std::string marker = entity_of(must("manual_marker_create",
        with(technician(R"({"label":"TP","x":0.5,"y":0.5})"), "asset_id", json::Value(photo_))));
    // The relation "CONFIRMED" and the true official_rule are claims that the stored link must not
    // keep.
    const json::Value good = with(technician(R"({"dorer_signature":"SMC PANIC - ASSERTION","provenance":"forum",
        "official_rule":true,"relation":"CONFIRMED"})"), "fault_entity", json::Value(first));
    using Case = test_support::CodeCase;
    // The marker case has no signature either, so INVALID_FAULT_ENTRY shows that the entry is
    // checked before the signature is read. A provenance of one blank counts as missing.
    const Case cases[] = {
        {"no entry", without(good, "fault_entity"), "REQUIRED_FIELD"},
        {"unknown entry", with(good, "fault_entity", "none"), "NOT_FOUND"},
        {"a marker, before the signature", without(with(good, "fault_entity", json::Value(marker)), "dorer_signature"), "INVALID_FAULT_ENTRY"},
        {"no signature", without(good, "dorer_signature"), "REQUIRED_FIELD"},
        {"signature of 257 bytes", with(good, "dorer_signature", json::Value(std::string(257, 's'))), "INPUT_LIMIT"},
        {"no provenance", with(good, "provenance", " "), "REQUIRED_FIELD"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_fault_dorer_link", c.data), c.expected) << c.name;
    const json::Value link = must("manual_fault_dorer_link", good);
    expect_stored(link);
    EXPECT_EQ(link.get("relation")->as_string(), "SOURCE_CLAIM_ASSOCIATION");
    EXPECT_EQ(link.get("status")->as_string(), "DRAFT_UNVERIFIED");
    EXPECT_EQ(link.get("official_rule")->get_bool(), false);
    EXPECT_EQ(link.get("guided_authorized")->get_bool(), false);
    // A link cannot stand on another link: the entity exists, but it was not made by
    // manual_fault_save.
    EXPECT_EQ(code_of("manual_fault_dorer_link", with(good, "fault_entity", json::Value(entity_of(link)))), "INVALID_FAULT_ENTRY");
}

TEST_F(ManualFaultTest, ImageLinkChecksInOrder) {
    const json::Value good = image_link(photo_, close_up_);
    using Case = test_support::CodeCase;
    // " nowhere" and "nowhere " are equal once their blanks are removed. A look-up would give
    // NOT_FOUND, so INVALID_LINK proves that the ids are compared first. The cases after the
    // look-ups go through the region, its size, its numbers and its equal sides, and end with the
    // title.
    const Case cases[] = {
        {"no photo", without(good, "asset_id"), "REQUIRED_FIELD"},
        {"no target", without(good, "target_asset_id"), "REQUIRED_FIELD"},
        {"to itself, before any look-up", image_link(" nowhere", "nowhere "), "INVALID_LINK"},
        {"unknown photo", image_link("nowhere", close_up_), "NOT_FOUND"},
        {"unknown target", image_link(photo_, "nowhere"), "NOT_FOUND"},
        {"another revision", image_link(photo_, other_revision_), "BOARD_SCOPE_MISMATCH"},
        {"one corner", with(good, "region", parse(R"([{"x":0,"y":0}])")), "INVALID_REGION"},
        {"three corners", with(good, "region", parse(R"([{"x":0,"y":0},{"x":1,"y":1},{"x":1,"y":1}])")), "INVALID_REGION"},
        {"region as object", with(good, "region", parse(R"({"x":0,"y":0})")), "INVALID_REGION"},
        {"corner not an object", with(good, "region", parse(R"([5,{"x":1,"y":1}])")), "INVALID_NUMBER"},
        {"x as text", with(good, "region", parse(R"([{"x":"0","y":0},{"x":1,"y":1}])")), "INVALID_NUMBER"},
        {"x past 1", with(good, "region", parse(R"([{"x":0,"y":0},{"x":1.5,"y":1}])")), "INVALID_COORDINATE"},
        {"same x", with(good, "region", parse(R"([{"x":0.5,"y":0},{"x":0.5,"y":1}])")), "INVALID_REGION"},
        {"same y", with(good, "region", parse(R"([{"x":0,"y":1},{"x":0.5,"y":1}])")), "INVALID_REGION"},
        {"no title", without(good, "title"), "REQUIRED_FIELD"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_image_link", c.data), c.expected) << c.name;
    // Checked before the first valid link below, while the count must still be zero.
    EXPECT_EQ(event_count(), 0);

    const json::Value row = must("manual_image_link", good);
    expect_stored(row);
    EXPECT_EQ(row.get("status")->as_string(), "MANUAL_UNVERIFIED");
    EXPECT_EQ(row.get("guided_authorized")->get_bool(), false);
    // Each hash is compared with the row of its own photo, so swapping source and target would be
    // noticed if the two hashes differ.
    EXPECT_EQ(*row.get("source_sha256"), *select_row_where(db(), "assets", photo_).value().get("sha256"));
    EXPECT_EQ(*row.get("target_sha256"), *select_row_where(db(), "assets", close_up_).value().get("sha256"));
    // The main board has a known code and revision, so the row carries the ordinary warning.
    EXPECT_EQ(row.get("scope_warning")->as_string(), "USER_DECLARED_NOT_VERIFIED");
    // Corners 0 and 0.0 are numbers of two kinds, so they differ.
    must("manual_image_link", with(good, "region", parse(R"([{"x":0,"y":0},{"x":0.0,"y":0.0}])")));
    // Both photos lie on the board with the code "UNKNOWN". Such a link is still accepted, but
    // with the stronger warning.
    EXPECT_EQ(must("manual_image_link", image_link(unknown_a_, unknown_b_)).get("scope_warning")->as_string(),
              "UNKNOWN_SCOPE_MANUAL_LOOKUP_ONLY");
}

}  // namespace
}  // namespace vkr::atlas
