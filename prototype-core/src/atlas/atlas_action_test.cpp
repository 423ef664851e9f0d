// The atlas entry and its read and import actions, sources, boards and points.
#include "atlas/atlas_action.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "atlas/fixtures_for_tests.h"
#include "text/sha256.h"

namespace vkr::atlas {
namespace {

using test_support::AtlasTest;
using test_support::parse;
using test_support::with;
using test_support::without;
using test_support::png_picture;

// A PNG header and end around `size` bytes in all: enough for the check, which reads no pixel.
// A real PNG of exactly `size` bytes: a private chunk of zeros after the header pads it (a
// PNG must decode whole to be stored).
std::string png_of_size(std::size_t size) {
    // A chunk costs 12 bytes besides its data: 4 for the length, 4 for the type and 4 for the CRC.
    // `size` must therefore be at least the small picture's length plus 12; anything less wraps
    // the unsigned subtraction to a huge padding.
    const std::string png = png_picture();
    const std::size_t padding = size - png.size() - 12;
    std::string chunk;
    // PNG numbers are big-endian, so the shifts run from 24 down to 0. A padding of 258 is written
    // as the bytes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((padding >> shift) & 0xFF);
    // The case of the type's letters matters to a decoder: the lower-case first letter marks the
    // chunk as ancillary, so a decoder that doesn't know it may skip it, and the lower-case second
    // letter marks it as private.
    chunk += "vkRp" + std::string(padding, '\0');
    // The CRC covers the type and the data but not the length, hence the start at offset 4 and the
    // 4 bytes less. It has to be taken before the CRC's own bytes are appended.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xFF);
    // Offset 33 is the end of the header chunk: 8 bytes of signature, then 4 + 4 + 13 + 4 for
    // IHDR. The header must stay the first chunk, so the padding can't go in any earlier.
    return png.substr(0, 33) + chunk + png.substr(33);
}

TEST_F(AtlasTest, ActionSelection) {
    struct Case {
        const char* request;
        const char* expected;
    };
    // White space around a name is trimmed, while its case and full spelling must match exactly. A
    // missing, blank or non-text name gives the same code as a request that isn't an object.
    const Case cases[] = {
        {R"({"action":"  inventory \n"})", "ok"},
        {R"({"action":"Inventory"})", "UNKNOWN_ACTION"},
        {R"({"action":"inventor"})", "UNKNOWN_ACTION"},
        {R"({"action":"workflow_list"})", "UNKNOWN_ACTION"},
        {R"({"data":{}})", "REQUIRED_FIELD"},
        {R"({"action":"   "})", "REQUIRED_FIELD"},
        {R"({"action":7})", "REQUIRED_FIELD"},
        {R"(["inventory"])", "REQUIRED_FIELD"},
        {"null", "REQUIRED_FIELD"},
        // The guided flow reads its session before it judges the name.
        {R"({"action":"guided_pause"})", "REQUIRED_FIELD"},
        {R"({"action":"guided_pause","data":{"session_id":"none"}})", "NOT_FOUND"},
        // Every "manual_" name reaches the technician layer, whose code comes back unchanged.
        {R"({"action":"manual_"})", "REQUIRED_FIELD"},
        {R"({"action":"manual_nothing","data":{"case_ref":"c","actor":"a"}})", "UNKNOWN_ACTION"},
        {R"({"action":"manual_inventory"})", "ok"},
    };
    // The cases run on one connection, so a refused request must also leave it usable for the next
    // one.
    for (const Case& c : cases) {
        Result<json::Value> result = atlas_action(db(), parse(c.request));
        EXPECT_EQ(result ? "ok" : result.error().code, c.expected) << c.request;
    }
}

TEST_F(AtlasTest, InventoryOfAnEmptyAtlas) {
    // Null data is accepted here, and the lists come back empty rather than missing, so a reader
    // can go through them without testing for the keys.
    EXPECT_EQ(must("inventory", "null"),
              parse(R"({"artifacts":[],"assets":[],"boards":[],"measurements":[],"official_rules":0,"points":[],
                        "readiness":[],"repair_confirmed":0,"schema_version":2,"sources":[]})"));
}

TEST_F(AtlasTest, InventoryListsEverythingAndFailsWhole) {
    const ReadyPoint ready = make_ready_point();
    const json::Value inventory = must("inventory", "{}");
    EXPECT_EQ(inventory.get("points")->as_array().size(), 1u);
    EXPECT_EQ(inventory.get("readiness")->as_array().at(0).get("ready")->get_bool(), true);
    EXPECT_EQ(inventory.get("artifacts")->as_array().size(), 1u);
    // The inventory's readiness entry must equal the reply of the single "readiness" action for
    // that point, so the two can't drift apart.
    EXPECT_EQ(*inventory.get("readiness")->get(std::size_t{0}), must("readiness", R"({"point_id":")" + ready.point + R"("})"));
    // A point whose photo is gone fails the whole inventory.
    ASSERT_TRUE(db().exec("INSERT INTO assets VALUES('lost','" + ready.board + "','h','front',x'00','{\"board_id\":\"nowhere\"}');"
                          "INSERT INTO points VALUES('p2','lost','{\"id\":\"p2\",\"asset_id\":\"lost\"}')"));
    // The foreign keys accept these rows because the column board_id names a real board; the
    // photo's JSON record names "nowhere" instead. The direct call for p2 gives the same code,
    // which ties the inventory's failure to that one point.
    EXPECT_EQ(code_of("inventory", "{}"), "NOT_FOUND");
    EXPECT_EQ(code_of("readiness", R"({"point_id":"p2"})"), "NOT_FOUND");
    EXPECT_EQ(code_of("readiness", R"({"point_id":"unknown"})"), "NOT_FOUND");
}

TEST_F(AtlasTest, SourcesAndBoards) {
    const json::Value source = parse(R"({"title":" T ","locator":"L","author":"A","rights_basis":"PERSONAL_DECLARATION",
                                          "rights_declared":true,"rights_evidence":"E","id":"mine"})");
    struct Case {
        const char* name;
        json::Value data;
        const char* expected;
    };
    // The declaration must be the boolean true, so the text "true" is refused. The two length
    // cases differ in code: a locator of 4001 characters counts as a missing field, a title of 257
    // as over the limit.
    const Case source_cases[] = {
        {"accepted", source, "ok"},
        {"declared as text", with(source, "rights_declared", json::Value("true")), "RIGHTS_DECLARATION_REQUIRED"},
        {"unknown basis", with(source, "rights_basis", json::Value("MINE")), "RIGHTS_DECLARATION_REQUIRED"},
        {"long locator", with(source, "locator", json::Value(std::string(4001, 'l'))), "REQUIRED_FIELD"},
        {"long title", with(source, "title", json::Value(std::string(257, 't'))), "INPUT_LIMIT"},
        {"no evidence", without(source, "rights_evidence"), "REQUIRED_FIELD"},
    };
    for (const Case& c : source_cases) EXPECT_EQ(code_of("create_source", c.data), c.expected) << c.name;
    // The caller's id is replaced, the title is trimmed, and rights_declared is checked but not
    // kept in the record.
    const json::Value stored = must("create_source", source);
    EXPECT_EQ(stored.get("title")->as_string(), "T");
    EXPECT_NE(stored.get("id")->as_string(), "mine");
    EXPECT_EQ(stored.get("status")->as_string(), "DECLARED_NOT_AUDITED");
    EXPECT_EQ(stored.get("rights_declared"), nullptr);
    // The reply must equal the row read back, so a caller can use it without a second query.
    EXPECT_EQ(select_row_where(db(), "sources", stored.get("id")->as_string()).value(), stored);

