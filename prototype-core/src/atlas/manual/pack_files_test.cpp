// Pack files: export of a stored version, and import with reuse, new photos and a new version.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr::atlas {
namespace {

using test_support::jpeg_picture;
using test_support::ManualTest;
using test_support::parse;
using test_support::png_picture;
using test_support::with;
using test_support::without;

// The cast matters because std::toupper is undefined for a negative char.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
// Without a digest the entry gets the true one of its bytes. A given digest is written unchecked,
// which lets a case send a wrong or differently written one.
json::Value image_entry(std::string_view bytes, std::string_view digest = {}) {
    json::Object asset{{"sha256", json::Value(digest.empty() ? text::sha256_hex(bytes) : std::string(digest))}};
    return json::Value(json::Object{{"asset", json::Value(std::move(asset))}, {"base64", json::Value(text::base64_encode(bytes))}});
}

// Set-up stores three events: two photo imports and version v1 of a pack that holds both photos.
// The tests then export that version, send it back, or import a fresh batch next to it.
class ManualPackFileTest : public ManualTest {
protected:
    void SetUp() override {
        ManualTest::SetUp();
        front_png_ = png_picture(6, 5);
        back_jpeg_ = jpeg_picture(8, 8);
        // The front photo describes itself in full while the back one leaves out side, layer and
        // view_level, so the export test sees both given and absent members.
        front_ = imported(front_png_, R"({"title":"Front","side":"top side","layer":"L1","view_level":"overview"})");
        back_ = imported(back_jpeg_, R"({"title":"Back","image_type":"SCHEMATIC"})");
        // The save needs the ids of both photos, so it comes last. Its record is kept as the value
        // that exports and restores are compared with.
        version_ = must("manual_pack_save", with(technician(R"({"pack_id":"logic board","version":"v1","model":"iPhone14,2",
            "revision":"A","variant":"820-02652"})"), "asset_ids", json::Value(json::Array{json::Value(front_), json::Value(back_)})));
    }
    // Runs the technician's import, so the photo gets a manual record that an export can read its
    // descriptions from. Members of the extra text replace the defaults, as the title "Front"
    // replaces "t".
    std::string imported(std::string_view picture, std::string_view extra) {
        json::Value data = technician(R"({"model":"iPhone14,2","revision":"A","variant":"820-02652","image_type":"PCB",
            "title":"t","source":"bench","rights_note":"mine","rights_declared":true})");
        // Held in a variable because the loop refers to its members, and a temporary in the loop
        // header could be gone before the first pass.
        const json::Value descriptions = parse(extra);
        for (const json::Member& member : descriptions.as_object()) data.as_object().insert(member.key, member.value);
        data.as_object().insert("base64", json::Value(text::base64_encode(picture)));
        return must("manual_import", data).get("asset_id")->as_string();
    }
    // The pack_id asked for is the entity key of the saved version, not the pack's own name "logic
    // board".
    json::Value exported() { return must("manual_pack_export", R"({"pack_id":")" + entity_of(version_) + R"("})"); }
    // The page's restore: the file's keys, then its own over them.
    json::Value restore(json::Value file, std::string_view version) {
        // The new version goes at the top level, where the import reads it; the "v1" inside the
        // file's pack member is not used. The rights declaration must be added because an exported
        // file has none.
        file = technician(std::move(file));
        file.as_object().insert("version", json::Value(version));
        file.as_object().insert("rights_declared", true);
        return file;
    }
    // A batch of new photos in the file's shape.
    json::Value batch(json::Array images, std::string_view version = "new") {
        // The pack leaves out source, rights_note and the descriptive members, so an import of a
        // plain batch shows the defaults unless a test adds them.
        json::Value data = technician(R"({"schema_version":1,"rights_declared":true,"pack":{"pack_id":"bench set",
            "model":"iPhone14,2","revision":"A","variant":"820-02652"}})");
        data.as_object().insert("version", json::Value(version));
        data.as_object().insert("images", json::Value(std::move(images)));
        return data;
    }
    // The row counts of the tables a pack import can add to. Equal counts before and after show
    // that a refused import left nothing behind in them.
    struct Counts {
        std::int64_t events, sources, boards, assets;
        bool operator==(const Counts&) const = default;
    };
    Counts counts() { return {event_count(), count_rows("sources"), count_rows("boards"), count_rows("assets")}; }

    std::string front_png_, back_jpeg_, front_, back_;
    json::Value version_;
};

