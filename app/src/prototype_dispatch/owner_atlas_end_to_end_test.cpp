// The board atlas through the real program in owner mode, as the owner workspace uses it:
// a source, a board, a photo, a point with its guide card, reviews, a stored panic report,
// a reading, a whole guided session, the inventory and the photo read back; then a
// technician's day on one board through the technician actions. Without owner mode the same
// call is refused.
#include <gtest/gtest.h>

#include "atlas/fixtures_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "json/writer.h"
#include "program_for_tests.h"
#include "shell/test_support.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr {
namespace {

using test_support::text_at;
namespace fx = atlas::test_support;

// Each member needs the one before it: the program starts on the sandbox's data directory, and the
// page talks to the running program. Changing the declaration order would start the program with
// an unbuilt sandbox.
class OwnerAtlasRoad : public ::testing::Test {
protected:
    // Runs while `program` is being initialized, so it may use only `box`, which is already built
    // by then.
    test_support::Environment owner_env() {
        test_support::Environment env = box.env(box.data_dir.string());
        env["VKR_OWNER_MODE"] = "1";
        return env;
    }
    test_support::Sandbox box;
    test_support::Program program{{}, owner_env()};
    test_support::PageSession page{program};

    // The body runs before any member is destroyed, so the program has been stopped by the time
    // the page and the sandbox, with the files it has open, are torn down.
    ~OwnerAtlasRoad() override { program.terminate(); }

