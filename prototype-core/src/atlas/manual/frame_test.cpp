// The technician frame: its table, prelude, marker pre-check and common tail, and the
// savepoint that atlas_action wraps around every technician call.
#include "atlas/manual/frame.h"

#include <gtest/gtest.h>

#include "atlas/fixtures_for_tests.h"
#include "atlas/manual/actions.h"

namespace vkr::atlas {
namespace {

using test_support::AtlasTest;
using test_support::parse;

// Works straight on AtlasTest, so a test starts without the manual_events table and can watch a
// call create it or roll it back. The price is that a test has to run kManualSchemaBatch itself
// before its first add_row.
class ManualFrameTest : public AtlasTest {
protected:
    bool events_table_exists() {
        return db().query_int64("SELECT count(*) FROM sqlite_master WHERE name='manual_events'").value() == 1;
    }
    // Appends a row past the frame, so nothing fills in or checks its members. A failed ASSERT
    // leaves only this helper, not the calling test, which would go on without the row.
    void add_row(std::string_view kind, std::string_view entity, std::string_view data) {
        store::Statement insert = db().prepare("INSERT INTO manual_events(kind,entity,data) VALUES(?1,?2,?3)").value();
        ASSERT_TRUE(insert.bind_all(kind, entity, data));
        ASSERT_TRUE(insert.run());
    }
};

// The first half refuses a call on a fresh database and expects the schema to vanish with the
// savepoint. The second half creates the table outside any call, so the same refusal has nothing
// of it to undo.
TEST_F(ManualFrameTest, ARefusedFirstCallTakesTheTableBackWithIt) {
    EXPECT_EQ(code_of("manual_view", "{}"), "REQUIRED_FIELD");
    EXPECT_FALSE(events_table_exists());
    // In SQLite a savepoint opened outside a transaction starts one, so a refusal that rolled back
    // without releasing would leave the connection inside it.
    EXPECT_FALSE(db().in_transaction());
    // The schema runs again, harmlessly, at every call.
    ASSERT_TRUE(db().exec(kManualSchemaBatch));
    ASSERT_TRUE(db().exec(kManualSchemaBatch));
    EXPECT_EQ(code_of("manual_view", "{}"), "REQUIRED_FIELD");
    EXPECT_TRUE(events_table_exists());
}

TEST_F(ManualFrameTest, PreludeAndChoice) {
    struct Case {
        const char* action;
        std::string data;
        const char* expected;
    };
    // Each row is refused, some by the choice of action, some by the prelude and some by a body.
    // An actor of 300 letters is too long for a short text, while one of 5000 already fails as a
    // required text, so the two lengths give different codes.
    const Case cases[] = {
        // Without the prelude: no case or actor needed.
        {"manual_asset", "null", "REQUIRED_FIELD"},
        {"manual_pack_export", "{}", "REQUIRED_FIELD"},
        {"manual_pack_import", "{}", "PACK_SCHEMA_OR_RIGHTS"},
        // A name that matches nothing meets the prelude first.
        {"manual_nothing", R"({"actor":"a"})", "REQUIRED_FIELD"},
        {"manual_nothing", R"({"case_ref":"c","actor":"a"})", "UNKNOWN_ACTION"},
        {"manual_View", R"({"case_ref":"c","actor":"a"})", "UNKNOWN_ACTION"},
        {"manual_link", "null", "REQUIRED_FIELD"},
        {"manual_view", R"({"case_ref":"c"})", "REQUIRED_FIELD"},
        {"manual_view", R"({"case_ref":"c","actor":")" + std::string(300, 'a') + R"("})", "INPUT_LIMIT"},
        {"manual_view", R"({"case_ref":"c","actor":")" + std::string(5000, 'a') + R"("})", "REQUIRED_FIELD"},
        {"manual_view", R"({"case_ref":")" + std::string(4001, 'c') + R"(","actor":"a"})", "REQUIRED_FIELD"},
        {"manual_marker_edit", R"({"case_ref":"c","actor":"a"})", "REQUIRED_FIELD"},
        {"manual_marker_edit", R"({"case_ref":"c","actor":"a","entity_id":"none"})", "NOT_FOUND"},
    };
    // The message shows 40 characters of the request, enough to tell the cases apart without
    // printing thousands of letters.
    for (const Case& c : cases) EXPECT_EQ(code_of(c.action, c.data), c.expected) << c.action << " " << c.data.substr(0, 40);
    EXPECT_FALSE(events_table_exists());
    // A call that completes keeps the table, even one that writes no row.
    EXPECT_EQ(code_of("manual_inventory", "null"), "ok");
    EXPECT_TRUE(events_table_exists());
}

// The rows written here each break, or just keep, one condition of the pre-check. The label edit
// is only the way in: any action marked MarkerPrecheck passes the same check before its body runs.
TEST_F(ManualFrameTest, MarkerPrecheck) {
    ASSERT_TRUE(db().exec(kManualSchemaBatch));
    add_row("manual_marker_create", "live", R"({"action":"manual_marker_create","case_ref":" C-7 ","asset_id":"p","deleted":false})");
    add_row("manual_marker_create", "gone", R"({"action":"manual_marker_create","case_ref":"C-7","asset_id":"p","deleted":false})");
    // A second row for the same key. The older one still says false, so the refusal shows that
    // only the newest row decides.
    add_row("manual_marker_delete", "gone", R"({"action":"manual_marker_delete","case_ref":"C-7","asset_id":"p","deleted":true})");
    // Case and photo match the requests below; only the action, which lacks the "manual_marker_"
    // prefix, keeps this row from passing.
    add_row("manual_import", "photo", R"({"action":"manual_import","case_ref":"C-7","asset_id":"p"})");
    // With no photo on either side, the pre-check compares null with null and lets the call
    // through. REQUIRED_FIELD then comes from the body.
    add_row("manual_marker_create", "bare", R"({"action":"manual_marker_create","case_ref":"C-7"})");
    add_row("manual_marker_create", "broken", "{not json");
    struct Case {
        const char* name;
        std::string data;
        const char* expected;
    };
    const Case cases[] = {
        // The stored case reference kept its blanks; it still matches the trimmed request.
        // Past the pre-check the body looks the photo up (none is stored here).
        {"live marker", R"({"case_ref":"C-7 ","actor":"a","entity_id":" live ","asset_id":"p"})", "NOT_FOUND"},
        {"other case", R"({"case_ref":"C-8","actor":"a","entity_id":"live","asset_id":"p"})", "MANUAL_SCOPE_MISMATCH"},
        {"other photo", R"({"case_ref":"C-7","actor":"a","entity_id":"live","asset_id":"q"})", "MANUAL_SCOPE_MISMATCH"},
        {"photo missing", R"({"case_ref":"C-7","actor":"a","entity_id":"live"})", "MANUAL_SCOPE_MISMATCH"},
        {"both without photo", R"({"case_ref":"C-7","actor":"a","entity_id":"bare"})", "REQUIRED_FIELD"},
        {"deleted", R"({"case_ref":"C-7","actor":"a","entity_id":"gone","asset_id":"p"})", "MANUAL_SCOPE_MISMATCH"},
        // A photo row is not a marker, however well its case and photo agree.
        {"photo row", R"({"case_ref":"C-7","actor":"a","entity_id":"photo","asset_id":"p"})", "MANUAL_SCOPE_MISMATCH"},
        {"unknown", R"({"case_ref":"C-7","actor":"a","entity_id":"none","asset_id":"p"})", "NOT_FOUND"},
        {"stored text not JSON", R"({"case_ref":"C-7","actor":"a","entity_id":"broken"})", "DATABASE_ERROR"},
        {"long id", (R"({"case_ref":"C-7","actor":"a","entity_id":")" + std::string(257, 'e') + R"("})"), "INPUT_LIMIT"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_marker_label_edit", c.data), c.expected) << c.name;
    // Six rows went in by hand and no case succeeds, so any other count means a refused call left
    // a row.
    EXPECT_EQ(count_rows("manual_events"), 6);
}

// Calls the tail directly, without prelude or savepoint, so the request can carry false values for
// the members the frame owns.
TEST_F(ManualFrameTest, CommonTailSetsTheFramesMembersAndStoresWhatItAnswers) {
    ASSERT_TRUE(db().exec(kManualSchemaBatch));
    const json::Value data = parse(R"({"case_ref":" C-1 ","actor":"  Lan ","entity_id":"sent","created_at":"then",
        "verified":true,"source_level":"OFFICIAL","label_only":true,"note":{"kept":[1,1.0]}})");
    // Members follow the struct's order: case, actor and entity as the prelude would leave them,
    // then the row as a copy of the request. The call holds `data` by reference, so it must
    // outlive the call.
    ManualCall call{db(), "manual_view", data, "C-1", "Lan", "key-1", data};
    const json::Value row = manual_common_tail(call).value();
    EXPECT_EQ(row.get("entity_id")->as_string(), "key-1");
    EXPECT_EQ(row.get("actor")->as_string(), "Lan");
    EXPECT_EQ(row.get("action")->as_string(), "manual_view");
    // The tail does not set case_ref, so the blanks stay in the log although call.case_ref is
    // trimmed. This is why later scope checks trim the stored side.
    EXPECT_EQ(row.get("case_ref")->as_string(), " C-1 ");
    EXPECT_EQ(row.get("source_level")->as_string(), "TECHNICIAN_OBSERVATION");
    EXPECT_EQ(row.get("verified")->get_bool(), false);
    EXPECT_EQ(row.get("hypothesis_updated")->get_bool(), false);
    // The time comes from the clock, so the test can only prove that the sent text was replaced.
    EXPECT_NE(row.get("created_at")->as_string(), "then");
    EXPECT_EQ(row.get("label_only"), nullptr);
    EXPECT_EQ(*row.get("note"), parse(R"({"kept":[1,1.0]})"));
    EXPECT_EQ(latest_manual_event(db(), "key-1").value(), row);
    store::Statement columns = db().prepare("SELECT kind, entity, data FROM manual_events").value();
    ASSERT_TRUE(columns.step().value());
    EXPECT_EQ(columns.column_text(0).value(), "manual_view");
    EXPECT_EQ(columns.column_text(1).value(), "key-1");
    // Compares the column with the answer's compact text byte for byte, which a comparison of
    // parsed values would not prove.
    EXPECT_EQ(columns.column_text(2).value(), json::compact_json_text(row));
}

}  // namespace
}  // namespace vkr::atlas
