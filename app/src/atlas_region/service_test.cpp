// Photo tiles: the tile maths on small drawn photos of every kind, and the worker through
// the command on a real atlas file, with the refusals of each step.
#include "atlas_region/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "atlas_region/atlas_rows_for_tests.h"
#include "atlas_region/command.h"
#include "atlas_region/photos_for_tests.h"
#include "atlas_region/tile_cache.h"
#include "photo/photo_rows.h"
#include "photo/photos_for_tests.h"
#include "base/file_io.h"
#include "command_list.h"
#include "json/writer.h"
#include "text/base64.h"
#include "text/sha256.h"
#include "text/utf8.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::PhotoKind;

// The span only borrows the string's bytes, so the string must stay alive for as long as the span
// is used.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "WxH" of the tile as its PNG decodes, beside the stated size; or the in-band code, or the failure.
std::string cut(const std::string& photo, std::uint32_t x, std::uint32_t y, std::uint32_t level,
                std::size_t max_png_bytes = kMaxTilePngBytes) {
    // Checking the bytes against the digest happens before this step, so any text will do as the
    // digest here.
    const Result<json::Value> tile = crop_region_tile_png(bytes_of(photo), x, y, level, "digest", max_png_bytes);
    // A bare code is a failed result and a code in braces is an answer that carries an error. The
    // table tests rely on the difference, since INVALID_REGION can come back in both forms through
    // the command.
    if (!tile) return tile.error().code;
    if (const json::Value* error = tile->get("error")) return "{" + error->as_string() + "}";
    const auto png = text::base64_decode(tile->get("base64")->as_string());
    // Base64 that does not decode turns into an empty string here, so a broken answer shows up as
    // a size mismatch to compare and not as a read of a missing value.
    const test_support::DecodedTile decoded = test_support::decode_tile(png.value_or(""));
    const std::string stated = json::compact_json_text(*tile->get("width")) + "x" + json::compact_json_text(*tile->get("height"));
    const std::string seen = std::to_string(decoded.width) + "x" + std::to_string(decoded.height);
    // A disagreement returns both sizes, which can equal no expected "WxH", so the calling test
    // fails and prints the two of them.
    return seen == stated ? seen : "stated " + stated + " decoded " + seen;
}