    // The body of one owner call as the page sends it.
    static std::string call_text(std::string_view action, const json::Value& data) {
        // Goes through the JSON writer, so quotes or line breaks in a value are escaped and cannot
        // break the envelope.
        const json::Value request(json::Object{{"action", json::Value(action)}, {"data", data}});
        return json::compact_json_text(json::Object{{"request", request}});
    }
    // Gives back the whole reply without judging it; value_of and error_of build on it for the two
    // expected outcomes.
    json::Value reply_of(std::string_view action, const json::Value& data) {
        return test_support::parse(page.invoke("prototype_dispatch", call_text(action, data)));
    }
    // A reply without an error yields a text that equals no code, so the comparison fails and
    // shows what came instead. The cut at 200 characters keeps a photo's Base64 out of the test
    // log.
    static std::string error_in(const json::Value& reply) {
        const json::Value* error = reply.get("error");
        return error ? error->as_string().str() : "no error: " + json::compact_json_text(reply).substr(0, 200);
    }
    // For steps that must succeed. A refusal stops the test at once with the action's name,
    // because later steps need the ids in this value and would fail with misleading messages. The
    // value is copied out, as the reply ends with the call.
    json::Value value_of(std::string_view action, const json::Value& data) {
        const json::Value reply = reply_of(action, data);
        if (text_at(reply, {"ok"}) != "true") ::vkr::test_support::stop_test(std::string(action) + ": " + json::compact_json_text(reply).substr(0, 300));
        return *reply.get("value");
    }
    // Takes JSON as text and parses it. Without this overload a literal could convert to a
    // json::Value holding a string, and the program would receive quoted text in place of an
    // object.
    template <fx::JsonText Text>
    json::Value value_of(std::string_view action, const Text& data_json) {
        return value_of(action, test_support::parse(data_json));
    }
    // Hands back the refusal code, or the "no error" text if the call unexpectedly succeeds, so
    // the test goes on either way.
    std::string error_of(std::string_view action, const json::Value& data) { return error_in(reply_of(action, data)); }
    template <fx::JsonText Text>
    std::string error_of(std::string_view action, const Text& data_json) {
        return error_of(action, test_support::parse(data_json));
    }
};

TEST_F(OwnerAtlasRoad, FromSourceToGuidedOutcome) {
    // Every later record hangs on an earlier one by id: the board on this source, the photo on the
    // board, the point on the photo.
    const std::string source = value_of("create_source", R"({"title":"Bench photo","locator":"shelf 3","author":"Minh",
        "rights_basis":"OWN_PHOTO","rights_declared":true,"rights_evidence":"own camera"})").get("id")->as_string();
    const std::string board = value_of("create_board", R"({"source_id":")" + source +
                                       R"(","model":"iPhone14,2","board_code":"820-02652","revision":"A"})").get("id")->as_string();
    const std::string png = fx::png_picture(40, 30);
    const json::Value asset = value_of("import_asset", json::Value(json::Object{
        {"board_id", json::Value(board)}, {"side", "front"}, {"base64", json::Value(text::base64_encode(png))}}));
    EXPECT_EQ(asset.get("width")->get_u64(), 40u);
    // The digest is taken over the file's bytes as sent, not over decoded pixels. It also names
    // the tile folder checked next.
    EXPECT_EQ(asset.get("sha256")->as_string(), text::sha256_hex(png));
    // The import's decode built the photo's tiles: its first view finds them ready.
    EXPECT_TRUE(std::filesystem::exists(box.data_dir / "cache" / "atlas-tiles" / text::sha256_hex(png) / "complete"));

    // The expected range, 0.3 to 0.7, decides the branches below: a reading of 0.5 falls inside
    // and passes, one of 0.9 lies above and fails.
    json::Value point_data = test_support::parse(R"({"x":0.5,"y":0.25,"expected_low":0.3,"expected_high":0.7,
        "method":"DIODE","net":"PP_VDD_MAIN","condition":"powered off","unit":"V","pass_branch":"check the PMIC",
        "fail_branch":"replace the filter","author":"Minh","evidence_ref":"photo 12"})");
    // The asset id and the guide card are known only at run time, so they are added to the parsed
    // object and not spliced into the text.
    point_data.as_object().insert("asset_id", *asset.get("id"));
    point_data.as_object().insert("guide", fx::full_guide_card());
    const std::string point = value_of("create_point", point_data).get("id")->as_string();

    // A point is not measurable until it has been reviewed. Asked before both reviews, this pins
    // the refusal that they lift.
    EXPECT_EQ(error_of("measure", R"({"point_id":")" + point + R"("})"), "POINT_NOT_FIELD_REVIEWED");
    value_of("review_source", R"({"source_id":")" + source +
                              R"(","reviewer":"Lan","approved":true,"rights_checked":true,"evidence_ref":"licence"})");
    // The reviewer repeats the model, board code, revision, unit and method as recorded, and gives
    // a reference measurement of 0.5, inside the point's range.
    value_of("review_point", R"({"point_id":")" + point + R"(","reviewer":"Lan","approved":true,"evidence_ref":"bench",
        "guide_checked":true,"model":"iPhone14,2","board_code":"820-02652","revision":"A","point_identity_checked":true,
        "condition_confirmed":true,"unit":"V","method":"DIODE","reference_measurement":0.5})");
    EXPECT_EQ(text_at(value_of("readiness", R"({"point_id":")" + point + R"("})"), {"ready"}), "true");

    // The report enters as a file name with its raw text; its digest, taken from the observation,
    // ties the readings below to this stored panic.
    const json::Value input(json::Object{{"filename", "a.ips"}, {"raw_text", json::Value(fx::panic_report())}});
    const json::Value summary = value_of("analyze_batch", json::Value(json::Object{{"inputs", json::Value(json::Array{input})}}));
    const std::string artifact = summary.get("observations")->as_array().at(0).get("sha256")->as_string();

    // A piece of JSON, not a whole object. It opens with the quote that closes the point id and
    // ends after the revision without a brace, so the caller must append its own fields, starting
    // with a comma, and the closing brace.
    const std::string scope = R"(","artifact_sha256":")" + artifact +
                              R"(","model":"iPhone14,2","board_code":"820-02652","revision":"A")";
    // 0.5 lies within 0.3 to 0.7, hence the pass branch.
    const json::Value reading = value_of("measure", R"({"point_id":")" + point + scope +
        R"(,"unit":"V","condition_confirmed":true,"actual_value":0.5,"observer":"Tuan","evidence_ref":"r1"})");
    EXPECT_EQ(reading.get("branch_kind")->as_string(), "pass_branch");

    const json::Value started = value_of("guided_start", R"({"point_id":")" + point + scope + R"(,"tool":"DIGITAL_MULTIMETER"})");
    // Also a fragment: it ends with a comma, so each use must add at least one field and the
    // closing brace.
    const std::string session = R"({"session_id":")" + started.get("session_id")->as_string() + R"(",)";
    // The guided steps go in a fixed order: start, prepare, measure, finish. Each names the
    // session that the start returned.
    value_of("guided_prepare", session + R"("safety_checked":true,"probes_checked":true,"tool_checked":true,"before_checked":true})");
    // 0.9 is above the upper limit of 0.7, so the fail branch is chosen. With the earlier 0.5,
    // both branches are covered.
    const json::Value measured = value_of("guided_measure", session +
        R"("actual_value":0.9,"observer":"Tuan","evidence_ref":"r2","unit":"V","condition_confirmed":true})");
    EXPECT_EQ(measured.get("measurement")->get("branch_kind")->as_string(), "fail_branch");
    const json::Value finished = value_of("guided_finish", session +
        R"("after_checked":true,"outcome_note":"filter replaced","outcome_status":"REPORTED_FIXED"})");
    EXPECT_EQ(finished.get("stage")->as_string(), "RECORDED");
    // The session is already RECORDED, so a second finish is out of sequence and cannot overwrite
    // the outcome.
    EXPECT_EQ(error_of("guided_finish", session + R"("after_checked":true})"), "GUIDE_SEQUENCE_REQUIRED");

    const json::Value inventory = value_of("inventory", "null");
    // One reading came from `measure` and one from the guided session; both end up in the same
    // list.
    EXPECT_EQ(inventory.get("measurements")->as_array().size(), 2u);
    EXPECT_EQ(inventory.get("readiness")->as_array().at(0).get("ready")->get_bool(), true);
    const json::Value photo = value_of("get_asset", R"({"asset_id":")" + asset.get("id")->as_string() + R"("})");
    // The photo comes back byte for byte, not re-encoded, so its digest still holds.
    EXPECT_EQ(text::base64_decode(photo.get("base64")->as_string()).value(), png);
    // The stored record equals the import's answer field for field, so the page can use either.
    EXPECT_EQ(*photo.get("asset"), asset);
    EXPECT_TRUE(std::filesystem::exists(box.data_dir / "dorer-atlas.sqlite"));
}

