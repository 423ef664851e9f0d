// The log for the client, one photo with its bytes, saved views and marker links.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"
#include "text/base64.h"

namespace vkr::atlas {
namespace {

using test_support::ManualTest;
using test_support::parse;
using test_support::png_picture;
using test_support::with;
using test_support::without;

// The photo and board are made by atlas actions, which add nothing to the technician log. The
// inventory call creates the empty table itself, so its query yields an empty array and not an
// error.
TEST_F(ManualTest, InventoryOfAnAtlasWithoutTechnicianRows) {
    const std::string asset = photo_on(board(), 1);
    const json::Value inventory = must("manual_inventory", "null");
    EXPECT_EQ(inventory.get("events")->as_array().size(), 0u);
    EXPECT_EQ(inventory.get("assets")->as_array().size(), 1u);
    EXPECT_EQ(*inventory.get("assets")->get(std::size_t{0}), select_row_where(db(), "assets", asset).value());
    EXPECT_EQ(inventory.get("boards")->as_array().size(), 1u);
    EXPECT_EQ(inventory.get("source_level")->as_string(), "TECHNICIAN_OBSERVATION");
    EXPECT_EQ(inventory.get("guided")->as_string(), "BLOCKED");
}

// The three rows share one entity, yet all of them are expected: the inventory hands out the
// history, and working out the newest state is left to the client.
TEST_F(ManualTest, InventoryListsEveryRowInOrderAndFailsWhole) {
    add_row("manual_marker_create", "m", R"({"action":"manual_marker_create","n":1})");
    add_row("manual_marker_edit", "m", R"({"action":"manual_marker_edit","n":2})");
    add_row("manual_marker_delete", "m", R"({"action":"manual_marker_delete","n":3,"deleted":true})");
    const json::Value events = *must("manual_inventory", "{}").get("events");
    ASSERT_EQ(events.as_array().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(*events.get(i)->get("n"), json::Value(i + 1));
    // One unreadable row refuses the whole reply, so a client never rebuilds state from a log with
    // a silent gap.
    add_row("manual_view", "v", "{broken");
    EXPECT_EQ(code_of("manual_inventory", "{}"), "DATABASE_ERROR");
}

// Stored rows go into the reply unread; the reply must keep the bytes of reading every row
// and writing it again, whatever a row holds or however it was written.
TEST_F(ManualTest, InventoryReplyIsTheTextOfEveryRowReadAndWritten) {
    const std::string asset = photo_on(board(), 1);
    const json::Value view = technician(parse(R"({"zoom":1,"rotation":90,"crop_left":0,"crop_top":1.0,"crop_right":0.5,
        "crop_bottom":45,"note":"Žluťoučký kůň 🔧 \"quoted\" \u0001\t","nested":{"b":[1,1.0,-0.0,{"z":null}],"a":0.00001}})"));
    // This becomes event 0, stored by the common tail in the writer's own form, so the inventory
    // can pass its text on unread.
    must("manual_view", with(view, "asset_id", json::Value(asset)));
    // Written by the program too, but with numbers the check leaves to the reader.
    const json::Value odd = parse(R"({"a":1e16,"tiny":0.000001,"big":18446744073709551615,"low":-9223372036854775808})");
    must("manual_view", with(with(view, "asset_id", json::Value(asset)), "odd", odd));
    // Rows written by hand, not in the writer's form: blanks, key order, repeated keys,
    // escapes and number forms it never writes.
    add_row("manual_view", "h1", R"( { "b" : 1 , "a" : [ 1.0 , 2 ] } )");
    add_row("manual_view", "h2", R"({"a":1,"a":2,"\u0062":"\u0041\/","n":1.50,"e":1E2,"z":-0,"w":1234567890123456789})");
    add_row("manual_view", "h3", R"({"a":{"b":{"c":[0.1,0.10000000000000001,12345678901234567.0]}}})");
    add_row("manual_view", "h4", R"("just a string")");

    // Built the slow way, with every row parsed, as the yardstick for the reply. The queries and
    // the order of the members repeat those of the action, so a difference in the text can only
    // come from how rows are carried.
    std::string before;  // the reply as every row read into a tree gives it
    {
        json::Object reply;
        for (const auto& [key, sql] : {std::pair{"events", "SELECT data FROM manual_events ORDER BY seq"},
                                       std::pair{"assets", "SELECT data FROM assets ORDER BY rowid"},
                                       std::pair{"boards", "SELECT data FROM boards ORDER BY rowid"}}) {
            json::Array rows;
            store::Statement statement = db().prepare(sql).value();
            // The view points at text SQLite keeps only until the next step, so each row is parsed
            // inside the callback.
            ASSERT_TRUE(statement.for_each_row(
                [&](store::Statement& row) { rows.push_back(parse(row.column_text_view(0).value())); }));
            reply.insert(key, json::Value(std::move(rows)));
        }
        reply.insert("source_level", "TECHNICIAN_OBSERVATION");
        reply.insert("guided", "BLOCKED");
        before = json::compact_json_text(json::Value(std::move(reply)));
    }
    const Result<json::Value> reply = atlas_action(db(), atlas_request("manual_inventory", json::Value()));
    ASSERT_TRUE(reply) << reply.error().code;
    EXPECT_EQ(json::compact_json_text(*reply), before);
    // Pretty text has to lay out the nested rows anew, so a writer that pasted the stored compact
    // text in unchanged would pass the comparison above and fail here.
    EXPECT_EQ(json::pretty_json_text(*reply), json::pretty_json_text(parse(before)));
    // Rows in the writer's form went in as their text (the first, and the bare string),
    // the others were read.
    const json::Array& events = reply->get("events")->as_array();
    // Two saved views and the four rows h1 to h4. Index 1 is the view with the odd numbers, so
    // only 0 and 5 are expected to stay as text.
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].is_written(), i == 0 || i == 5) << i;
    EXPECT_TRUE(reply->get("assets")->as_array().at(0).is_written());
    EXPECT_TRUE(reply->get("boards")->as_array().at(0).is_written());
}

// Each round spoils one stored record, expects the refusal and then undoes the damage, so every
// case starts from the same atlas with one photo, one board and one good event.
TEST_F(ManualTest, InventoryRefusesAStoredRowThatIsNotJsonAsBefore) {
    photo_on(board(), 1);
    add_row("manual_view", "good", R"({"a":1})");
    struct Case {
        const char* table;
        const char* text;
    };
    // The reader's own failure text, as when every row was read.
    const Case cases[] = {
        {"manual_events", "{broken"},
        {"manual_events", "[1,]"},
        {"manual_events", "\"\xff\""},
        {"manual_events", ""},
        {"assets", "{\"a\":1} x"},
        {"boards", "nul"},
    };
    for (const Case& c : cases) {
        // The triggers on manual_events abort updates and deletes, so a bad row could not be
        // removed afterwards. Rolling back to this savepoint is the way to be rid of it.
        ASSERT_TRUE(db().exec("SAVEPOINT broken"));
        if (std::string_view(c.table) == "manual_events") {
            add_row("manual_view", "bad", c.text);
        } else {
            // Stored assets and boards have to be changed in place, which an update trigger would
            // abort. Dropping it is part of the savepoint too, so the rollback brings it back; IF
            // EXISTS covers a table without one.
            ASSERT_TRUE(db().exec("DROP TRIGGER IF EXISTS " + std::string(c.table) + "_no_update"));
            // There is no WHERE because each of these tables holds a single row here. A table name
            // cannot be a bound parameter, so it is joined into the text.
            store::Statement update = db().prepare("UPDATE " + std::string(c.table) + " SET data=?1").value();
            ASSERT_TRUE(update.bind_all(std::string_view(c.text)));
            ASSERT_TRUE(update.run());
        }
        const Result<json::Value> reply = call("manual_inventory", "{}");
        ASSERT_FALSE(reply) << c.text;
        EXPECT_EQ(reply.error().code, "DATABASE_ERROR");
        // The expected detail is made by giving the same text to the reader, so the test follows
        // the reader's codes and needs no list of its own.
        EXPECT_EQ(reply.error().detail, "stored record is not JSON: " + json::json_value_from_str(c.text).error().code)
            << c.text;
        // ROLLBACK TO undoes the changes but leaves the savepoint open. Without RELEASE, each
        // round would nest inside the one before.
        ASSERT_TRUE(db().exec("ROLLBACK TO broken; RELEASE broken"));
    }
    // Shows that the rollbacks restored all three tables; a leftover bad row would make this call
    // fail as well.
    EXPECT_TRUE(call("manual_inventory", "{}"));
}

TEST_F(ManualTest, AssetIsTheAtlasPhotoWithItsBytes) {
    const std::string asset = photo_on(board(), 1);
    const json::Value reply = must("manual_asset", R"({"asset_id":")" + asset + R"("})");
    EXPECT_EQ(*reply.get("asset"), select_row_where(db(), "assets", asset).value());
    // Shade 1 gives photo_on a picture of 3 + 1 by 2, hence png_picture(4, 2) here.
    EXPECT_EQ(reply.get("base64")->as_string(), text::base64_encode(png_picture(4, 2)));
    struct Case {
        std::string data;
        const char* expected;
    };
    // No case or actor is sent: the action is a Direct one, so these codes come from the atlas's
    // get_asset and not from the prelude.
    const Case cases[] = {
        {"null", "REQUIRED_FIELD"},
        {R"({"asset_id":"  "})", "REQUIRED_FIELD"},
        {R"({"asset_id":")" + std::string(257, 'a') + R"("})", "INPUT_LIMIT"},
        {R"({"asset_id":"nowhere"})", "NOT_FOUND"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_asset", c.data), c.expected) << c.data.substr(0, 30);
    // Replaces the picture with one zero byte, after dropping the trigger that would abort the
    // update. The photo is unusable from here on, so this stays the last step.
    ASSERT_TRUE(db().exec("DROP TRIGGER assets_no_update; UPDATE assets SET bytes=x'00'"));
    EXPECT_EQ(code_of("manual_asset", R"({"asset_id":")" + asset + R"("})"), "IMAGE_INTEGRITY_MISMATCH");
}

// Starts from one valid request and changes one member per case. Cases with two faults fix the
// order of the checks, since only the first fault met is reported.
TEST_F(ManualTest, ViewChecksInOrder) {
    const std::string asset = photo_on(board(), 1);
    // A crop of 45 sits exactly on the upper bound, so each "ok" below also proves that the bound
    // is included. The false transform_only is there to be overwritten.
    const json::Value good = technician(with(parse(R"({"zoom":1,"rotation":90,"crop_left":0,"crop_top":45,
        "crop_right":12.5,"crop_bottom":0,"note":"under the shield","transform_only":false})"), "asset_id", json::Value(asset)));
    using Case = test_support::CodeCase;
    // Rotations are compared as they stand, not reduced to one turn: 360 is not taken for 0, nor
    // -90 for 270. In the crop order case, 46 exceeds 45 before "x" is read, so the answer is
    // INVALID_CROP and not INVALID_NUMBER.
    const Case cases[] = {
        {"no photo id", without(good, "asset_id"), "REQUIRED_FIELD"},
        {"long photo id", with(good, "asset_id", json::Value(std::string(257, 'a'))), "INPUT_LIMIT"},
        // The photo is looked up before any number is read.
        {"unknown photo", with(with(good, "asset_id", "nowhere"), "zoom", "1"), "NOT_FOUND"},
        {"zoom as text", with(good, "zoom", "1"), "INVALID_NUMBER"},
        {"zoom missing", without(good, "zoom"), "INVALID_NUMBER"},
        {"zoom lowest", with(good, "zoom", 0.01), "ok"},
        {"zoom below", with(good, "zoom", 0.009), "INVALID_ZOOM"},
        {"zoom highest", with(good, "zoom", 8), "ok"},
        {"zoom above", with(good, "zoom", 8.5), "INVALID_ZOOM"},
        {"rotation 0", with(good, "rotation", 0), "ok"},
        {"rotation 270.0", with(good, "rotation", 270.0), "ok"},
        {"rotation 45", with(good, "rotation", 45), "INVALID_ROTATION"},
        {"rotation -90", with(good, "rotation", -90), "INVALID_ROTATION"},
        {"rotation 360", with(good, "rotation", 360), "INVALID_ROTATION"},
        {"crop above", with(good, "crop_bottom", 45.5), "INVALID_CROP"},
        {"crop below", with(good, "crop_left", -1), "INVALID_CROP"},
        {"crop as text", with(good, "crop_right", "5"), "INVALID_NUMBER"},
        // Each crop is read, then bounded, before the next is read.
        {"crop order", with(with(good, "crop_top", 46), "crop_right", "x"), "INVALID_CROP"},
    };
    // Counts the successes as they run, four with the present table, so that new cases need no
    // change to the total.
    std::int64_t written = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(code_of("manual_view", c.data), c.expected) << c.name;
        if (std::string_view(c.expected) == "ok") ++written;
    }
    EXPECT_EQ(event_count(), written);
    const json::Value row = must("manual_view", good);
    expect_stored(row);
    // The request said false; the action sets its own value over it before the row is stored.
    EXPECT_EQ(row.get("transform_only")->get_bool(), true);
    EXPECT_EQ(row.get("original_unchanged")->get_bool(), true);
    EXPECT_EQ(row.get("note")->as_string(), "under the shield");
    EXPECT_EQ(*row.get("crop_right"), json::Value(12.5));
    // Saving views with zoom, rotation and crop only adds rows to the log, so the photo still
    // comes back with its first bytes.
    EXPECT_EQ(must("manual_asset", R"({"asset_id":")" + asset + R"("})").get("base64")->as_string(),
              text::base64_encode(png_picture(4, 2)));
}

// Seeds a log in which each marker fails manual_link for one reason or not at all. The markers are
// written by hand because some of them, such as one on a photo that does not exist, are needed as
// bare records.
class ManualLinkTest : public ManualTest {
protected:
    void SetUp() override {
        // An override replaces the base set-up, so it is called here, before the first use of the
        // database.
        ManualTest::SetUp();
        const std::string one = board();
        front_ = photo_on(one, 1);
        back_ = photo_on(one, 2);
        // Same model as the board above but another board code, which is enough for the identity
        // check to tell them apart.
        other_revision_ = photo_on(make_board(make_source(), "iPhone14,2", "820-09999"), 3);
        marker("a", front_);
        marker("b", back_);
        marker("other_board", other_revision_);
        marker("other_case", front_, "C-2");
        marker("blank_case", front_, "  C-1 ");
        marker("gone", front_);
        // The later row makes the marker deleted while its creation stays in the log, so the link
        // must look at the newest row.
        add_row("manual_marker_delete", "gone", R"({"action":"manual_marker_delete","entity_id":"gone","case_ref":"C-1","asset_id":")" + front_ + R"(","deleted":true})");
        add_row("manual_view", "view", R"({"action":"manual_view","entity_id":"view","case_ref":"C-1","asset_id":")" + front_ + R"("})");
        marker("lost_photo", "nowhere");
    }
    // The key goes into the data as well as the entity column, because manual_link compares the
    // stored entity_id members to recognise a marker linked to itself.
    void marker(const std::string& key, const std::string& asset, std::string_view case_ref = "C-1") {
        add_row("manual_marker_create", key, R"({"action":"manual_marker_create","entity_id":")" + key + R"(","case_ref":")" +
                std::string(case_ref) + R"(","asset_id":")" + asset + R"(","deleted":false})");
    }
    // Sends an approval the technician cannot grant; the action must replace both members with its
    // draft values.
    json::Value link(std::string_view a, std::string_view b) {
        return technician(R"({"marker_a":")" + std::string(a) + R"(","marker_b":")" + std::string(b) +
                          R"(","status":"APPROVED","approval":"me"})");
    }
    std::string front_, back_, other_revision_;
};