// Scaled sides round up and tiles start at multiples of 512. For 1001 x 600 at level 1 that gives
// (1001 + 1) / 2 = 501 by 300; at level 0 the tile at 512, 512 has 1001 - 512 = 489 by 600 - 512 =
// 88.
TEST(RegionTiles, TileMathsOnDrawnPhotos) {
    const std::string png1300 = test_support::halves_photo(1300, 3, IFF_PNG);
    const std::string png1024 = test_support::halves_photo(1024, 2, IFF_PNG);
    const std::string png1000 = test_support::halves_photo(1000, 2, IFF_PNG);
    const std::string png1001 = test_support::halves_photo(1001, 600, IFF_PNG);
    const std::string png40000 = test_support::halves_photo(40'000, 1, IFF_PNG);
    const std::string jpeg1001 = test_support::halves_photo(1001, 600, IFF_JFIF_JPEG);
    const std::string jpeg40000 = test_support::halves_photo(40'000, 8, IFF_JFIF_JPEG);
    struct Case {
        const char* name;
        // Only a reference is held, so the photos above must outlive the table.
        const std::string& photo;
        std::uint32_t x, y, level;
        const char* expected;
    };
    // An offset must lie on the grid and inside the scaled photo: 256 fails the first rule, while
    // 1024 on a photo 1024 wide fails the second because its last column is 1023. At level 8,
    // 40000 / 256 = 156.25 rounds up to 157, so x 512 is already outside. At level 4, 40000 / 16 =
    // 2500, so the second tile is a full 512 wide, and a height of 8 still leaves one row.
    const Case cases[] = {
        {"1300 wide, first tile", png1300, 0, 0, 0, "512x3"},
        {"1300 wide, last tile", png1300, 1024, 0, 0, "276x3"},
        {"1300 wide, past the end", png1300, 1536, 0, 0, "{INVALID_REGION}"},
        {"off the grid", png1300, 256, 0, 0, "{INVALID_REGION}"},
        {"y off the grid", png1001, 0, 100, 0, "{INVALID_REGION}"},
        {"x equal to the scaled width", png1024, 1024, 0, 0, "{INVALID_REGION}"},
        {"1000 wide at level 1", png1000, 0, 0, 1, "500x1"},
        {"1000 wide at level 1, x 512", png1000, 512, 0, 1, "{INVALID_REGION}"},
        {"1001 wide rounds up", png1001, 0, 0, 1, "501x300"},
        {"second row of tiles", png1001, 512, 512, 0, "489x88"},
        {"40000 wide at level 8", png40000, 0, 0, 8, "157x1"},
        {"40000 wide at level 8, x 512", png40000, 512, 0, 8, "{INVALID_REGION}"},
        {"JPEG 1001 wide at level 1", jpeg1001, 0, 0, 1, "501x300"},
        {"JPEG at level 3", jpeg1001, 0, 0, 3, "126x75"},
        {"JPEG past 1/8", jpeg1001, 0, 0, 5, "32x19"},
        {"JPEG last tile at level 0", jpeg1001, 512, 512, 0, "489x88"},
        {"JPEG 40000 wide at level 8", jpeg40000, 0, 0, 8, "157x1"},
        {"JPEG 40000 wide at level 4, second tile", jpeg40000, 512, 0, 4, "512x1"},
    };
    // All cases share this one expectation, so the name in the message is what tells which of them
    // failed.
    for (const Case& c : cases) EXPECT_EQ(cut(c.photo, c.x, c.y, c.level), c.expected) << c.name;
}

// The same size in each pixel format must give the same tile sizes, so the expected values are
// computed once per level and do not depend on the kind of photo.
TEST(RegionTiles, EveryKindOfPhotoAtEveryLevel) {
    const std::string photos[] = {
        test_support::halves_photo(1300, 700, IFF_PNG),
        test_support::halves_photo(1300, 700, IFF_PNG, PhotoKind::Rgba),
        test_support::halves_photo(1300, 700, IFF_PNG, PhotoKind::Gray),
        test_support::halves_photo(1300, 700, IFF_PNG, PhotoKind::Binary),
        test_support::interlaced_png(1300, 700),
        test_support::halves_photo(1300, 700, IFF_JFIF_JPEG),
        test_support::halves_photo(1300, 700, IFF_JFIF_JPEG, PhotoKind::Gray),
    };
    for (std::size_t kind = 0; kind < std::size(photos); ++kind) {
        for (std::uint32_t level = 0; level <= 8; ++level) {
            // Adding 2^level - 1 before the shift rounds up. At level 3, 1307 >> 3 = 163 and 707
            // >> 3 = 88; at level 8 the photo is 6 x 3.
            const std::uint32_t width = (1300 + (1u << level) - 1) >> level, height = (700 + (1u << level) - 1) >> level;
            // The 1 is taken off first so that a width that is an exact multiple of 512 does not
            // point past the end: 1024 gives 512, not 1024. Here level 0 gives 1024, level 1 (650
            // wide) gives 512, and from level 2 on it is 0, so first and last are the same tile.
            const std::uint32_t last_x = (width - 1) / 512 * 512;
            const std::string first = std::to_string(std::min(width, 512u)) + "x" + std::to_string(std::min(height, 512u));
            const std::string last = std::to_string(std::min(width - last_x, 512u)) + "x" + std::to_string(std::min(height, 512u));
            EXPECT_EQ(cut(photos[kind], 0, 0, level), first) << "photo " << kind << " level " << level;
            EXPECT_EQ(cut(photos[kind], last_x, 0, level), last) << "photo " << kind << " level " << level;
        }
    }
}

TEST(RegionTiles, ATileShowsItsOwnPartOfThePhoto) {
    // Red left of x 650, blue right of it. At level 2 the scaled photo is 325 wide: its
    // pixel 40 lies in the red half and 300 in the blue; at level 0 the second tile is blue.
    for (const std::string& photo : {test_support::halves_photo(1300, 700, IFF_PNG), test_support::interlaced_png(1300, 700),
                                     test_support::halves_photo(1300, 700, IFF_JFIF_JPEG)}) {
        for (std::uint32_t level : {0u, 2u, 5u}) {
            const json::Value tile = crop_region_tile_png(bytes_of(photo), 0, 0, level, "d").value();
            // Nine tenths of the scaled width lands in the blue part: column 292 at level 2 and 36
            // at level 5. Level 0 gives 1170, which is outside a 512-pixel tile, so 500 is used
            // there.
            const std::uint32_t right = ((1300u >> level) * 9) / 10;
            const auto decoded = test_support::decode_tile(text::base64_decode(tile.get("base64")->as_string()).value(),
                                                           level == 0 ? 40 : static_cast<int>(40u >> level), right > 511 ? 500 : right);
            EXPECT_GT(decoded.red_at_left, 180u) << "level " << level;
            // At level 0 the first tile ends at column 511, before the colour changes at 650, so
            // it has no blue to look for.
            if (level != 0) {
                EXPECT_GT(decoded.blue_at_right, 180u) << "level " << level;
            }
        }
        // This tile covers photo columns 1024 to 1299, and its column 200 is photo column 1224,
        // well right of the change.
        const json::Value second = crop_region_tile_png(bytes_of(photo), 1024, 0, 0, "d").value();
        EXPECT_GT(test_support::decode_tile(text::base64_decode(second.get("base64")->as_string()).value(), 0, 200).blue_at_right, 180u);
    }
}

TEST(RegionTiles, SizesFromTheHeaderAreRefusedBeforeDecoding) {
    struct Case {
        std::string photo;
        const char* expected;
    };
    std::string jpeg_no_height = test_support::halves_photo(16, 16, IFF_JFIF_JPEG);
    const std::size_t frame = jpeg_no_height.find("\xFF\xC0");
    // Without the frame marker the two writes below would index from npos, so the test stops here.
    ASSERT_NE(frame, std::string::npos);
    // After the two marker bytes, the two length bytes and the precision byte come the two bytes
    // of the height, at offsets 5 and 6. Zeroing both leaves a JPEG that states no height.
    jpeg_no_height[frame + 5] = 0;
    jpeg_no_height[frame + 6] = 0;
    // The limit is on the product and is inclusive: 8000 x 8000 is exactly 64,000,000 and passes,
    // 8001 x 8000 is 64,008,000 and does not. A zero side gives a product of 0, under the limit,
    // yet is refused too. The largest sides would multiply to 1 in 32 bits, so the product has to
    // be taken in 64. Input that is no PNG or JPEG has no size to judge and fails as undecodable.
    const Case cases[] = {
        {test_support::png_header_only(8001, 8000), "{IMAGE_DIMENSION_LIMIT}"},
        // Accepted by size; this header has no pixels behind it.
        {test_support::png_header_only(8000, 8000), "REGION_DECODE_FAILED"},
        {test_support::png_header_only(0, 5), "{IMAGE_DIMENSION_LIMIT}"},
        {test_support::png_header_only(64'000'001, 1), "{IMAGE_DIMENSION_LIMIT}"},
        {test_support::png_header_only(4'294'967'295u, 4'294'967'295u), "{IMAGE_DIMENSION_LIMIT}"},
        {jpeg_no_height, "{IMAGE_DIMENSION_LIMIT}"},
        {"plain text, not a photo", "REGION_DECODE_FAILED"},
        {"GIF89a\x01\x00\x01\x00", "REGION_DECODE_FAILED"},
        {"", "REGION_DECODE_FAILED"},
    };
    for (const Case& c : cases) EXPECT_EQ(cut(c.photo, 0, 0, 0), c.expected) << c.photo.substr(0, 12);
}

TEST(RegionTiles, DamagedPhotosFailToDecode) {
    const std::string png = test_support::halves_photo(300, 200, IFF_PNG);
    const std::string jpeg = test_support::halves_photo(300, 200, IFF_JFIF_JPEG);
    std::string png_bad_crc = png;
    // Four bytes of chunk type and six of data are skipped, so the flipped byte lies inside the
    // compressed data and the chunk's CRC no longer matches.
    png_bad_crc[png.find("IDAT") + 10] ^= 0x55;
    // The cut keeps the headers up to the scan marker, so the size can still be read and the
    // failure comes from pixel data that ends too early.
    std::string jpeg_cut = jpeg.substr(0, jpeg.find("\xFF\xDA") + 40);
    for (const std::string& photo : {png.substr(0, png.size() / 2), png_bad_crc, jpeg_cut}) {
        EXPECT_EQ(cut(photo, 0, 0, 0), "REGION_DECODE_FAILED");
    }
    // The undamaged PNG still cuts, which ties the refusals above to the damage.
    EXPECT_EQ(cut(png, 0, 0, 0), "300x200");
}

TEST(RegionTiles, TheOutputLimitIsInBand) {
    const std::string photo = test_support::halves_photo(300, 200, IFF_PNG);
    // No PNG fits in 50 bytes: the signature (8), IHDR (25), an empty IDAT (12) and IEND (12)
    // already take 57.
    EXPECT_EQ(cut(photo, 0, 0, 0, 50), "{REGION_OUTPUT_LIMIT}");
    EXPECT_EQ(cut(photo, 0, 0, 0, 5000), "300x200");
}

class RegionCommand : public ::testing::Test {
protected:
    // Each test gets a new service and so a new region lock; nothing one test does to the lock
    // reaches the next.
    void SetUp() override { shell.use(atlas_region_command(atlas_region_service())); }

    std::string call(std::string_view asset_id, std::uint32_t x = 0, std::uint32_t y = 0, std::uint32_t level = 0) {
        const json::Value args(json::Object{{"assetId", json::Value(asset_id)}, {"x", x}, {"y", y}, {"level", level}});
        const auto answer = shell.call("atlas_region", json::compact_json_text(args));
        // A refused call carries its code as a plain JSON string, which is returned without braces
        // to keep it apart from an error inside an accepted answer.
        if (!answer || !answer->ok) return answer ? test_support::parse(answer->json).as_string() : "no answer";
        last = test_support::parse(answer->json);
        if (const json::Value* error = last.get("error")) return "{" + error->as_string() + "}";
        return "tile";
    }

    test_support::ShellHarness shell{command_list()};
    test_support::AtlasDataDir atlas;
    // Holds the latest accepted answer, errors in braces included. A refused call leaves the
    // previous one here, so check what call() returned before reading it.
    json::Value last;
};

TEST_F(RegionCommand, TheTileObject) {
    const std::string photo = test_support::halves_photo(1300, 700, IFF_JFIF_JPEG);
    atlas.add_photo("p", photo);
    // At level 1 the photo is 650 x 350, so the tile at x 512 is 650 - 512 = 138 wide and 350
    // high, while the original_ fields keep the stored size.
    EXPECT_EQ(call("p", 512, 0, 1), "tile");
    const std::string png = text::base64_decode(last.get("base64")->as_string()).value();
    // The image text is taken out once it has been decoded, so that the remaining fields can be
    // compared as one exact string.
    last.as_object().erase("base64");
    EXPECT_EQ(json::compact_json_text(last),
              R"({"height":350,"level":1,"mime":"image/png","original_height":700,"original_sha256":")" +
                  text::sha256_hex(photo) + R"(","original_width":1300,"preview_only":true,"width":138,"x":512,"y":0})");
    EXPECT_EQ(test_support::decode_tile(png).width, 138);
    // Level 0 is the photo at full size, so preview_only turns false.
    EXPECT_EQ(call("p"), "tile");
    EXPECT_EQ(test_support::text_at(last, {"preview_only"}), "false");
}

