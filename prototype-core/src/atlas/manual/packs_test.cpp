// Pack versions and their activation.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"

namespace vkr::atlas {
namespace {

using test_support::ManualTest;
using test_support::parse;
using test_support::with;
using test_support::without;

// Keeps the order given and any repeats, because the save action answers checksums in request
// order and refuses a repeated id.
json::Value ids(std::initializer_list<std::string> list) {
    json::Array array;
    for (const std::string& id : list) array.push_back(json::Value(id));
    return json::Value(std::move(array));
}

// Photos on three boards. first_ and second_ share board_, which matches what save() sends, while
// the other two lie on boards with a different board code and so fail the scope test under the
// default variant.
class ManualPackTest : public ManualTest {
protected:
    // The base setup has to come first, since every helper below writes into the database it
    // prepares.
    void SetUp() override {
        ManualTest::SetUp();
        board_ = board();
        first_ = photo_on(board_, 1);
        second_ = photo_on(board_, 2);
        // Despite the member's name, it is the board code 820-00000 that sets this photo apart
        // from the pack's 820-02652.
        other_revision_ = photo_on(make_board(make_source(), "iPhone14,2", "820-00000"), 3);
        // Its board code is the literal text UNKNOWN, which is also what the action falls back to
        // when variant is absent or not a text, so this photo can only join a pack saved that way.
        unknown_code_ = photo_on(make_board(make_source(), "iPhone14,2", "UNKNOWN"), 4);
    }
    // A request that passes every check when given photos of board_. The checksums, status and
    // schema_version in it are deliberately wrong: the action has to replace them with its own
    // values, whereas image_type is passed through.
    json::Value save(json::Value asset_ids, std::string_view version = "v1") {
        json::Value data = technician(R"({"pack_id":"logic board","model":"iPhone14,2","revision":"A",
            "variant":"820-02652","image_type":"PCB","checksums":["x"],"status":"APPROVED","schema_version":7})");
        data = with(std::move(data), "version", json::Value(version));
        return with(std::move(data), "asset_ids", std::move(asset_ids));
    }
    // A stored photo of `bytes` zero bytes on the pack's board, written straight into the table.
    std::string sized_photo(std::string_view id, std::int64_t bytes) {
        // The statement names no columns, so it depends on the column order of the assets table.
        // zeroblob lets SQLite make the bytes itself, which keeps the statement short even for 40
        // MiB. The id doubles as the digest, so a test can predict the checksums without hashing.
        EXPECT_TRUE(db().exec("INSERT INTO assets VALUES('" + std::string(id) + "','" + board_ + "','" + std::string(id) +
                              "','front',zeroblob(" + std::to_string(bytes) + "),'{\"board_id\":\"" + board_ +
                              "\",\"sha256\":\"" + std::string(id) + "\"}')"));
        return std::string(id);
    }
    std::string board_, first_, second_, other_revision_, unknown_code_;
};

// Some cases break two rules at once, and the expected code then shows which check runs first.
TEST_F(ManualPackTest, SaveChecksInOrder) {
    // One more than the 32 photos allowed. All 33 are the same id, so INVALID_PACK also proves
    // that the count is tested before the loop that would answer DUPLICATE_IMAGE.
    json::Array thirty_three(33, json::Value(first_));
    using Case = test_support::CodeCase;
    // With both the list and the model gone the answer is INVALID_PACK, but with only the model
    // gone it is REQUIRED_FIELD, because the list is read between the version and the model. Photo
    // ids are looked up as sent, so a leading blank gives NOT_FOUND.
    const Case cases[] = {
        {"no pack name", without(save(ids({first_})), "pack_id"), "REQUIRED_FIELD"},
        {"version of 257 bytes", save(ids({first_}), std::string(257, 'v')), "INPUT_LIMIT"},
        {"no photo list, before the model", without(without(save(ids({first_})), "asset_ids"), "model"), "INVALID_PACK"},
        {"empty list", save(parse("[]")), "INVALID_PACK"},
        {"33 photos", save(json::Value(thirty_three)), "INVALID_PACK"},
        {"list as text", save(json::Value(first_)), "INVALID_PACK"},
        {"list as object", save(parse("{}")), "INVALID_PACK"},
        {"no model", without(save(ids({first_})), "model"), "REQUIRED_FIELD"},
        {"no revision", with(save(ids({first_})), "revision", 1), "REQUIRED_FIELD"},
        {"bound model with a trailing blank", with(save(ids({first_})), "bound_model", "iPhone14,2 "), "DORER_MODEL_MISMATCH"},
        // The first photo passes every test before the second element is looked at.
        {"second element a number", save(parse(R"([")" + first_ + R"(",5])")), "INVALID_PACK"},
        {"first photo on another board, then a number", save(parse(R"([")" + other_revision_ + R"(",5])")), "BOARD_SCOPE_MISMATCH"},
        {"third repeats the first", save(ids({first_, second_, first_})), "DUPLICATE_IMAGE"},
        {"unknown photo", save(ids({"nowhere"})), "NOT_FOUND"},
        {"photo id with blanks", save(ids({" " + first_})), "NOT_FOUND"},
        {"photo of another board code", save(ids({other_revision_})), "BOARD_SCOPE_MISMATCH"},
        {"no variant, board code known", without(save(ids({first_})), "variant"), "BOARD_SCOPE_MISMATCH"},
        {"variant with a blank", with(save(ids({first_})), "variant", "820-02652 "), "BOARD_SCOPE_MISMATCH"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_pack_save", c.data), c.expected) << c.name;
    // One check after the loop covers all the cases: a single record left by a refused save would
    // make this fail.
    EXPECT_EQ(event_count(), 0);
}

TEST_F(ManualPackTest, SaveRecordsDigestsAndVersionsAreUnique) {
    // The photos are sent in the reverse of their creation order, so the checksums can only match
    // if they follow the request.
    const json::Value row = must("manual_pack_save", save(ids({second_, first_})));
    expect_stored(row);
    EXPECT_EQ(*row.get("checksums"), json::Value(json::Array{*select_row_where(db(), "assets", second_).value().get("sha256"),
                                                              *select_row_where(db(), "assets", first_).value().get("sha256")}));
    // The request said APPROVED and 7; both are overwritten by the action.
    EXPECT_EQ(row.get("status")->as_string(), "RESEARCH_ONLY");
    EXPECT_EQ(*row.get("schema_version"), json::Value(1));
    EXPECT_EQ(row.get("image_type")->as_string(), "PCB");

    // The same name and version again, wherever its photos lie, also sent with blanks.
    EXPECT_EQ(code_of("manual_pack_save", save(ids({first_}))), "PACK_VERSION_EXISTS");
    // The name and version are trimmed before they are counted. The variant 5 is not a text, so
    // the scope becomes UNKNOWN and matches this photo's board; otherwise BOARD_SCOPE_MISMATCH
    // would come before the version test.
    EXPECT_EQ(code_of("manual_pack_save", with(with(save(ids({unknown_code_}), " v1 "), "pack_id", " logic board"),
                                               "variant", 5)), "PACK_VERSION_EXISTS");
    // A bad photo is answered before the repeated version.
    EXPECT_EQ(code_of("manual_pack_save", save(ids({"nowhere"}))), "NOT_FOUND");
    // A version stored with blanks is still the same version.
    must("manual_pack_save", save(ids({first_}), " v2 "));
    EXPECT_EQ(code_of("manual_pack_save", save(ids({first_}), "v2")), "PACK_VERSION_EXISTS");
    const json::Value unknown = must("manual_pack_save", without(save(ids({unknown_code_}), "v3"), "variant"));
    EXPECT_EQ(unknown.get("variant")->as_string(), "UNKNOWN");
    // Only v1, v2 and v3 were recorded; the refused saves in between added nothing.
    EXPECT_EQ(count_rows("manual_events"), 3);
}

TEST_F(ManualPackTest, SizeOfThePhotosTogether) {
    // 40 MiB and 24 MiB make 41,943,040 + 25,165,824 = 67,108,864 bytes, exactly the limit.
    const std::string big = sized_photo("big", 40 << 20);
    const std::string rest = sized_photo("rest", 24 << 20);
    const std::string one_more = sized_photo("one_more", 1);
    // The third photo takes the running total to 67,108,865 and is refused. This goes first
    // because both saves use version v1: had it left a record, the next one would answer
    // PACK_VERSION_EXISTS.
    EXPECT_EQ(code_of("manual_pack_save", save(ids({big, rest, one_more}))), "PACK_SIZE_LIMIT");
    // The test is "greater than", so a pack of exactly the limit is accepted.
    const json::Value row = must("manual_pack_save", save(ids({big, rest})));
    EXPECT_EQ(*row.get("checksums"), parse(R"(["big","rest"])"));
}

TEST_F(ManualPackTest, Activation) {
    const json::Value version = must("manual_pack_save", save(ids({first_, second_})));
    // This record carries the same pack name as the version, so only the test of its action can
    // refuse it as an activation target.
    const std::string photo_record = entity_of(must("manual_view", with(technician(R"({"zoom":1,"rotation":0,"crop_left":0,
        "crop_top":0,"crop_right":0,"crop_bottom":0,"pack_id":"logic board"})"), "asset_id", json::Value(first_))));
    // The photo list, model and guided_authorized sent here are all wrong on purpose, to show that
    // none of them reaches the activation record.
    const json::Value good = with(technician(R"({"pack_id":"logic board","asset_ids":["mine"],"model":"iPhone9,9",
        "guided_authorized":true})", "C-7"), "version_entity", json::Value(entity_of(version)));
    using Case = test_support::CodeCase;
    // Unlike in a save, pack_id is not read as a required text here but compared as sent with the
    // version's member. A trailing blank therefore makes it another name, and leaving it out gives
    // INVALID_PACK, not REQUIRED_FIELD.
    const Case cases[] = {
        {"no version", without(good, "version_entity"), "REQUIRED_FIELD"},
        {"unknown version", with(good, "version_entity", "none"), "NOT_FOUND"},
        {"a view, not a version", with(good, "version_entity", json::Value(photo_record)), "INVALID_PACK"},
        {"another pack name", with(good, "pack_id", "other"), "INVALID_PACK"},
        {"pack name with a blank", with(good, "pack_id", "logic board "), "INVALID_PACK"},
        {"no pack name", without(good, "pack_id"), "INVALID_PACK"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_pack_activate", c.data), c.expected) << c.name;
    const json::Value activation = must("manual_pack_activate", good);
    expect_stored(activation);
    // The same five members the action copies; a key added there needs adding here too.
    for (const char* key : {"asset_ids", "model", "variant", "revision", "version"}) {
        EXPECT_EQ(*activation.get(key), *version.get(key)) << key;
    }
    EXPECT_EQ(activation.get("guided_authorized")->get_bool(), false);
    EXPECT_EQ(activation.get("case_ref")->as_string(), "C-7");
    // The activation holds the right pack name and the copied version members, but its own action
    // is not manual_pack_save, so it cannot serve as a version.
    EXPECT_EQ(code_of("manual_pack_activate", with(good, "version_entity", json::Value(entity_of(activation)))), "INVALID_PACK");
}

}  // namespace
}  // namespace vkr::atlas
