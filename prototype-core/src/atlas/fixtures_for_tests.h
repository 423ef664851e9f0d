/*
 * Requests are built as JSON values and sent through call(), which runs atlas_action on the
 * connection opened in SetUp; code_of() reduces the reply to "ok" or an error code, and must()
 * passes it to value_or_stop. The make_ helpers feed each other by id: a board needs a source id,
 * an asset a board id, a point an asset id. make_ready_point() runs that order, then both reviews
 * and a stored report. The defaults for model, board code and revision are repeated in several
 * helpers and have to agree, because guided sessions compare them.
 */
#pragma once
// What the atlas tests share: a fresh atlas file per test, calls written as JSON text, a
// reference chain (source, board, photo, point) built through the actions themselves, and
// small pictures encoded by Leptonica.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "base/scratch_dir_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/base64.h"

namespace vkr::atlas::test_support {

// Bad text adds a non-fatal failure and yields a default value, so the test goes on running and
// may report follow-on failures after the real one.
inline json::Value parse(std::string_view text) {
    Result<json::Value> value = json::json_value_from_str(text);
    if (!value) ADD_FAILURE() << "bad test JSON: " << text;
    return value ? std::move(*value) : json::Value();
}

// A copy of an object with one member set, or taken away.
inline json::Value with(json::Value data, std::string_view key, json::Value value) {
    data.as_object().insert(std::string(key), std::move(value));
    return data;
}
inline json::Value without(json::Value data, std::string_view key) {
    data.as_object().erase(key);
    return data;
}

// A picture of `width` x `height` pixels encoded as PNG or JPEG by Leptonica.
inline std::string encode_picture(int width, int height, int format) {
    PIX* pix = pixCreate(width, height, 32);
    // Leptonica packs red in the highest byte, so the whole picture is one colour: red 0x80, green
    // 0xa0, blue 0xc0.
    pixSetAllArbitrary(pix, 0x80a0c000);
    l_uint8* data = nullptr;
    size_t size = 0;
    const int failed = pixWriteMem(&data, &size, pix, format);
    pixDestroy(&pix);
    if (failed != 0) ADD_FAILURE() << "Leptonica could not encode the picture";
    // The copy must be made before lept_free, because `data` is a buffer Leptonica allocated and
    // the caller has to release.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}
// The default sides differ, so a reader that swaps width and height gives 2x3 and is noticed.
inline std::string png_picture(int width = 3, int height = 2) { return encode_picture(width, height, IFF_PNG); }
inline std::string jpeg_picture(int width = 3, int height = 2) { return encode_picture(width, height, IFF_JFIF_JPEG); }

// A panic report that the analysis reads as a full report of `model`.
inline std::string panic_report(std::string_view model = "iPhone14,2", std::string_view key = "3f1c9e0a") {
    return R"j({"bug_type":"210","timestamp":"2024-05-01 10:00:00.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)","incident_id":"5E0A6B8C"})j"
           "\n"
           R"j({"product":")j" +
           std::string(model) + R"j(","crashReporterKey":")j" + std::string(key) +
           R"j(","panicString":"panic(cpu 0 caller 0x1): SMC PANIC - ASSERTION on I2C bus\n"})j";
}

// Builds a card that passes validate_guide_card; tests then change or erase one member. The key
// list repeats kGuideCardTexts, so a key added there must be added here too, or each of these
// cards fails with GUIDE_INCOMPLETE.
inline json::Value full_guide_card(std::string_view tool = "DIGITAL_MULTIMETER") {
    json::Object card;
    for (std::string_view key : {"title", "objective", "black_position", "red_position", "meter_setting", "safety",
                                 "mistakes", "before", "after", "meaning", "symptom_source", "phone_condition",
                                 "pass_branch", "fail_branch"}) {
        // Each text contains its own key, so a test can tell which entry was picked: "title"
        // becomes {"vi":"vi title","en":"en title"}.
        card.insert(std::string(key), parse(R"({"vi":"vi )" + std::string(key) + R"(","en":"en )" + std::string(key) + R"("})"));
    }
    card.insert("tool", json::Value(tool));
    card.insert("tool_model", "Fluke 17B+");
    card.insert("provenance", "bench notes");
    card.insert("black_x", 0.1);
    card.insert("black_y", 0.2);
    card.insert("red_x", 0.3);
    // An integer on the inclusive upper bound: the card is valid only while whole numbers are read
    // as coordinates and 1 itself is allowed.
    card.insert("red_y", json::Value(1));
    return json::Value(std::move(card));
}