TEST_F(RegionCommand, EachStepsRefusalAndNothingWritten) {
    const std::string photo = test_support::halves_photo(40, 30, IFF_PNG);
    atlas.add_photo("good", photo);
    // The digest is right except for its letter case, and that alone makes it a mismatch.
    atlas.add_photo("upper", photo, text::ascii_upper(text::sha256_hex(photo)));
    atlas.add_photo("other", photo, text::sha256_hex("other bytes"));
    atlas.add_photo("text", "a text file stored as a photo");
    // The last 20 bytes are the 12-byte IEND chunk and 8 bytes before it. The row's digest matches
    // the shortened bytes, so the refusal comes from decoding.
    atlas.add_photo("truncated", photo.substr(0, photo.size() - 20));
    atlas.add_photo("big", test_support::png_header_only(9000, 9000));
    // SQLite stores this value as text, not as a blob, and such a row is answered like a missing
    // one.
    ASSERT_TRUE(atlas.db().exec("INSERT INTO assets(id,board_id,sha256,side,bytes,data) VALUES"
                                "('as-text','b','d','front','not a blob','{}')"));
    // The test's own connection ends before the file is read, so the comparison at the end
    // measures the command alone.
    atlas.close();
    const std::string before = read_file_bytes(atlas.atlas_file()).value();
    struct Case {
        const char* id;
        std::uint32_t x, level;
        const char* expected;
    };
    // The expected codes follow the order of the steps: finding the row, comparing the digest,
    // then size, region and pixels. Level 8 is the deepest, where the 40 x 30 photo is one pixel;
    // level 9 refuses the call itself, while an x past the edge is an answer with an error in it.
    const Case cases[] = {
        {"good", 0, 0, "tile"},
        {"missing", 0, 0, "ASSET_NOT_FOUND"},
        {"as-text", 0, 0, "ASSET_NOT_FOUND"},
        {"upper", 0, 0, "IMAGE_INTEGRITY_MISMATCH"},
        {"other", 0, 0, "IMAGE_INTEGRITY_MISMATCH"},
        {"text", 0, 0, "REGION_DECODE_FAILED"},
        {"truncated", 0, 0, "REGION_DECODE_FAILED"},
        {"big", 0, 0, "{IMAGE_DIMENSION_LIMIT}"},
        {"good", 512, 0, "{INVALID_REGION}"},
        {"good", 0, 8, "tile"},
        {"good", 0, 9, "INVALID_REGION"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.id, c.x, 0, c.level), c.expected) << c.id;
    EXPECT_EQ(read_file_bytes(atlas.atlas_file()).value(), before);
}