TEST_F(OwnerAtlasRoad, BadInputIsAnsweredAndTheNextCallWorks) {
    const std::string source = value_of("create_source", R"({"title":"T","locator":"L","author":"A",
        "rights_basis":"OWN_PHOTO","rights_declared":true,"rights_evidence":"E"})").get("id")->as_string();
    const std::string board = value_of("create_board", R"({"source_id":")" + source +
                                       R"(","model":"iPhone14,2","board_code":"c","revision":"r"})").get("id")->as_string();
    std::string damaged = fx::png_picture();
    // Leaves the file's start intact and spoils only the picture data: four letters of the chunk
    // name and two further bytes are skipped, and XOR with a non-zero mask is sure to change the
    // byte it hits. The error is thus found in the pixel data, not in the header.
    damaged[damaged.find("IDAT") + 6] ^= 0x5A;
    std::string exif_jpeg = fx::jpeg_picture();
    // Puts an EXIF segment right after the two-byte start marker. Its length field, 0x0010, counts
    // itself: 2 + 6 for "Exif" and two zeros + 8 for the TIFF header = 16, and with the two marker
    // bytes 18. The explicit 18 is needed because the text contains zero bytes, and the split
    // literal keeps the "E" out of the hex escape before it.
    exif_jpeg.insert(2, std::string("\xFF\xE1\x00\x10" "Exif\x00\x00" "II*\x00\x08\x00\x00\x00", 18));
    struct Case {
        const char* name;
        std::string base64;
        const char* code;
    };
    // Four ways to fail: a surplus "=" after sound Base64, an EXIF segment, a file cut off at 40
    // bytes, just past the PNG header, and spoiled pixel data. Only EXIF has a code of its own.
    const Case cases[] = {
        {"not canonical", text::base64_encode(fx::png_picture()) + "=", "INVALID_IMAGE"},
        {"exif", text::base64_encode(exif_jpeg), "JPEG_EXIF_UNSUPPORTED"},
        {"truncated", text::base64_encode(fx::png_picture().substr(0, 40)), "INVALID_IMAGE"},
        {"damaged pixels", text::base64_encode(damaged), "INVALID_IMAGE"},
    };
    for (const Case& c : cases) {
        const json::Value data(json::Object{{"board_id", json::Value(board)}, {"side", "back"}, {"base64", json::Value(c.base64)}});
        EXPECT_EQ(error_of("import_asset", data), c.code) << c.name;
    }
    // The largest Base64 text the atlas reads passes the bridge whole and reaches the decoder
    // (which stops at its first character, so the test stays quick). The program drops a
    // body that is not in within its body time, and on a heavily loaded machine 100 MB over
    // loopback can miss it: the connection then ends without an answer, and the call is sent
    // again, a few times at most. Any answer counts at once, a refusal of the size included.
    const std::string largest = call_text(
        "import_asset_original", json::Object{{"board_id", json::Value(board)}, {"side", "back"},
                                              {"base64", json::Value("!" + std::string(100'663'295, 'A'))}});
    // This text is what the page session gives when the connection ends without an answer, so
    // starting with it makes the loop send at least once.
    std::string answer = "no response";
    for (int sent = 0; sent < 3 && answer == "no response"; ++sent) answer = page.invoke("prototype_dispatch", largest);
    // Stops here because the text would not parse as JSON, and the next line would then hide the
    // real cause.
    ASSERT_NE(answer, "no response") << "the largest call was sent three times and never answered";
    EXPECT_EQ(error_in(test_support::parse(answer)), "INVALID_IMAGE");
    EXPECT_EQ(error_of("manual_view", "{}"), "REQUIRED_FIELD");
    // The capital letter makes it another name, as action names are matched exactly.
    EXPECT_EQ(error_of("Inventory", "{}"), "UNKNOWN_ACTION");
    // Workflow and research names reach their own services, which do not know this one.
    EXPECT_EQ(error_of("workflow_status", "{}"), "UNKNOWN_WORKFLOW_ACTION");
    EXPECT_EQ(error_of("research_list", "{}"), "UNKNOWN_RESEARCH_ACTION");
    // None of the refused imports, the largest one included, may leave a photo record behind.
    EXPECT_EQ(value_of("inventory", "{}").get("assets")->as_array().size(), 0u);
    // Nothing of the photos that did not decode is kept in the tile cache either.
    const std::filesystem::path tiles = box.data_dir / "cache" / "atlas-tiles";
    // The folder need not exist if no tile was ever built, and is_empty throws on a missing path,
    // so existence is asked first.
    EXPECT_TRUE(!std::filesystem::exists(tiles) || std::filesystem::is_empty(tiles));
}