TEST_F(ManualPackFileTest, ExportCarriesTheVersionAndEachPhoto) {
    const json::Value file = exported();
    EXPECT_EQ(*file.get("schema_version"), json::Value(1));
    // The whole version record is embedded, not a selection of its members.
    EXPECT_EQ(*file.get("pack"), version_);
    EXPECT_EQ(file.get("usage_scope")->as_string(), "PERSONAL_USE");
    EXPECT_EQ(file.get("distribution_authorized")->get_bool(), false);
    const json::Array& images = file.get("images")->as_array();
    // Stops the test here if the size is wrong, since the lines below index both images.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].get("base64")->as_string(), text::base64_encode(front_png_));
    const json::Value& front = *images[0].get("asset");
    EXPECT_EQ(front.get("id")->as_string(), front_);
    // Title, side, layer, view_level and variant are laid over the asset from the newest
    // technician record; the id and the digest stay those of the stored photo.
    EXPECT_EQ(front.get("title")->as_string(), "Front");
    EXPECT_EQ(front.get("side")->as_string(), "top side");
    EXPECT_EQ(front.get("layer")->as_string(), "L1");
    EXPECT_EQ(front.get("view_level")->as_string(), "overview");
    EXPECT_EQ(front.get("variant")->as_string(), "820-02652");
    EXPECT_EQ(front.get("sha256")->as_string(), text::sha256_hex(front_png_));
    const json::Value& back = *images[1].get("asset");
    EXPECT_EQ(back.get("image_type")->as_string(), "SCHEMATIC");
    // The technician record holds "UNKNOWN" for a side that was not sent. For view_level it has no
    // value, and the export writes that as null.
    EXPECT_EQ(back.get("side")->as_string(), "UNKNOWN");
    EXPECT_TRUE(back.get("view_level")->is_null());
    EXPECT_EQ(exported(), file);
    // An export only reads, so the three events of set-up are still the only ones.
    EXPECT_EQ(count_rows("manual_events"), 3);
}