TEST_F(RegionCommand, StoredPhotosOver64MiBAreRefused) {
    // One byte over the 64 MiB limit (67,108,864). zeroblob lets SQLite make the value, so the
    // test never builds it in memory.
    ASSERT_TRUE(atlas.db().exec("INSERT INTO assets(id,board_id,sha256,side,bytes,data) VALUES"
                                "('huge','b','d','front',zeroblob(67108865),'{}')"));
    atlas.close();
    EXPECT_EQ(call("huge"), "IMAGE_INTEGRITY_MISMATCH");
}

TEST_F(RegionCommand, WithoutTheAtlasFileNoneIsCreated) {
    EXPECT_EQ(call("p"), "REGION_DATABASE");
    EXPECT_FALSE(fs::exists(atlas.atlas_file()));
    // A FIFO in its place would block a reader: refused before anything opens it.
    fs::create_directories(atlas.dir());
    ASSERT_EQ(::mkfifo(atlas.atlas_file().c_str(), 0600), 0);
    EXPECT_EQ(call("p"), "REGION_DATABASE");
    fs::remove(atlas.atlas_file());
    atlas.add_photo("p", test_support::halves_photo(4, 4, IFF_PNG));
    // The same service answers after two refusals: an ordinary failure, unlike a crash, leaves the
    // region lock usable.
    EXPECT_EQ(call("p"), "tile");
}