// A technician's session on one board, every change read back from the inventory in order.
TEST_F(OwnerAtlasRoad, TechnicianSessionOnOneBoard) {
    // Holds the answer of every change in the order made; at the end it must equal the inventory's
    // event list.
    std::vector<json::Value> written;
    // Each successful change must pass through here exactly once. A change left out, added twice
    // or kept out of order breaks the final comparison; refused calls and plain reads stay
    // outside.
    const auto keep = [&written](json::Value row) {
        written.push_back(row);
        return row;
    };
    // Gives an empty string when the key is missing, so the failure appears in the call that uses
    // the id and not as a crash here.
    const auto id_of = [](const json::Value& row, std::string_view key = "entity_id") {
        const json::Value* value = row.get(key);
        return value ? value->as_string().str() : std::string();
    };
    // Adds the case and the actor that technician actions carry. The spaces around the actor are
    // deliberate: the stored name must come back trimmed.
    const auto technician = [](std::string json_text) {
        json::Value data = test_support::parse(json_text);
        data.as_object().insert("case_ref", "CASE-42");
        data.as_object().insert("actor", " LOCAL_TECHNICIAN ");
        return data;
    };
    // Works on its own copy, so the caller's object stays unchanged. A key already present is
    // replaced, which the pack import below relies on when it sends "v2" over "v1".
    const auto with = [](json::Value data, std::string_view key, json::Value value) {
        data.as_object().insert(std::string(key), std::move(value));
        return data;
    };
    const std::string png = fx::png_picture(64, 48);
    const std::string jpeg = fx::jpeg_picture(32, 24);
    // Both photos name the same model, revision and variant; only the picture and the title
    // differ.
    const auto photo_import = [&](std::string_view picture, std::string_view title) {
        json::Value data = technician(R"({"model":"iPhone14,2","revision":"A","variant":"820-02652","image_type":"PCB",
            "source":"bench camera","rights_note":"my own photo","rights_declared":true,"side":"top"})");
        data = with(std::move(data), "title", json::Value(title));
        return keep(value_of("manual_import", with(std::move(data), "base64", json::Value(text::base64_encode(picture)))));
    };
    const json::Value front = photo_import(png, "Front");
    const json::Value back = photo_import(jpeg, "Back");
    const std::string front_id = id_of(front, "asset_id"), back_id = id_of(back, "asset_id");
    EXPECT_EQ(front.get("actor")->as_string(), "LOCAL_TECHNICIAN");
    // Two imports, one board: the second photo joins the board that the first one created.
    EXPECT_EQ(value_of("inventory", "{}").get("boards")->as_array().size(), 1u);

    keep(value_of("manual_view", with(technician(R"({"zoom":2,"rotation":90,"crop_left":5,"crop_top":0,"crop_right":0,
        "crop_bottom":10})"), "asset_id", json::Value(front_id))));
    const auto marker = [&](std::string_view action, std::string json_text, const std::string& asset) {
        return keep(value_of(action, with(technician(json_text), "asset_id", json::Value(asset))));
    };
    // `a` carries the edits and readings, `b` lies on the other photo, `c` exists to be deleted,
    // and `d` is a second point on the front for the continuity test.
    const std::string a = id_of(marker("manual_marker_create", R"({"label":"PP_VDD_MAIN","x":0.25,"y":0.5})", front_id));
    const std::string b = id_of(marker("manual_marker_create", R"({"label":"GND","x":0.75,"y":0.5})", back_id));
    const std::string c = id_of(marker("manual_marker_create", R"({"label":"oops","x":0.1,"y":0.1})", front_id));
    const std::string d = id_of(marker("manual_marker_create", R"({"label":"TP2","x":0.6,"y":0.6})", front_id));
    marker("manual_marker_edit", R"({"entity_id":")" + a + R"(","label":"PP_VDD_MAIN","x":0.3,"y":0.55})", front_id);
    // With label_only set, the sent position of 0.9 is ignored: x stays at 0.3, where the edit
    // before put it, and the label alone changes.
    const json::Value relabelled = marker("manual_marker_label_edit",
        R"({"entity_id":")" + a + R"(","label":"PP_VDD_MAIN C1","x":0.9,"y":0.9,"label_dx":12,"label_only":true})", front_id);
    EXPECT_EQ(*relabelled.get("x"), json::Value(0.3));
    marker("manual_marker_delete", R"({"entity_id":")" + c + R"("})", front_id);
    // A deleted marker can no longer be edited. The refusal must leave no event, so it is not
    // kept.
    EXPECT_EQ(error_of("manual_marker_edit", with(technician(R"({"entity_id":")" + c + R"(","label":"x","x":0,"y":0})"),
                                                  "asset_id", json::Value(front_id))), "MANUAL_SCOPE_MISMATCH");
    // The two markers lie on different photos, front and back, so a link may cross from one side
    // to the other.
    keep(value_of("manual_link", technician(R"({"marker_a":")" + a + R"(","marker_b":")" + b + R"("})")));

    // Every reading belongs to marker `a`; the text supplies the rest.
    const auto reading = [&](std::string json_text) {
        return keep(value_of("manual_measure", with(technician(json_text), "marker_id", json::Value(a))));
    };
    const json::Value numeric = reading(R"({"model":"iPhone14,2","revision":"A","mode":"VOLTAGE","unit":"V",
        "meter_state":"NUMERIC","value":3.8})");
    // An "OL" reading has no number, so no value is sent.
    reading(R"({"model":"iPhone14,2","revision":"A","mode":"RESISTANCE","unit":"ohm","meter_state":"OL"})");
    // Continuity is measured between two points, so this reading names a second marker.
    reading(R"({"model":"iPhone14,2","revision":"A","mode":"CONTINUITY","unit":"NONE","meter_state":"BEEP","marker_b":")" +
            d + R"("})");
    // A corrected value is a new reading that names the old one. The old one stays on record, so
    // it can still be deleted by its id in the next step.
    reading(R"({"model":"iPhone14,2","revision":"A","mode":"VOLTAGE","unit":"V","meter_state":"NUMERIC","value":3.79,
        "supersedes":")" + id_of(numeric) + R"("})");
    keep(value_of("manual_measure_delete", technician(R"({"measurement_id":")" + id_of(numeric) + R"("})")));

    // An empty `expected` leaves the field out, as for a first save, where there is no earlier
    // drawing to name.
    const auto drawing = [&](std::string_view expected) {
        json::Value data = technician(R"({"objects":[{"id":"r1","type":"detail","points":[{"x":0.1,"y":0.1},{"x":0.4,"y":0.3}],
            "color":"#ff0000","width":2}]})");
        data = with(std::move(data), "asset_id", json::Value(front_id));
        if (!expected.empty()) data = with(std::move(data), "expected_event_id", json::Value(expected));
        return data;
    };
    const std::string first_drawing = id_of(keep(value_of("manual_annotation_save", drawing(""))));
    // A later save names the event it builds on. That makes this one the newest, so the same call
    // again names an outdated event and is refused; otherwise it would silently overwrite newer
    // work.
    keep(value_of("manual_annotation_save", drawing(first_drawing)));
    EXPECT_EQ(error_of("manual_annotation_save", drawing(first_drawing)), "STALE_ANNOTATION_REVISION");

    const json::Value fault = keep(value_of("manual_fault_save", with(technician(R"({"model":"iPhone14,2","variant":"820-02652",
        "revision":"A","entry_key":"smc","category":"power","title":"SMC panic after drop","provenance":"forum thread",
        "nets":["PP_VDD_MAIN"],"usage_scope":"PERSONAL_USE"})"), "asset_ids", json::Value(json::Array{json::Value(front_id)}))));
    keep(value_of("manual_fault_dorer_link", technician(R"({"fault_entity":")" + id_of(fault) +
                                                       R"(","dorer_signature":"SMC PANIC - ASSERTION","provenance":"forum"})")));
    const json::Value image_link = keep(value_of("manual_image_link", technician(R"({"asset_id":")" + front_id +
        R"(","target_asset_id":")" + back_id + R"(","region":[{"x":0.1,"y":0.1},{"x":0.4,"y":0.3}],"title":"close-up"})")));
    // The link is stored, but its answer warns that the match rests on the user's word alone.
    EXPECT_EQ(image_link.get("scope_warning")->as_string(), "USER_DECLARED_NOT_VERIFIED");

    // The order counts: the exported images follow it, so index 0 is the front PNG and index 1 the
    // back JPEG.
    const json::Value both = json::Value(json::Array{json::Value(front_id), json::Value(back_id)});
    const json::Value version = keep(value_of("manual_pack_save", with(technician(R"({"pack_id":"logic board","version":"v1",
        "model":"iPhone14,2","revision":"A","variant":"820-02652"})"), "asset_ids", both)));
    keep(value_of("manual_pack_activate", technician(R"({"version_entity":")" + id_of(version) + R"(","pack_id":"logic board"})")));
    // Here `pack_id` takes the entity id of the saved version, not the name "logic board". An
    // export changes nothing, so it is not kept.
    json::Value file = value_of("manual_pack_export", R"({"pack_id":")" + id_of(version) + R"("})");
    EXPECT_EQ(text::base64_decode(file.get("images")->as_array().at(1).get("base64")->as_string()).value(), jpeg);
    EXPECT_EQ(file.get("images")->as_array().at(0).get("asset")->get("side")->as_string(), "top");
    // The exported file becomes the import request itself, with case, actor and rights declaration
    // added. Naming "v1" makes it collide with the version saved above.
    file = with(with(technician(json::compact_json_text(file)), "rights_declared", true), "version", "v1");
    EXPECT_EQ(error_of("manual_pack_import", file), "PACK_VERSION_EXISTS");
    const json::Value restored = keep(value_of("manual_pack_import", with(file, "version", "v2")));
    // The import finds that both photos are already stored and uses their ids again in the same
    // order, so the counts below stay at two photos and one board.
    EXPECT_EQ(*restored.get("asset_ids"), both);

    const json::Value inventory = value_of("manual_inventory", "null");
    // Compares number, order and full content at once, so it also shows that the refused calls and
    // the export wrote no event.
    EXPECT_EQ(*inventory.get("events"), json::Value(json::Array(written.begin(), written.end())));
    EXPECT_EQ(inventory.get("assets")->as_array().size(), 2u);
    EXPECT_EQ(inventory.get("boards")->as_array().size(), 1u);
}

// Uses the same sandbox environment as the fixture but does not add VKR_OWNER_MODE, which is the
// only difference in the setup.
TEST(OwnerAtlasOff, ATechniciansProgramRefusesTheRoute) {
    test_support::Sandbox box;
    test_support::Program program{{}, box.env(box.data_dir.string())};
    test_support::PageSession page{program};
    // Compares the reply as raw text, so the exact form that the page receives is fixed too.
    EXPECT_EQ(page.invoke("prototype_dispatch", R"({"request":{"action":"inventory","data":{}}})"),
              R"({"ok":false,"error":"PROTOTYPE_DEBUG_ONLY"})");
    // The refusal comes before any store is opened, so no atlas file may appear.
    EXPECT_FALSE(std::filesystem::exists(box.data_dir / "dorer-atlas.sqlite"));
    program.terminate();
}

}  // namespace
}  // namespace vkr
