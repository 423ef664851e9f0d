#pragma once
// What the technician tests share on top of the atlas fixture: requests with the case and
// actor filled in, photos on boards made through the atlas's own actions, and rows written
// straight into the log where a test needs a record no action would write.
#include <string>
#include <string_view>

#include "atlas/fixtures_for_tests.h"
#include "atlas/manual/frame.h"

namespace vkr::atlas::test_support {

// One row of a table of requests and the code each is answered with ("ok" for success).
struct CodeCase {
    const char* name;
    json::Value data;
    const char* expected;
};

class ManualTest : public AtlasTest {
protected:
    // `data` with `case_ref` and `actor` set (unless `data` already holds them).
    static json::Value technician(json::Value data, std::string_view case_ref = "C-1") {
        json::Object& object = data.as_object();
        if (!object.contains("case_ref")) object.insert("case_ref", json::Value(case_ref));
        if (!object.contains("actor")) object.insert("actor", "Minh");
        return data;
    }
    template <JsonText Text>
    static json::Value technician(const Text& data_json, std::string_view case_ref = "C-1") {
        return technician(parse(data_json), case_ref);
    }

    // A photo on its own board (made anew unless the board is given); `shade` makes the
    // picture's bytes differ from every other photo of the test.
    std::string photo_on(const std::string& board_id, int shade) {
        return id_of(must("import_asset", import_data(board_id, png_picture(3 + shade, 2))));
    }
    std::string board(std::string_view model = "iPhone14,2", std::string_view board_code = "820-02652") {
        return make_board(make_source(), model, board_code);
    }

    void add_row(std::string_view kind, std::string_view entity, std::string_view data) {
        ASSERT_TRUE(db().exec(kManualSchemaBatch));
        store::Statement insert = db().prepare("INSERT INTO manual_events(kind,entity,data) VALUES(?1,?2,?3)").value();
        ASSERT_TRUE(insert.bind_all(kind, entity, data));
        ASSERT_TRUE(insert.run());
    }
    std::int64_t event_count() {
        return db().query_int64("SELECT count(*) FROM sqlite_master WHERE name='manual_events'").value() == 0
                   ? 0
                   : count_rows("manual_events");
    }
    // The reply of a writing action must be the row it stored.
    void expect_stored(const json::Value& reply) {
        const json::Value* entity = reply.get("entity_id");
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(latest_manual_event(db(), entity->as_string()).value(), reply);
    }
    static std::string entity_of(const json::Value& row) {
        const json::Value* entity = row.get("entity_id");
        return entity ? entity->as_string().str() : std::string();
    }
};

}  // namespace vkr::atlas::test_support