// Request data written as JSON text (a value passes as itself).
template <typename T>
concept JsonText = std::convertible_to<const T&, std::string_view> && !std::same_as<T, json::Value>;

// GoogleTest constructs a new fixture object for each test, so no rows carry over from one test to
// another.
class AtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        Result<store::Connection> opened = open_atlas_db_file(scratch_ / "dorer-atlas.sqlite");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so db() is not reached
        // while db_ is still empty.
        ASSERT_TRUE(opened) << opened.error().code << " " << opened.error().detail;
        db_.emplace(std::move(*opened));
    }

    // Dereferences the optional without a check, so it may be used only after SetUp has succeeded.
    store::Connection& db() { return *db_; }

    Result<json::Value> call(std::string_view action, const json::Value& data) {
        Result<json::Value> reply = atlas_action(db(), atlas_request(action, data));
        // The inventory passes stored rows on as written text: read it back as the page does.
        if (!reply || action != "manual_inventory") return reply;
        return parse(json::compact_json_text(*reply));
    }
    // Text that does not parse is reported by parse(), but the action still runs, with a default
    // value as its data.
    template <JsonText Text>
    Result<json::Value> call(std::string_view action, const Text& data_json) { return call(action, parse(data_json)); }
    // Success becomes the text "ok", so a table of cases can hold accepted and refused requests in
    // one column.
    std::string code_of(std::string_view action, const json::Value& data) {
        Result<json::Value> result = call(action, data);
        return result ? "ok" : result.error().code;
    }
    template <JsonText Text>
    std::string code_of(std::string_view action, const Text& data_json) { return code_of(action, parse(data_json)); }

    json::Value must(std::string_view action, const json::Value& data) {
        return ::vkr::test_support::value_or_stop(call(action, data), action);
    }
    template <JsonText Text>
    json::Value must(std::string_view action, const Text& data_json) { return must(action, parse(data_json)); }

    // A failed query gives -1, which no real count can equal, so a misspelt table cannot pass as
    // an empty one. The name is joined into the SQL because SQLite cannot bind a table name as a
    // parameter.
    std::int64_t count_rows(std::string_view table) {
        return db().query_int64("SELECT count(*) FROM " + std::string(table)).value_or(-1);
    }

    // A record without an id gives an empty string rather than a failure; the next helper would
    // then send that empty id on.
    static std::string id_of(const json::Value& record) {
        const json::Value* id = record.get("id");
        return id ? id->as_string().str() : std::string();
    }

    std::string make_source(std::string_view rights_basis = "OWN_PHOTO", std::string_view author = "Minh") {
        json::Value data = parse(R"({"title":"Bench photo","locator":"shelf 3","rights_declared":true,"rights_evidence":"own camera"})");
        data.as_object().insert("rights_basis", json::Value(rights_basis));
        data.as_object().insert("author", json::Value(author));
        return id_of(must("create_source", data));
    }
    // The defaults and revision "A" are repeated in point_review_data(). A test that passes
    // another model or board code has to change the review data to match, and the report's model
    // as well for a guided session.
    std::string make_board(const std::string& source_id, std::string_view model = "iPhone14,2",
                           std::string_view board_code = "820-02652") {
        json::Value data = parse(R"({"revision":"A"})");
        data.as_object().insert("source_id", json::Value(source_id));
        data.as_object().insert("model", json::Value(model));
        data.as_object().insert("board_code", json::Value(board_code));
        return id_of(must("create_board", data));
    }
    json::Value import_data(const std::string& board_id, std::string_view picture) {
        json::Value data = parse(R"({"side":"front"})");
        data.as_object().insert("board_id", json::Value(board_id));
        // The picture is arbitrary bytes, which JSON text cannot hold, so it travels as base64.
        data.as_object().insert("base64", json::Value(text::base64_encode(picture)));
        return data;
    }
    std::string make_asset(const std::string& board_id) { return id_of(must("import_asset", import_data(board_id, png_picture()))); }
    // Without the guide, the card read by start_session is null and validate_guide_card answers
    // GUIDE_INCOMPLETE. The pass_branch and fail_branch given here are plain texts of the point;
    // the guided flow takes its next step from the card's members of the same names.
    json::Value point_data(const std::string& asset_id, bool with_guide = true) {
        json::Value data = parse(R"({"x":0.5,"y":0.25,"expected_low":0.3,"expected_high":0.7,"method":"DIODE",
            "net":"PP_VDD_MAIN","condition":"board powered off","unit":"V","pass_branch":"check the PMIC",
            "fail_branch":"replace the filter","author":"Minh","evidence_ref":"photo 12","extra":[1,2]})");
        data.as_object().insert("asset_id", json::Value(asset_id));
        if (with_guide) data.as_object().insert("guide", full_guide_card());
        return data;
    }
    std::string make_point(const std::string& asset_id, bool with_guide = true) {
        return id_of(must("create_point", point_data(asset_id, with_guide)));
    }
    void approve_source(const std::string& source_id) {
        json::Value data = parse(R"({"reviewer":"Lan","approved":true,"rights_checked":true,"evidence_ref":"licence"})");
        data.as_object().insert("source_id", json::Value(source_id));
        must("review_source", data);
    }
    // Restates what make_board() and point_data() stored by default. The reference measurement 0.5
    // lies inside the point's expected range of 0.3 to 0.7, and guide_checked is what
    // start_session later demands of the latest review.
    json::Value point_review_data(const std::string& point_id) {
        json::Value data = parse(R"({"reviewer":"Lan","approved":true,"evidence_ref":"bench","guide_checked":true,
            "model":"iPhone14,2","board_code":"820-02652","revision":"A","point_identity_checked":true,
            "condition_confirmed":true,"unit":"V","method":"DIODE","reference_measurement":0.5})");
        data.as_object().insert("point_id", json::Value(point_id));
        return data;
    }
    // Sends a batch of one report and returns the sha256 of its first observation, the value a
    // guided start passes as artifact_sha256. If the summary lacks it, the result is an empty
    // string.
    std::string store_report(std::string_view model = "iPhone14,2", std::string_view key = "3f1c9e0a") {
        json::Value input = parse(R"({"filename":"a.ips"})");
        input.as_object().insert("raw_text", json::Value(panic_report(model, key)));
        json::Object data;
        data.insert("inputs", json::Value(json::Array{input}));
        const json::Value summary = must("analyze_batch", json::Value(std::move(data)));
        const json::Value* sha = summary.get("observations") ? summary.get("observations")->get(std::size_t{0}) : nullptr;
        return sha && sha->get("sha256") ? sha->get("sha256")->as_string().str() : std::string();
    }

    // The first four members are record ids; `artifact` is the sha256 returned by store_report().
    struct ReadyPoint {
        std::string source, board, asset, point, artifact;
    };
    // A point whose whole chain is reviewed, and a stored report of the same model.
    ReadyPoint make_ready_point() {
        ReadyPoint ready;
        ready.source = make_source();
        ready.board = make_board(ready.source);
        ready.asset = make_asset(ready.board);
        ready.point = make_point(ready.asset);
        approve_source(ready.source);
        must("review_point", point_review_data(ready.point));
        ready.artifact = store_report();
        return ready;
    }

    // Members are destroyed in reverse order, so the connection in db_ goes before the directory
    // that holds its file. Keep scratch_ declared first.
    vkr::test_support::ScratchDir scratch_;
    std::optional<store::Connection> db_;
};

}  // namespace vkr::atlas::test_support
