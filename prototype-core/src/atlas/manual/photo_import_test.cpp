// A technician's photo import: the checks in their order, the duplicate count over every
// photo of the atlas, the board found or made, and the record as stored.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"
#include "photo/photos_for_tests.h"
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

// Writes the value with its highest byte first, as PNG stores its integers: 8001 is 0x1F41 and
// becomes 00 00 1F 41. It overwrites in place, so the string must already reach at + 3.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}
// The check reads the header only, so a small picture with an edited header stands in for a
// large one.
std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    std::string png = png_picture(7, 7);
    // The IHDR data starts after the 8-byte signature, the 4-byte chunk length and the 4-byte
    // chunk type, so the width is at 8 + 4 + 4 = 16 and the height at 20. Nothing else changes:
    // the pixel data is still that of a 7 x 7 picture.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    return png;
}
json::Value base64_of(std::string_view bytes) { return json::Value(text::base64_encode(bytes)); }

class ManualImportTest : public ManualTest {
protected:
    // A request that passes every check for a valid, new picture. Blanks surround some texts to
    // tell the trimmed values used for checks and the source from the record, which keeps them as
    // sent. There is no side member, so the record has to fall back to UNKNOWN, and verified is
    // sent as true to show that it does not survive.
    json::Value request(std::string_view picture) {
        return with(technician(R"({"model":"iPhone14,2","revision":"A","image_type":" PCB ","title":" Main board ",
            "source":"bench camera","rights_note":" my own photo ","rights_declared":true,"variant":"820-02652",
            "layer":"top","view_level":"overview","extra":{"k":[1,1.0]},"label_only":true,"verified":true})"),
                    "base64", base64_of(picture));
    }
    // Row counts for all that an import can write: its record, the source, the board and the
    // photo. The defaulted comparison lets one EXPECT_EQ show that a refused call left nothing in
    // any of them.
    struct Counts {
        std::int64_t events, sources, boards, assets;
        bool operator==(const Counts&) const = default;
    };
    Counts counts() { return {event_count(), count_rows("sources"), count_rows("boards"), count_rows("assets")}; }
};