TEST_F(ManualPackFileTest, ExportRefusals) {
    // This photo has no technician record, so the export takes the early return. It lies on the
    // front photo's board, which matches the model, revision and variant that the save names.
    const std::string plain = photo_on(select_row_where(db(), "assets", front_).value().get("board_id")->as_string(), 20);
    const json::Value plain_version = must("manual_pack_save", with(technician(R"({"pack_id":"p","version":"v","model":"iPhone14,2",
        "revision":"A","variant":"820-02652"})"), "asset_ids", json::Value(json::Array{json::Value(plain)})));
    // A photo of the atlas's own import keeps its plain record.
    const json::Value plain_file = must("manual_pack_export", R"({"pack_id":")" + entity_of(plain_version) + R"("})");
    EXPECT_EQ(*plain_file.get("images")->as_array().at(0).get("asset"), select_row_where(db(), "assets", plain).value());

    // These rows are put in under chosen keys, without going through the save action, so that the
    // export meets photo lists that are malformed or name a photo that is not stored.
    add_row("manual_pack_save", "odd", R"({"action":"manual_pack_save","asset_ids":[5]})");
    add_row("manual_pack_save", "not_a_list", R"({"action":"manual_pack_save","asset_ids":"a"})");
    add_row("manual_pack_save", "gone", R"({"action":"manual_pack_save","asset_ids":["nowhere"]})");
    struct Case {
        const char* name;
        std::string data;
        const char* expected;
    };
    // The photo record case names the first event of set-up, an import. The key is found, but its
    // action is not a pack save, which gives INVALID_PACK and not NOT_FOUND.
    const Case cases[] = {
        {"no data", "null", "REQUIRED_FIELD"},
        {"pack id of 257 bytes", R"({"pack_id":")" + std::string(257, 'p') + R"("})", "INPUT_LIMIT"},
        {"unknown", R"({"pack_id":"none"})", "NOT_FOUND"},
        {"a photo record", R"({"pack_id":")" + entity_of(must("manual_inventory", "{}").get("events")->as_array().at(0)) + R"("})", "INVALID_PACK"},
        {"photo list not a list", R"({"pack_id":"not_a_list"})", "INVALID_PACK"},
        {"photo id not a text", R"({"pack_id":"odd"})", "REQUIRED_FIELD"},
        {"photo no longer stored", R"({"pack_id":"gone"})", "NOT_FOUND"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_pack_export", c.data), c.expected) << c.name;
    // The trigger has to go first because it blocks updates of assets. The bytes then change while
    // the stored digest stays, and the export must notice. This damages the database, so it comes
    // last in the test.
    ASSERT_TRUE(db().exec("DROP TRIGGER assets_no_update; UPDATE assets SET bytes=x'00' WHERE id='" + back_ + "'"));
    EXPECT_EQ(code_of("manual_pack_export", R"({"pack_id":")" + entity_of(version_) + R"("})"), "IMAGE_INTEGRITY_MISMATCH");
}

// Both digests are already stored on the pack's board, so each entry resolves to the existing id
// and no photo is imported. The order of the ids follows the order of the images.
TEST_F(ManualPackFileTest, RestoreReusesStoredPhotos) {
    const json::Value file = exported();
    const Counts before = counts();
    const json::Value restored = must("manual_pack_import", restore(file, "v2"));
    expect_stored(restored);
    EXPECT_EQ(restored.get("version")->as_string(), "v2");
    EXPECT_EQ(*restored.get("asset_ids"), *version_.get("asset_ids"));
    EXPECT_EQ(*restored.get("checksums"), *version_.get("checksums"));
    // The one added event is the new version itself.
    EXPECT_EQ(counts(), (Counts{before.events + 1, before.sources, before.boards, before.assets}));

    // The file's own version exists: nothing of the import remains.
    json::Value again = restore(file, "v1");
    EXPECT_EQ(code_of("manual_pack_import", again), "PACK_VERSION_EXISTS");
    // The file's pack still carries "v1", but a missing top-level version is not filled in from
    // it.
    EXPECT_EQ(code_of("manual_pack_import", without(again, "version")), "REQUIRED_FIELD");
    EXPECT_EQ(counts(), (Counts{before.events + 1, before.sources, before.boards, before.assets}));
}

// The refusals come from three places: the import's own checks, the nested photo import and the
// nested save. Whichever one fails, photos taken in earlier in the same call must vanish with it.
TEST_F(ManualPackFileTest, ImportRefusalsLeaveNothing) {
    // Different widths give different bytes and so different digests. A later case can use the
    // same picture as new only because the earlier import was discarded.
    const std::string one = png_picture(30, 3), two = png_picture(31, 3), three = png_picture(32, 3);
    std::string exif_jpeg = jpeg_picture();
    // The segment goes after the two-byte start marker of the JPEG. Its length field 0x0010 counts
    // 16 bytes: itself (2), the Exif name with two zeros (6) and a TIFF header (8); with the
    // marker that makes 18. The explicit 18 keeps the zeros, which would otherwise end the string.
    // The literal is split because the E of Exif would be read as a further hex digit of \x10.
    exif_jpeg.insert(2, std::string("\xFF\xE1\x00\x10" "Exif\x00\x00" "II*\x00\x08\x00\x00\x00", 18));
    const json::Value good = batch({image_entry(one), image_entry(two)});
    // One more than the limit of 32. The count is checked before any entry is decoded.
    json::Array thirty_three(33, image_entry(one));
    // A photo with this digest stored on a board of another revision.
    const std::string elsewhere = png_picture(40, 2);
    // The case depends on photo_on storing the same bytes for 37 as png_picture(40, 2) gives. If
    // either changes, the digest is no longer found and the entry counts as a new photo.
    photo_on(board("iPhone14,2", "820-99999"), 37);
    using Case = test_support::CodeCase;
    // With the same bytes twice, the first entry is imported and added to the list of stored
    // photos, so the second finds it and yields the same id; the save then refuses the repeated
    // id. The empty image decodes and its digest matches, so it gets as far as the nested import.
    // In the case of the third image two photos are already in when the last one fails.
    const Case cases[] = {
        {"no data", json::Value(), "PACK_SCHEMA_OR_RIGHTS"},
        {"schema 2", with(good, "schema_version", 2), "PACK_SCHEMA_OR_RIGHTS"},
        {"schema 1.0", with(good, "schema_version", 1.0), "PACK_SCHEMA_OR_RIGHTS"},
        {"schema as text", with(good, "schema_version", "1"), "PACK_SCHEMA_OR_RIGHTS"},
        {"schema -1", with(good, "schema_version", -1), "PACK_SCHEMA_OR_RIGHTS"},
        {"rights false", with(good, "rights_declared", false), "PACK_SCHEMA_OR_RIGHTS"},
        {"rights missing", without(good, "rights_declared"), "PACK_SCHEMA_OR_RIGHTS"},
        {"bound to another model", with(good, "bound_model", "iPhone13,2"), "DORER_MODEL_MISMATCH"},
        {"no images", with(good, "images", parse("[]")), "INVALID_PACK"},
        {"33 images, none decoded", with(good, "images", json::Value(thirty_three)), "INVALID_PACK"},
        {"images not a list", without(good, "images"), "INVALID_PACK"},
        {"no Base64", batch({parse(R"({"asset":{}})")}), "INVALID_IMAGE"},
        {"Base64 not decodable", batch({with(image_entry(one), "base64", "abc")}), "INVALID_IMAGE"},
        {"digest in upper case", batch({image_entry(one, upper(text::sha256_hex(one)))}), "CHECKSUM_MISMATCH"},
        {"no digest", batch({with(image_entry(one), "asset", parse("{}"))}), "CHECKSUM_MISMATCH"},
        {"stored on another revision", batch({image_entry(elsewhere)}), "BOARD_SCOPE_MISMATCH"},
        {"same bytes twice", batch({image_entry(one), image_entry(one)}), "DUPLICATE_IMAGE"},
        {"third image refused", batch({image_entry(one), image_entry(two), image_entry(exif_jpeg)}), "JPEG_EXIF_UNSUPPORTED"},
        {"empty image", batch({image_entry("")}), "IMAGE_LIMIT"},
        {"model not exact", with(good, "pack", parse(R"({"pack_id":"p","model":"iphone14,2","revision":"A"})")), "EXACT_IPHONE_MODEL_REQUIRED"},
        {"no model", with(good, "pack", parse(R"({"pack_id":"p","revision":"A"})")), "REQUIRED_FIELD"},
        {"no case", without(good, "case_ref"), "REQUIRED_FIELD"},
        {"title of 257 bytes", batch({with(image_entry(three), "asset", json::Value(json::Object{
             {"sha256", json::Value(text::sha256_hex(three))}, {"title", json::Value(std::string(257, 't'))}}))}), "INPUT_LIMIT"},
    };
    // Taken after the photo on the other board is stored, so that row is part of the baseline.
    const Counts before = counts();
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_pack_import", c.data), c.expected) << c.name;
    EXPECT_EQ(counts(), before);
    // The next call works.
    must("manual_pack_import", good);
}

// Three entries cover the sources of a description: one with only a digest, one with its own title
// and layer, and one already stored. The entry's text wins over the pack's, and the pack's over
// the default.
TEST_F(ManualPackFileTest, NewPhotosTakeTheirDescriptionsFromEntryPackOrDefaults) {
    const std::string one = png_picture(30, 3), two = png_picture(31, 3);
    json::Value named = image_entry(two);
    named.as_object().find("asset")->as_object().insert("title", "Named");
    named.as_object().find("asset")->as_object().insert("layer", "L2");
    json::Value data = batch({image_entry(one), named, image_entry(front_png_)});
    // The first photo has no layer and takes L9 from here, while the second keeps its own L2.
    data.as_object().find("pack")->as_object().insert("layer", "L9");
    data.as_object().find("pack")->as_object().insert("source", "old drive");
    const json::Value version = must("manual_pack_import", data);
    const json::Array& asset_ids = version.get("asset_ids")->as_array();
    ASSERT_EQ(asset_ids.size(), 3u);
    // The front photo came in with another pack, but it lies on the same board, so its id is
    // reused in third place.
    EXPECT_EQ(asset_ids[2].as_string(), front_);
    EXPECT_EQ(version.get("source")->as_string(), "old drive");
    // The version passes the pack's missing note on as null, whereas the photo's own record below
    // gets the default text.
    EXPECT_TRUE(version.get("rights_note")->is_null());

    // The query gives a result that holds an optional JSON text, hence the two value calls before
    // parsing.
    const json::Value first = parse(query_latest_manual_import(db(), asset_ids[0].as_string()).value().value());
    // A title does not fall back to the pack: without one in the entry, the digest takes its
    // place.
    EXPECT_EQ(first.get("title")->as_string(), text::sha256_hex(one));
    EXPECT_EQ(first.get("image_type")->as_string(), "PCB");
    EXPECT_EQ(first.get("layer")->as_string(), "L9");
    // Neither the entry nor the pack names a view level, so the last fallback applies.
    EXPECT_EQ(first.get("view_level")->as_string(), "UNKNOWN");
    EXPECT_EQ(first.get("source")->as_string(), "old drive");
    EXPECT_EQ(first.get("rights_note")->as_string(), "Personal storage declared; not distribution permission");
    const json::Value second = parse(query_latest_manual_import(db(), asset_ids[1].as_string()).value().value());
    EXPECT_EQ(second.get("title")->as_string(), "Named");
    EXPECT_EQ(second.get("layer")->as_string(), "L2");
}

}  // namespace
}  // namespace vkr::atlas