    const json::Value board = with(parse(R"({"model":" iPhone14,2 ","board_code":"820","revision":"A"})"), "source_id",
                                   *stored.get("id"));
    // Order matters here: "accepted" stores the board that the next two cases collide with. The
    // last one changes the source alone and still collides, because uniqueness covers model,
    // board_code and revision and leaves the source out.
    const Case board_cases[] = {
        {"lower case", with(board, "model", json::Value("iphone14,2")), "EXACT_IPHONE_MODEL_REQUIRED"},
        {"marketing name", with(board, "model", json::Value("iPhone 13")), "EXACT_IPHONE_MODEL_REQUIRED"},
        {"no minor", with(board, "model", json::Value("iPhone14,")), "EXACT_IPHONE_MODEL_REQUIRED"},
        {"unknown source", with(board, "source_id", json::Value("none")), "NOT_FOUND"},
        {"no revision", without(board, "revision"), "REQUIRED_FIELD"},
        {"accepted", board, "ok"},
        {"same board again", board, "BOARD_ALREADY_EXISTS"},
        {"same board from another source", with(board, "source_id", json::Value(make_source())), "BOARD_ALREADY_EXISTS"},
    };
    for (const Case& c : board_cases) EXPECT_EQ(code_of("create_board", c.data), c.expected) << c.name;
    // The blanks around the model in the request are gone from the stored record, so the trim
    // comes before the exact pattern is judged.
    EXPECT_EQ(select_all_rows(db(), "boards").value().at(0).get("model")->as_string(), "iPhone14,2");
}

TEST_F(AtlasTest, PointChecksInOrder) {
    const std::string asset = make_asset(make_board(make_source()));
    const json::Value point = point_data(asset);
    struct Case {
        const char* name;
        json::Value data;
        const char* expected;
    };
    // Each bad value shows where its check stands. Coordinates include both ends, so x = 1 with y
    // = 0 passes and 1.0001 doesn't. With y = 2 and a textual expected_low together, the
    // coordinate's code wins, so it is judged before the range. Equal bounds pass; a low of 0.8 is
    // inverted where 0.7 was just equal. A null guide counts as none, but an empty object is an
    // incomplete one. Branches are compared untrimmed, so one trailing blank makes them differ.
    const Case cases[] = {
        {"unknown photo", with(point, "asset_id", json::Value("none")), "NOT_FOUND"},
        {"corner", with(with(point, "x", json::Value(1)), "y", json::Value(0)), "ok"},
        {"x past 1", with(point, "x", json::Value(1.0001)), "INVALID_COORDINATE"},
        {"x as text", with(point, "x", json::Value("0.5")), "INVALID_NUMBER"},
        {"bad range and bad y", with(with(point, "y", json::Value(2)), "expected_low", json::Value("1")), "INVALID_COORDINATE"},
        {"equal bounds", with(point, "expected_low", json::Value(0.7)), "ok"},
        {"inverted", with(point, "expected_low", json::Value(0.8)), "INVALID_RANGE"},
        {"method", with(point, "method", json::Value("diode")), "INVALID_METHOD"},
        {"no card", without(point, "guide"), "ok"},
        {"null card", with(point, "guide", json::Value()), "ok"},
        {"empty card", with(point, "guide", json::Value::empty_object()), "GUIDE_INCOMPLETE"},
        {"no net", without(point, "net"), "REQUIRED_FIELD"},
        {"long unit is fine", with(point, "unit", json::Value(std::string(300, 'V'))), "ok"},
        {"same branches", with(point, "fail_branch", json::Value("check the PMIC")), "BRANCHES_MUST_DIFFER"},
        {"branches differ by a blank", with(point, "fail_branch", json::Value("check the PMIC ")), "ok"},
    };
    // Several cases store a point on the same photo with nearly the same data, and none is refused
    // as a duplicate.
    for (const Case& c : cases) EXPECT_EQ(code_of("create_point", c.data), c.expected) << c.name;

    // The status and id sent by the caller are overwritten, whereas a member the action doesn't
    // know, here "extra", is stored unchanged.
    const json::Value stored = must("create_point", with(with(point, "status", json::Value("APPROVED")), "id", json::Value("x")));
    EXPECT_EQ(stored.get("status")->as_string(), "DRAFT_UNVERIFIED");
    EXPECT_NE(stored.get("id")->as_string(), "x");
    EXPECT_EQ(*stored.get("extra"), parse("[1,2]"));
    EXPECT_EQ(select_row_where(db(), "points", stored.get("id")->as_string()).value(), stored);
}

TEST_F(AtlasTest, ImportChecksAndLimits) {
    const std::string source = make_source();
    const std::string board = make_board(source);
    // The model given here keeps this board apart from the first, as two boards can't share model,
    // board_code and revision.
    const std::string reference_board = make_board(make_source("REFERENCE_ONLY"), "iPhone15,3");
    const json::Value data = import_data(board, png_picture());
    // 4,194,305 is 4 × 1024 × 1024 + 1, one byte over the limit. The picture is otherwise valid,
    // so its size alone can cause the refusal.
    const std::string big = text::base64_encode(png_of_size(4'194'305));
    struct Case {
        const char* name;
        const char* action;
        json::Value data;
        const char* expected;
    };
    // Base64 is read strictly: "abcd" encodes to 8 characters ending in "==", and cutting it to 6
    // drops that padding. An empty text decodes to zero bytes and so fails on size, not on format.
    // The same oversized picture is accepted by import_asset_original.
    const Case cases[] = {
        {"unknown board", "import_asset", with(data, "board_id", json::Value("none")), "NOT_FOUND"},
        // Refused before the side or the picture are looked at.
        {"reference only", "import_asset", with(with(import_data(reference_board, "x"), "side", json::Value("Top")), "base64", json::Value(7)), "REFERENCE_ONLY_SOURCE"},
        {"capital side", "import_asset", with(data, "side", json::Value("Front")), "INVALID_SIDE"},
        {"no base64", "import_asset", without(data, "base64"), "INVALID_IMAGE"},
        {"unpadded", "import_asset", with(data, "base64", json::Value(text::base64_encode("abcd").substr(0, 6))), "INVALID_IMAGE"},
        {"white space", "import_asset", with(data, "base64", json::Value(" " + text::base64_encode(png_picture()))), "INVALID_IMAGE"},
        {"empty", "import_asset", with(data, "base64", json::Value("")), "IMAGE_LIMIT"},
        {"not a picture", "import_asset", with(data, "base64", json::Value(text::base64_encode("hello world"))), "INVALID_IMAGE"},
        {"over 4 MiB", "import_asset", with(data, "base64", json::Value(big)), "IMAGE_LIMIT"},
        {"over 4 MiB as original", "import_asset_original", with(data, "base64", json::Value(big)), "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of(c.action, c.data), c.expected) << c.name;

    const json::Value first = must("import_asset", with(data, "side", json::Value(" back ")));
    const json::Value second = must("import_asset", data);
    EXPECT_EQ(first.get("side")->as_string(), "back");
    EXPECT_EQ(first.get("sha256")->as_string(), text::sha256_hex(png_picture()));
    EXPECT_EQ(first.get("sha256")->as_string(), second.get("sha256")->as_string());
    EXPECT_NE(first.get("id")->as_string(), second.get("id")->as_string());
    // Comparing the whole record shows that no further member, such as the picture's base64, slips
    // into it. The id and created_at are copied from the reply because they change from run to
    // run.
    EXPECT_EQ(first, parse(R"({"board_id":")" + board + R"(","created_at":)" + json::compact_json_text(*first.get("created_at")) +
                           R"(,"height":2,"id":")" + first.get("id")->as_string() +
                           R"(","mime":"image/png","sha256":")" + text::sha256_hex(png_picture()) +
                           R"(","side":"back","status":"DRAFT_UNVERIFIED","width":3})"));
    // The two imports above stored the same bytes under separate ids. Refused cases such as
    // "unknown board" and "capital side" carried that picture too, so a count of 2 also shows that
    // they left no row.
    EXPECT_EQ(count_assets_with_sha256(db(), text::sha256_hex(png_picture())).value(), 2);
}

TEST_F(AtlasTest, GetAssetChecksTheStoredBytes) {
    const std::string board = make_board(make_source());
    const json::Value asset = must("import_asset", import_data(board, png_picture()));
    const json::Value reply = must("get_asset", R"({"asset_id":")" + id_of(asset) + R"("})");
    EXPECT_EQ(*reply.get("asset"), asset);
    EXPECT_EQ(reply.get("base64")->as_string(), text::base64_encode(png_picture()));
    // The hash column and the record agree with each other, both holding the hash of "x", but the
    // stored byte is 00. A check that compared just those two would pass, so the action has to
    // hash the bytes themselves.
    ASSERT_TRUE(db().exec("INSERT INTO assets VALUES('altered','" + board + "','" + text::sha256_hex("x") +
                          "','front',x'00','{\"sha256\":\"" + text::sha256_hex("x") + "\"}')"));
    EXPECT_EQ(code_of("get_asset", R"({"asset_id":"altered"})"), "IMAGE_INTEGRITY_MISMATCH");
    EXPECT_EQ(code_of("get_asset", R"({"asset_id":"none"})"), "NOT_FOUND");
    // An id of 257 characters is refused for its length, with a code distinct from that of a short
    // id that matches no row.
    EXPECT_EQ(code_of("get_asset", R"({"asset_id":")" + std::string(257, 'a') + R"("})"), "INPUT_LIMIT");
}

TEST_F(AtlasTest, StoredRecordThatIsNotJsonIsADatabaseError) {
    // The data column is plain TEXT without a JSON check, so SQLite takes this cut-off record and
    // the failure shows up on reading.
    ASSERT_TRUE(db().exec("INSERT INTO sources VALUES('broken','{\"id\":')"));
    EXPECT_EQ(code_of("inventory", "{}"), "DATABASE_ERROR");
    EXPECT_EQ(code_of("create_board", R"({"source_id":"broken","model":"iPhone14,2","board_code":"c","revision":"r"})"),
              "DATABASE_ERROR");
    // The source is read before the board is written, so a source that can't be parsed leaves no
    // board behind.
    EXPECT_EQ(count_rows("boards"), 0);
}

}  // namespace
}  // namespace vkr::atlas