// The expected codes follow the order of the checks in the action, and the final call shows that
// the refusals do not stop a good import afterwards.
TEST_F(ManualImportTest, ChecksInOrderWriteNothing) {
    const std::string png = png_picture(5, 4);
    const json::Value good = request(png);
    std::string exif_jpeg = jpeg_picture();
    // The segment goes in at offset 2, right after the two-byte start marker. Its length field
    // 0x0010 counts itself, the 6 bytes of the Exif name and the 8 bytes of TIFF header: 2 + 6 + 8
    // = 16, and with the FF E1 marker 18. The explicit 18 is needed because the text contains zero
    // bytes, and the literal is split after \x10 because the E of Exif would otherwise be read as
    // another hex digit.
    exif_jpeg.insert(2, std::string("\xFF\xE1\x00\x10" "Exif\x00\x00" "II*\x00\x08\x00\x00\x00", 18));
    const std::string padded = text::base64_encode(png_picture(2, 2));
    // Were there no padding to cut off, the case "Base64 without padding" would send valid text
    // and test nothing, so the test stops here if the picture's size ever changes that.
    ASSERT_TRUE(padded.ends_with("="));
    using Case = test_support::CodeCase;
    // An overlong title gives INPUT_LIMIT but an overlong source gives REQUIRED_FIELD, because
    // they go through different readers. 16001 x 1 has few pixels, so it is refused for its width
    // alone, while 8000 x 8001 is one row more than the largest picture a later test stores. The
    // last four cases fail after create_source has already succeeded, so they also test that its
    // row is taken back.
    const Case cases[] = {
        {"no model", without(good, "model"), "REQUIRED_FIELD"},
        {"long model", with(good, "model", json::Value(std::string(257, 'm'))), "INPUT_LIMIT"},
        // The bound model is compared before any image check.
        {"bound to another model", with(with(good, "bound_model", "iPhone13,2"), "base64", 5), "DORER_MODEL_MISMATCH"},
        {"bound with a blank", with(good, "bound_model", "iPhone14,2 "), "DORER_MODEL_MISMATCH"},
        {"no revision", with(good, "revision", " "), "REQUIRED_FIELD"},
        {"no image type", without(good, "image_type"), "REQUIRED_FIELD"},
        {"image type in lower case", with(good, "image_type", "pcb"), "INVALID_IMAGE_TYPE"},
        {"image type of 257 bytes", with(good, "image_type", json::Value(std::string(257, 'P'))), "INPUT_LIMIT"},
        {"Base64 as number", with(good, "base64", 5), "INVALID_IMAGE"},
        {"Base64 null", with(good, "base64", nullptr), "INVALID_IMAGE"},
        {"Base64 empty", with(good, "base64", ""), "IMAGE_LIMIT"},
        {"Base64 with line break", with(good, "base64", json::Value(text::base64_encode(png).insert(8, "\n"))), "INVALID_IMAGE"},
        {"Base64 without padding", with(good, "base64", json::Value(padded.substr(0, padded.find('=')))), "INVALID_IMAGE"},
        {"byte after the PNG end", with(good, "base64", base64_of(png + "x")), "INVALID_IMAGE"},
        {"text, not a picture", with(good, "base64", base64_of("GIF89a")), "INVALID_IMAGE"},
        {"JPEG with EXIF", with(good, "base64", base64_of(exif_jpeg)), "JPEG_EXIF_UNSUPPORTED"},
        {"8000 x 8001", with(good, "base64", base64_of(png_claiming(8000, 8001))), "IMAGE_LIMIT"},
        {"16001 wide", with(good, "base64", base64_of(png_claiming(16001, 1))), "IMAGE_LIMIT"},
        {"no title", without(good, "title"), "REQUIRED_FIELD"},
        {"title of 257 bytes", with(good, "title", json::Value(std::string(257, 't'))), "INPUT_LIMIT"},
        {"no source", with(good, "source", 7), "REQUIRED_FIELD"},
        {"source of 4001 bytes", with(good, "source", json::Value(std::string(4001, 's'))), "REQUIRED_FIELD"},
        {"no rights note", without(good, "rights_note"), "REQUIRED_FIELD"},
        {"rights as text", with(good, "rights_declared", "true"), "RIGHTS_DECLARATION_REQUIRED"},
        {"rights left out", without(good, "rights_declared"), "RIGHTS_DECLARATION_REQUIRED"},
        {"variant empty", with(good, "variant", ""), "REQUIRED_FIELD"},
        {"variant of blanks", with(good, "variant", "  "), "REQUIRED_FIELD"},
        {"variant of 257 bytes", with(good, "variant", json::Value(std::string(257, 'v'))), "INPUT_LIMIT"},
        {"model not exact", with(good, "model", "iphone14,2"), "EXACT_IPHONE_MODEL_REQUIRED"},
    };
    // Compared with the state before the loop, not with zero, so the test does not depend on what
    // the setup stores.
    const Counts before = counts();
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_import", c.data), c.expected) << c.name;
    EXPECT_EQ(counts(), before);
    // The next call works.
    expect_stored(must("manual_import", good));
}

// Follows one import through all its rows: the record names the photo, the photo its board, and
// the board its source.
TEST_F(ManualImportTest, RecordAsStoredAndWhatItWrites) {
    const std::string png = png_picture(5, 4);
    const json::Value row = must("manual_import", request(png));
    expect_stored(row);
    // The picture itself is dropped from the record, which points to the stored photo by asset_id
    // and keeps its digest.
    EXPECT_EQ(row.get("base64"), nullptr);
    EXPECT_EQ(row.get("label_only"), nullptr);
    // The record keeps the title with its blanks; the source row checked further down holds the
    // trimmed one.
    EXPECT_EQ(row.get("title")->as_string(), " Main board ");
    EXPECT_EQ(row.get("image_type")->as_string(), " PCB ");
    EXPECT_EQ(*row.get("extra"), parse(R"({"k":[1,1.0]})"));
    EXPECT_EQ(row.get("view_level")->as_string(), "overview");
    // The request names no side. The record says so, although the photo row gets the fixed side
    // front.
    EXPECT_EQ(row.get("side")->as_string(), "UNKNOWN");
    EXPECT_EQ(row.get("layer")->as_string(), "top");
    EXPECT_EQ(row.get("sha256")->as_string(), text::sha256_hex(png));
    EXPECT_EQ(row.get("usage_scope")->as_string(), "PERSONAL_USE");
    EXPECT_EQ(row.get("rights_status")->as_string(), "DECLARED_NOT_REVIEWED");
    EXPECT_EQ(row.get("verified")->get_bool(), false);
    EXPECT_EQ(row.get("action")->as_string(), "manual_import");

    // From here on the rows are read back from the tables, to check what the atlas actions stored
    // and not only what the call returned.
    const json::Value asset = select_row_where(db(), "assets", row.get("asset_id")->as_string()).value();
    EXPECT_EQ(asset.get("side")->as_string(), "front");
    EXPECT_EQ(asset.get("status")->as_string(), "DRAFT_UNVERIFIED");
    EXPECT_EQ(asset.get("sha256")->as_string(), text::sha256_hex(png));
    const json::Value board = select_row_where(db(), "boards", asset.get("board_id")->as_string()).value();
    // The board code is the variant of the request, since no board existed and one had to be made.
    EXPECT_EQ(board.get("board_code")->as_string(), "820-02652");
    const json::Value source = select_row_where(db(), "sources", board.get("source_id")->as_string()).value();
    EXPECT_EQ(source.get("title")->as_string(), "Main board");
    EXPECT_EQ(source.get("locator")->as_string(), "bench camera");
    EXPECT_EQ(source.get("author")->as_string(), "Minh");
    EXPECT_EQ(source.get("rights_basis")->as_string(), "PERSONAL_DECLARATION");
    // The technician's rights note, trimmed, becomes the evidence of the source.
    EXPECT_EQ(source.get("rights_evidence")->as_string(), "my own photo");
}