TEST_F(RegionCommand, ACrashWhileCuttingLeavesTheRegionLockPoisoned) {
    atlas.add_photo("p", test_support::halves_photo(4, 4, IFF_PNG));
    // Only the cutting step is replaced; the row is still found and its bytes checked before the
    // exception is thrown.
    shell.use(atlas_region_command(atlas_region_service(
        {.cut = [](auto&&...) -> Result<json::Value> { throw std::runtime_error("decoder crashed"); }})));
    // The call that crashes reports the worker's failure, and the calls after it find the lock
    // poisoned and are turned away.
    EXPECT_EQ(call("p"), "REGION_WORKER");
    EXPECT_EQ(call("p"), "REGION_BUSY");
    EXPECT_EQ(call("p"), "REGION_BUSY");
    shell.use(atlas_region_command(atlas_region_service()));  // a program started again
    EXPECT_EQ(call("p"), "tile");
}

TEST_F(RegionCommand, RegionWorkTakesNoDataGate) {
    atlas.add_photo("p", test_support::halves_photo(4, 4, IFF_PNG));
    // The named object lives to the end of the test, so the call below runs while the restore is
    // staged.
    test_support::StagedRestore staged;
    EXPECT_EQ(call("p"), "tile");
}

// The tile cache: built once per photo in the data directory's cache folder, served from
// there afterwards, rebuilt when it is incomplete, and never needed for a tile to be drawn.
class RegionCache : public RegionCommand {
protected:
    // The folder is named by the digest of the bytes and not by the asset id, so rows with equal
    // bytes share one folder.
    fs::path folder_of(const std::string& photo) const {
        return atlas_tile_cache_folder(atlas.dir()) / text::sha256_hex(photo);
    }
    // Valid only after a call that returned "tile"; other answers have no base64 field to decode.
    std::string tile_bytes() const { return text::base64_decode(last.get("base64")->as_string()).value(); }
    // The iterator throws when the cache folder does not exist, so call this only after a build
    // has been tried.
    bool leftovers() const {
        for (const auto& entry : fs::directory_iterator(atlas_tile_cache_folder(atlas.dir()))) {
            if (entry.path().filename().string().find(".building") != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(RegionCache, APhotoIsDecodedOnceAndItsTilesServedFromTheCache) {
    const std::string photo = photo::test_support::jpeg_photo(1300, 700, {.progressive = true});
    atlas.add_photo("p", photo);
    // x 1024 and y 512 are column 2, row 1, hence the file 2-1.png below. Its size is 1300 - 1024
    // = 276 by 700 - 512 = 188.
    ASSERT_EQ(call("p", 1024, 512, 0), "tile");
    const std::string first = tile_bytes();
    // The first tile is answered as soon as it is cut; the next request waits for the rest.
    ASSERT_EQ(call("p", 0, 0, 8), "tile");
    const fs::path folder = folder_of(photo);
    ASSERT_TRUE(fs::is_regular_file(folder / "complete"));
    EXPECT_EQ(first, read_file_bytes(folder / "0" / "2-1.png").value());
    // Every level's tiles are there: 3 x 2 at level 0, 2 at level 1, one at each deeper one.
    std::size_t tiles = 0;
    // The mark has no .png extension and is not counted, so the sum is 6 + 2 + 7 = 15.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) tiles += entry.path().extension() == ".png";
    EXPECT_EQ(tiles, 15u);
    // A cached tile is what the next request answers.
    const std::string other = test_support::halves_photo(276, 188, IFF_PNG);
    // The replacement has the size this place requires but other content, so getting it back shows
    // that the tile was read from the folder and not cut again.
    write_file_bytes(folder / "0" / "2-1.png", other).value();
    ASSERT_EQ(call("p", 1024, 512, 0), "tile");
    EXPECT_EQ(tile_bytes(), other);
    EXPECT_EQ(test_support::text_at(last, {"width"}), "276");
    // The photo's size comes from the build's mark, and the region checks still hold.
    EXPECT_EQ(read_file_bytes(folder / "complete").value(), "1300 700");
    EXPECT_EQ(call("p", 1536, 0, 0), "{INVALID_REGION}");
    EXPECT_EQ(call("p", 0, 0, 9), "INVALID_REGION");
}

TEST_F(RegionCache, APhotoCheckedOnceInARunIsNotHashedAgainButAForeignMarkIsNotTrusted) {
    const std::string photo = test_support::halves_photo(600, 300, IFF_PNG);
    atlas.add_photo("p", photo);
    ASSERT_EQ(call("p"), "tile");
    ASSERT_EQ(call("p", 0, 0, 1), "tile");  // waits for the build
    // A mark that is not a build's: the photo is read and checked again and the folder rebuilt.
    write_file_bytes(folder_of(photo) / "complete", "garbage").value();
    // The tile at 512 of a photo 600 wide is 88 wide, so the width checked next shows a real tile
    // and not just any answer.
    ASSERT_EQ(call("p", 512, 0, 0), "tile");
    EXPECT_EQ(test_support::decode_tile(tile_bytes()).width, 88);
    ASSERT_EQ(call("p", 0, 0, 1), "tile");  // waits for the build
    EXPECT_EQ(read_file_bytes(folder_of(photo) / "complete").value(), "600 300");
    // Another photo row with the digest of this one but other bytes is still refused: the
    // run checked "p", not "q".
    atlas.add_photo("q", "other bytes", text::sha256_hex(photo));
    atlas.close();
    // A complete folder for this digest exists by now, so a lookup by digest alone would have
    // answered with the tiles of "p".
    EXPECT_EQ(call("q"), "IMAGE_INTEGRITY_MISMATCH");
}

TEST_F(RegionCache, AnIncompleteFolderIsBuiltAgain) {
    const std::string photo = test_support::halves_photo(600, 300, IFF_PNG);
    atlas.add_photo("p", photo);
    // A build cut off by a crash: no mark, a stray file.
    fs::create_directories(folder_of(photo) / "0");
    write_file_bytes(folder_of(photo) / "0" / "0-0.png", "not a PNG").value();
    ASSERT_EQ(call("p"), "tile");
    // The stray file has the very name of the tile asked for; a width of 512 shows it was replaced
    // and not served.
    EXPECT_EQ(test_support::decode_tile(tile_bytes()).width, 512);
    ASSERT_EQ(call("p", 0, 0, 2), "tile");  // waits for the build
    // A complete folder that lost a tile.
    fs::remove(folder_of(photo) / "1" / "0-0.png");
    ASSERT_EQ(call("p", 0, 0, 1), "tile");
    EXPECT_EQ(test_support::decode_tile(tile_bytes()).width, 300);
    ASSERT_EQ(call("p", 0, 0, 2), "tile");  // waits for the build
    EXPECT_TRUE(fs::exists(folder_of(photo) / "1" / "0-0.png"));
    EXPECT_FALSE(leftovers());
}

TEST_F(RegionCache, WithoutAWritableCacheTilesAreCutDirectly) {
    const std::string photo = test_support::halves_photo(600, 300, IFF_PNG);
    atlas.add_photo("p", photo);
    // A file where the cache folder should be.
    write_file_bytes(atlas.dir() / "cache", "in the way").value();
    // The cache folder cannot be made under a plain file, so this tile has to come from the photo
    // itself.
    EXPECT_EQ(call("p", 512, 0, 0), "tile");
    EXPECT_EQ(test_support::decode_tile(tile_bytes()).width, 88);
}

TEST_F(RegionCache, AnUndecodablePhotoLeavesNoFolder) {
    const std::string photo = test_support::halves_photo(600, 300, IFF_PNG);
    std::string damaged = photo;
    // The changed byte lies in the compressed data and breaks the chunk's CRC. The row is stored
    // with the digest of the damaged bytes, so the photo gets as far as decoding.
    damaged[photo.find("IDAT") + 40] ^= 0x5A;
    atlas.add_photo("p", damaged);
    EXPECT_EQ(call("p"), "REGION_DECODE_FAILED");
    EXPECT_FALSE(fs::exists(folder_of(damaged)));
    EXPECT_FALSE(leftovers());
}

TEST_F(RegionCache, TilesKeepTransparencyAndInksBecomeColours) {
    const std::string rgba = photo::test_support::png_photo(40, 20, {.colour = photo::test_support::PngColour::Rgba});
    const std::string cmyk = photo::test_support::jpeg_photo(40, 20, {.colour = photo::test_support::JpegColour::Cmyk});
    atlas.add_photo("rgba", rgba);
    atlas.add_photo("cmyk", cmyk);
    struct Case {
        const char* id;
        bool has_alpha;
        int left_red, right_alpha;
    };
    for (const Case& c : {Case{"rgba", true, 200, 0}, Case{"cmyk", false, 200, 255}}) {
        ASSERT_EQ(call(c.id), "tile") << c.id;
        const std::string png = tile_bytes();
        // The reader is given a view of the bytes, so png is a named variable that outlives it.
        std::unique_ptr<photo::PhotoRows> rows = photo::open_png_rows(bytes_of(png)).value();
        EXPECT_EQ(rows->has_alpha(), c.has_alpha) << c.id;
        // Rows come out as four bytes a pixel even without alpha, which is why the CMYK case can
        // expect 255 there.
        std::vector<std::uint8_t> row(40 * 4);
        ASSERT_TRUE(rows->read_row(row));
        // Red of pixel 5, in the left half. The margin of 12 leaves room for JPEG's losses and the
        // conversion from inks.
        EXPECT_NEAR(row[4 * 5], c.left_red, 12) << c.id;
        EXPECT_EQ(row[4 * 35 + 3], c.right_alpha) << c.id;
    }
}

}  // namespace
}  // namespace vkr