TEST_F(ManualLinkTest, ChecksInOrder) {
    using Case = test_support::CodeCase;
    // The order is: first key read and looked up, then the second, then both markers live, then
    // case, board and identity. " a" and "a " are trimmed when read and find the same stored key,
    // so blanks do not disguise a link to itself.
    const Case cases[] = {
        {"no first key", without(link("a", "b"), "marker_a"), "REQUIRED_FIELD"},
        {"unknown first before second read", without(link("none", "b"), "marker_b"), "NOT_FOUND"},
        {"long second key", link("a", std::string(257, 'b')), "INPUT_LIMIT"},
        {"unknown second", link("a", "none"), "NOT_FOUND"},
        {"deleted", link("a", "gone"), "INVALID_MARKER"},
        {"a view, not a marker", link("view", "a"), "INVALID_MARKER"},
        {"photo of the marker missing", link("a", "lost_photo"), "NOT_FOUND"},
        // Liveness of both comes before the case of either.
        {"other case, then deleted", link("other_case", "gone"), "INVALID_MARKER"},
        {"other case", link("a", "other_case"), "MANUAL_SCOPE_MISMATCH"},
        {"other board", link("a", "other_board"), "MANUAL_SCOPE_MISMATCH"},
        {"itself", link("a", "a"), "INVALID_LINK"},
        {"itself with blanks", link(" a", "a "), "INVALID_LINK"},
        // Stored with blanks, still the same case.
        {"stored case with blanks", link("blank_case", "b"), "ok"},
        {"two sides of one board", link("a", "b"), "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_link", c.data), c.expected) << c.name;
    // Nine rows from SetUp, counting both rows of "gone", and one for each of the two accepted
    // links.
    EXPECT_EQ(count_rows("manual_events"), 9 + 2);
    // The reverse of a link already stored is accepted as a new row, and its ends stay in the
    // order they were sent.
    const json::Value row = must("manual_link", link("b", "a"));
    expect_stored(row);
    EXPECT_EQ(row.get("status")->as_string(), "DRAFT_UNVERIFIED");
    // The member must be present and hold null; leaving it out would make get return a null
    // pointer.
    EXPECT_TRUE(row.get("approval")->is_null());
    EXPECT_EQ(row.get("marker_a")->as_string(), "b");
}

}  // namespace
}  // namespace vkr::atlas