TEST_F(ManualImportTest, OneBoardPerIdentityAndEveryPhotoCountsForDuplicates) {
    const json::Value first = must("manual_import", request(png_picture(5, 4)));
    // A different picture with the same model, revision and variant: it passes the duplicate test
    // and then finds the board made by the first import.
    const json::Value second = must("manual_import", with(request(jpeg_picture(6, 6)), "title", "other"));
    EXPECT_EQ(count_rows("boards"), 1);
    // A source is made for each import, even when the board is reused.
    EXPECT_EQ(count_rows("sources"), 2);
    const json::Value second_board = select_row_where(db(), "boards",
        select_row_where(db(), "assets", second.get("asset_id")->as_string()).value().get("board_id")->as_string()).value();
    // The board keeps the source of the first import.
    EXPECT_EQ(*second_board.get("source_id"),
              *select_row_where(db(), "boards", select_row_where(db(), "assets", first.get("asset_id")->as_string())
                                                    .value().get("board_id")->as_string()).value().get("source_id"));

    // The same bytes again are refused before the declarations are read.
    EXPECT_EQ(code_of("manual_import", without(without(request(png_picture(5, 4)), "title"), "rights_declared")),
              "DUPLICATE_IMAGE");
    // A photo of the atlas's own import is a duplicate too.
    photo_on(board("iPhone14,2", "820-00001"), 11);
    // png_picture(14, 2) has to give the same bytes as the photo that photo_on makes for the
    // number 11; if one changes, so must the other. That photo lies on board 820-00001, so the
    // refusal also shows that the digest is counted across boards.
    EXPECT_EQ(code_of("manual_import", request(png_picture(14, 2))), "DUPLICATE_IMAGE");
    // A variant with blanks does not match the stored trimmed code, and the board exists.
    EXPECT_EQ(code_of("manual_import", with(request(png_picture(9, 9)), "variant", " 820-02652 ")), "BOARD_ALREADY_EXISTS");
    // Without a variant the board code is "UNKNOWN": a second board.
    const json::Value unknown = must("manual_import", without(request(png_picture(9, 9)), "variant"));
    // The same 9 x 9 picture was refused just before with BOARD_ALREADY_EXISTS. That it can be
    // imported now shows that the refused call did not store it.
    EXPECT_EQ(unknown.get("variant")->as_string(), "UNKNOWN");
    // Two boards made by the imports, 820-02652 and UNKNOWN, plus the one made directly for the
    // atlas photo.
    EXPECT_EQ(count_rows("boards"), 2 + 1);
}

TEST_F(ManualImportTest, ReferenceOnlyBoardRefusesTheImport) {
    const std::string source = make_source("REFERENCE_ONLY");
    // This board has the identity the request asks for, so the import finds it and makes none of
    // its own; its source then decides the outcome.
    make_board(source, "iPhone14,2", "820-02652");
    const json::Value data = request(png_picture(5, 4));
    // Counted after make_source, so the comparison below concerns only the source that the import
    // itself creates before it is refused.
    const std::int64_t sources = count_rows("sources");
    EXPECT_EQ(code_of("manual_import", data), "REFERENCE_ONLY_SOURCE");
    EXPECT_EQ(count_rows("sources"), sources);
    EXPECT_EQ(count_rows("assets"), 0);
}

TEST_F(ManualImportTest, LargestAcceptedPictureSize) {
    // A real one: a header claiming the size is no longer enough, the photo is decoded.
    const json::Value row = must("manual_import", request(photo::test_support::jpeg_photo(8000, 8000)));
    // The width stored with the photo is that of the picture, which shows that 8000 x 8000 is
    // within the limit and is not scaled down.
    EXPECT_EQ(select_row_where(db(), "assets", row.get("asset_id")->as_string()).value().get("width")->get_u64(), 8000u);
    // The claimed size passes the limit, so the answer is INVALID_IMAGE and not the IMAGE_LIMIT
    // that 8000 x 8001 gets: the data behind the header does not fill such a picture.
    EXPECT_EQ(code_of("manual_import", request(png_claiming(8000, 8000))), "INVALID_IMAGE");
}

TEST_F(ManualImportTest, EveryPhotoIsDecodedWholeBeforeItIsStored) {
    using photo::test_support::JpegColour;
    using photo::test_support::PngColour;
    namespace fixture = photo::test_support;
    const std::string jpeg = fixture::jpeg_photo(80, 48);
    const std::string progressive = fixture::jpeg_photo(80, 48, {.progressive = true});
    const std::string png = fixture::png_photo(80, 48);
    // Put back after cutting a JPEG in half, so that the file still ends as a JPEG should and only
    // the missing picture data can give it away.
    const std::string end_marker("\xFF\xD9", 2);
    std::string damaged_idat = png;
    // The 4 bytes of the chunk type come first, so this flips bits 20 bytes into the compressed
    // data. The file keeps its length and its chunk layout.
    damaged_idat[png.find("IDAT") + 24] ^= 0x5A;
    // A second frame header with another size: the header check takes the last, the
    // decoder the first.
    std::string two_sizes = jpeg;
    const std::size_t frame = jpeg.find("\xFF\xC0");
    // The length field does not count the 2 marker bytes, hence the + 2. Reading only its low byte
    // is enough because a frame header is short: with three components it is 8 + 3 * 3 = 17, so 19
    // bytes are copied.
    const std::size_t frame_length = static_cast<std::uint8_t>(jpeg[frame + 3]) + 2;
    std::string other_frame = jpeg.substr(frame, frame_length);
    // Marker 2, length 2, precision 1, height 2, then the width at offsets 7 and 8. Both 80 and 40
    // fit in the low byte, so offset 8 is the only one to change.
    other_frame[8] = 40;  // width 80 -> 40
    two_sizes.insert(frame + frame_length, other_frame);
    // Unlike the shared CodeCase, this holds raw photo bytes, and a case may expect success.
    struct Case {
        const char* name;
        std::string photo;
        const char* expected;  // "" when stored
    };
    const Case cases[] = {
        {"baseline JPEG", jpeg, ""},
        {"progressive 4:4:4 JPEG", fixture::jpeg_photo(80, 48, {.progressive = true, .full_chroma = true}), ""},
        {"grey JPEG", fixture::jpeg_photo(80, 48, {.colour = JpegColour::Grey}), ""},
        {"Adobe CMYK JPEG", fixture::jpeg_photo(80, 48, {.colour = JpegColour::Cmyk}), ""},
        {"YCCK JPEG", fixture::jpeg_photo(80, 48, {.colour = JpegColour::Ycck}), ""},
        {"16-bit PNG", fixture::png_photo(80, 48, {.depth = 16}), ""},
        {"RGBA PNG", fixture::png_photo(80, 48, {.colour = PngColour::Rgba}), ""},
        {"palette PNG", fixture::png_photo(80, 48, {.colour = PngColour::PaletteWithTransparency}), ""},
        {"interlaced PNG", fixture::png_photo(80, 48, {.interlaced = true}), ""},
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2) + end_marker, "INVALID_IMAGE"},
        {"truncated progressive JPEG", progressive.substr(0, progressive.size() / 2) + end_marker, "INVALID_IMAGE"},
        {"PNG with a damaged IDAT", damaged_idat, "INVALID_IMAGE"},
        {"JPEG whose frame headers disagree", two_sizes, "INVALID_IMAGE"},
    };
    for (const Case& c : cases) {
        // Counted anew for each case, because every accepted photo adds rows.
        const Counts before = counts();
        // The case name becomes the board code, so each case needs a board of its own. A board or
        // source made on the way to a refusal would therefore show in the counts.
        const json::Value data = with(request(c.photo), "variant", json::Value(std::string(c.name)));
        if (c.expected[0] == '\0') {
            expect_stored(must("manual_import", data));
        } else {
            EXPECT_EQ(code_of("manual_import", data), c.expected) << c.name;
            EXPECT_EQ(counts(), before) << c.name << ": nothing of a refused photo stays";
        }
    }
}

}  // namespace
}  // namespace vkr::atlas
