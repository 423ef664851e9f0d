// The three atlas commands of the page through the real program and its bridge, on an atlas
// file made beforehand: photo tiles of a PNG and a JPEG at every level, the display-scaling
// actions against a stored marker, and the pack backup's refusals.
#include <gtest/gtest.h>

#include "atlas/atlas_db.h"
#include "atlas/manual/frame.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "atlas_region/photos_for_tests.h"
#include "atlas_region/service.h"
#include "base/file_io.h"
#include "base/stop_test_for_tests.h"
#include "json/writer.h"
#include "program_for_tests.h"
#include "shell/test_support.h"
#include "store/connection.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::parse;
using test_support::text_at;

// One run id for the whole display-scaling test, so that the report and the export find the sample
// stored under it.
constexpr std::string_view kRunId = "5d2c0e4f-1a3b-4c5d-8e6f-7a8b9c0d1e2f";

// An atlas file in `data_dir` holding the photos (id, bytes), each 1300 x 700.
store::Connection atlas_with_photos(const fs::path& data_dir,
                                    std::initializer_list<std::pair<std::string_view, std::string_view>> photos) {
    fs::create_directories(data_dir);
    store::Connection db = atlas::open_atlas_db_file(data_dir / atlas::kAtlasFileName).value();
    EXPECT_TRUE(db.exec(atlas::kManualSchemaBatch));
    // The rows name a board 'b' that is never inserted, which enforced foreign keys could refuse.
    EXPECT_TRUE(db.exec("PRAGMA foreign_keys=OFF"));
    for (const auto& [id, bytes] : photos) {
        store::Statement insert =
            db.prepare("INSERT INTO assets(id,board_id,sha256,side,bytes,data) VALUES(?1,'b',?2,'front',?3,"
                       "'{\"width\":1300,\"height\":700}')").value();
        EXPECT_TRUE(insert.bind_text(1, id));
        // The digest is that of the very bytes bound below. The link test names the photo's cache
        // folder by the same digest, and the scaling sample has to quote it.
        EXPECT_TRUE(insert.bind_text(2, text::sha256_hex(bytes)));
        EXPECT_TRUE(insert.bind_blob(3, bytes));
        EXPECT_TRUE(insert.run());
    }
    // The caller decides how long the connection stays open; the link test drops it at once,
    // before its program starts.
    return db;
}

// Prepares the atlas file first and starts the program only when a test first calls `page` or
// `reply`. Until then a test can still change `owner_mode` or the files; afterwards the same
// program and session serve each call.
class AtlasCommandsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // This connection is local, so it is closed before the program opens the same file.
        store::Connection db = atlas_with_photos(box.data_dir, {{"png", png}, {"jpeg", jpeg}});
        // Marker "m" at the centre of the PNG, 0.5 of its width and height, which the
        // display-scaling test measures against.
        ASSERT_TRUE(db.exec("INSERT INTO manual_events(kind,entity,data) VALUES('manual_marker_create','m',"
                            "'{\"action\":\"manual_marker_create\",\"case_ref\":\"c\",\"asset_id\":\"png\",\"x\":0.5,\"y\":0.5}')"));
    }

    json::Value reply(std::string_view command, const json::Value& args) {
        return parse(page().invoke(command, json::compact_json_text(args)));
    }
    // Starts the program on the first call and returns the same session from then on. `owner_mode`
    // is read only at that start, so setting it later has no effect.
    test_support::PageSession& page() {
        if (!program) {
            test_support::Environment env = box.env(box.data_dir.string());
            if (owner_mode) env["VKR_OWNER_MODE"] = "1";
            // The program comes first because the session is built on it. The members are declared
            // in the same order, so the session is also destroyed before the program.
            program.emplace(std::vector<std::string>{}, env);
            session.emplace(*program);
        }
        return *session;
    }
    void TearDown() override {
        // A test that never asked for the page has no program to end.
        if (program) program->terminate();
    }

    const std::string png = test_support::halves_photo(1300, 700, IFF_PNG);
    const std::string jpeg = test_support::halves_photo(1300, 700, IFF_JFIF_JPEG);
    test_support::Sandbox box;
    bool owner_mode = false;  // the owner route, to save a technician pack
    std::optional<test_support::Program> program;
    std::optional<test_support::PageSession> session;
};

TEST_F(AtlasCommandsProgram, TilesOfBothFormatsAtEveryLevel) {
    for (std::string_view asset : {"png", "jpeg"}) {
        for (std::uint32_t level = 0; level <= 8; ++level) {
            // Halves the size `level` times, rounding up, so a partial last pixel still counts.
            // Level 1 gives 650 x 350; level 8 gives (1300 + 255) >> 8 = 6 by (700 + 255) >> 8 =
            // 3.
            const std::uint32_t width = (1300 + (1u << level) - 1) >> level, height = (700 + (1u << level) - 1) >> level;
            // The left edge of the last column of 512-pixel tiles, where a tile is usually
            // narrower than 512. At level 0 this is 1299 / 512 * 512 = 1024, leaving 1300 - 1024 =
            // 276 pixels; at level 1 it is 512, leaving 138.
            const std::uint32_t x = (width - 1) / 512 * 512;
            const json::Value answer = reply("atlas_region", json::Value(json::Object{
                {"assetId", json::Value(asset)}, {"x", x}, {"y", 0u}, {"level", level}}));
            ASSERT_EQ(text_at(answer, {"ok"}), "true") << asset << level << json::compact_json_text(answer).substr(0, 200);
            const json::Value& tile = *answer.get("value");
            const auto decoded = test_support::decode_tile(text::base64_decode(tile.get("base64")->as_string()).value());
            // The size is read from the decoded picture itself; the width the reply states is then
            // compared with it.
            EXPECT_EQ(decoded.width, static_cast<int>(std::min(width - x, 512u))) << asset << level;
            // The row asked for is the top one, so the height is cut at 512 only at level 0, where
            // the photo is 700 high; level 1 already gives 350.
            EXPECT_EQ(decoded.height, static_cast<int>(std::min(height, 512u))) << asset << level;
            EXPECT_EQ(text_at(tile, {"width"}), std::to_string(decoded.width));
            EXPECT_EQ(text_at(tile, {"original_width"}), "1300");
            // Only level 0 shows the photo's own pixels, so each reduced level has to be marked as
            // a preview.
            EXPECT_EQ(text_at(tile, {"preview_only"}), level == 0 ? "false" : "true");
        }
    }
    // 1536 is a multiple of 512 but lies beyond the width of 1300. This refusal arrives inside
    // `value` of a reply that is itself ok, while level 9, one past the last, is refused with the
    // error at the top of the reply.
    const json::Value outside = reply("atlas_region", parse(R"({"assetId":"png","x":1536,"y":0,"level":0})"));
    EXPECT_EQ(json::compact_json_text(outside), R"({"ok":true,"value":{"error":"INVALID_REGION"}})");
    EXPECT_EQ(text_at(reply("atlas_region", parse(R"({"assetId":"png","x":0,"y":0,"level":9})")), {"error"}),
              R"("INVALID_REGION")");
}

// Every path and byte under `folder` (links as links), as one digest.
std::string digest_of_tree(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Asked first because `is_regular_file` follows links: a link to a file would otherwise be
        // recorded as that file's bytes. The iterator does not descend into linked folders either.
        if (entry.is_symlink()) {
            entries.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_regular_file()) {
            entries.push_back(name + ": " + read_file_bytes(entry.path()).value());
        } else {
            entries.push_back(name + "/");
        }
    }
    // Directory iteration has no fixed order; without sorting, two equal trees could give
    // different digests.
    std::ranges::sort(entries);
    std::string all;
    for (const std::string& entry : entries) all += entry + "\n";
    return text::sha256_hex(all);
}

// A link inside the data directory leads the program nowhere: not the start's clean-up of
// killed tile builds, not the tile cache's reader or writer. Whichever folder on the way is
// a link (the cache, its tiles folder, a photo's folder or one of its levels, a build's
// folder) and whatever lies behind it (a photo's tiles as the cache keeps them, a killed
// build's folder), the start and a tile of the photo leave it as it was, the tile is the
// photo's own, and the link is said once. A link inside a killed build's folder goes with
// that folder, as a link.
TEST(AtlasTilesAndLinks, NoLinkInTheDataDirectoryLeadsARemovalOrATileOutsideIt) {
    const std::string png = test_support::halves_photo(1300, 700, IFF_PNG);
    const std::string digest = text::sha256_hex(png);
    // The number of a process that has ended goes into the build folder's name, so that no running
    // process owns the build.
    const pid_t ended = test_support::number_of_an_ended_process();
    // 63 letters and an "f" make 64 hexadecimal digits, the length of a SHA-256 digest, so the
    // name looks like a real photo's build but belongs to another photo.
    const std::string killed_build = std::string(63, 'e') + "f.building-" + std::to_string(ended) + "-0";
    // Cut directly from the photo without any cache, this is what the program has to answer in
    // each row.
    const std::string own_tile = cut_single_tile_png(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()),
                                                     photo::TilePlace{0, 0, 0}).value();
    // Each row's link, from the data directory, to the same place in a tree outside it.
    const struct {
        // Joined both to the data directory, where the link is made, and to the outside tree,
        // where it points.
        fs::path link;
        bool kept;  // left alone and said; else removed, as a link, with the leftover holding it
    } rows[] = {
        {"cache", true},
        {"cache/atlas-tiles", true},
        {"cache/atlas-tiles/" + digest, true},
        {"cache/atlas-tiles/" + killed_build, true},
        {"cache/atlas-tiles/" + digest + "/0", true},  // in the photo's folder, marked complete
        {"cache/atlas-tiles/" + killed_build + "/0", false},
    };
    // Each row gets its own sandbox, outside tree and program, so a tile cached or a link removed
    // in one row cannot affect the next.
    for (const auto& row : rows) {
        const fs::path& link = row.link;
        SCOPED_TRACE(link.string());
        test_support::Sandbox box;
        atlas_with_photos(box.data_dir, {{"png", png}});
        const fs::path outside = box.scratch / "outside";
        const fs::path tiles = outside / "cache" / "atlas-tiles";
        // Tiles with wrong bytes, one as the cache would keep it and one in a killed build. If the
        // program read through a link, the first could come back in place of the photo's own tile.
        for (const fs::path& file : {tiles / digest / "0" / "0-0.png", tiles / killed_build / "0" / "0-0.png"}) {
            fs::create_directories(file.parent_path());
            ASSERT_TRUE(write_file_bytes(file, "not this photo's tile"));
        }
        // Marks the outside tiles as complete, with the photo's width and height, so they look
        // like a finished cache entry and not something to be built again.
        ASSERT_TRUE(write_file_bytes(tiles / digest / "complete", "1300 700"));
        // Taken after the outside tree is finished and before the program starts, so a later
        // difference is the program's doing.
        const std::string before = digest_of_tree(outside);
        // The folders above the link are real ones; only the last step of the path is a link. The
        // link's own place has to stay empty for it to be created.
        const fs::path holder = (box.data_dir / link).parent_path();
        fs::create_directories(holder);
        // True only for the row whose link is the photo's level folder. The real folder around it
        // then carries the mark too, so the link inside is the one thing out of the ordinary.
        if (holder.filename() == digest) {
            ASSERT_TRUE(write_file_bytes(holder / "complete", "1300 700"));
        }
        fs::create_directory_symlink(outside / link, box.data_dir / link);

        test_support::Program program({}, box.env(box.data_dir.string()));
        test_support::PageSession page(program);
        const json::Value answer = parse(page.invoke("atlas_region", R"({"assetId":"png","x":0,"y":0,"level":0})"));
        ASSERT_EQ(text_at(answer, {"ok"}), "true") << json::compact_json_text(answer).substr(0, 200);
        EXPECT_TRUE(text::base64_decode(answer.get("value")->get("base64")->as_string()).value() == own_tile)
            << "not the photo's own tile";
        ::kill(program.pid(), SIGTERM);
        // Standard error is taken once the program has been told to stop, so the count below also
        // covers what it said while ending.
        const std::string log = program.finish().err;

        EXPECT_EQ(digest_of_tree(outside), before) << "what lies behind the link changed";
        // `is_symlink` looks at the entry itself, so a link that is kept counts even though it
        // leads outside the data directory. In the last row it has to be gone, together with the
        // killed build's folder.
        EXPECT_EQ(fs::is_symlink(box.data_dir / link), row.kept);
        // The whole line including its newline, so a message about a longer path that begins the
        // same way does not match.
        const std::string said = "Velkora Tessaro: left the link " + (box.data_dir / link).string() +
                                 " alone; nothing behind it is read, written or removed\n";
        // Counts each occurrence, since both the start and the tile request may meet the same link
        // and a second message would be wrong. The removed link is not mentioned at all.
        std::size_t times = 0;
        for (std::size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++times;
        EXPECT_EQ(times, row.kept ? 1u : 0u) << log;
    }
}

TEST_F(AtlasCommandsProgram, DisplayScalingAgainstAStoredMarker) {
    auto dpi = [&](std::string_view action, json::Value data) {
        return reply("atlas_dpi_action", json::Value(json::Object{{"action", json::Value(action)}, {"data", std::move(data)}}));
    };
    EXPECT_EQ(json::compact_json_text(dpi("context", json::Value())),
              R"({"ok":true,"value":{"monitor_scale_percent":null,"read_only_os_query":true,"window_dpi":null}})");
    const json::Value run_data(json::Object{{"run_id", json::Value(kRunId)}});
    // A run without samples is answered with an empty list, not an error.
    EXPECT_EQ(text_at(dpi("report", run_data), {"value", "samples"}), "[]");
    // The figures agree with the marker: an unrotated, unscaled view puts 0.5 of 1300 x 700 at
    // 650, 350, and the click is at the same 0.5, 0.5.
    json::Value sample = parse(R"({"case_ref":"c","asset_id":"png","marker_id":"m","view":{"matrix":[1,0,0,1,0,0],
        "anchor_center_css":[650,350],"device_pixel_ratio":1,"zoom":1,"pan_css":[0,0],"crop_percent":0,"rotation":0,
        "client_normalized":[0.5,0.5],"anchor_visible":true}})");
    sample.as_object().insert("run_id", json::Value(kRunId));
    // The sample names the photo by its digest as well as its id, matching the bytes stored in the
    // atlas.
    sample.as_object().insert("asset_sha256", json::Value(text::sha256_hex(png)));
    const json::Value stored = dpi("sample", sample);
    const json::Value& first = stored.get("value")->get("samples")->as_array().at(0);
    // No system scale on this desktop: the sample passes the transform, no more.
    EXPECT_EQ(text_at(first, {"transform_status"}), R"("PASS")");
    EXPECT_EQ(text_at(first, {"accuracy_status"}), R"("INSUFFICIENT_EVIDENCE")");
    // The report equals the answer to the sample call, so the sample was stored and not just
    // echoed.
    EXPECT_EQ(dpi("report", run_data), stored);
    const json::Value exported = dpi("export", run_data);
    const fs::path path = exported.get("value")->get("path")->as_string().str();
    EXPECT_EQ(path.parent_path(), box.data_dir / "exports");
    // The digest is computed again from the file on disk, so the reply is checked against what was
    // really written.
    EXPECT_EQ(text_at(exported, {"value", "sha256"}), "\"" + text::sha256_hex(read_file_bytes(path).value()) + "\"");
    // A run id alone is enough for a report or an export but not for a sample, which needs its
    // measurements.
    EXPECT_EQ(text_at(dpi("sample", run_data), {"error"}), R"("DPI_INPUT")");
}

TEST_F(AtlasCommandsProgram, PackBackupRefusals) {
    EXPECT_EQ(text_at(reply("atlas_pack_backup", parse(R"({"packId":")" + std::string(257, 'p') + "\"}")), {"error"}),
              R"("INVALID_PACK")");
    // Short enough to pass the length check, so this refusal comes from further in. It still has
    // to come before the exports folder is made.
    const json::Value unknown = reply("atlas_pack_backup", parse(R"({"packId":"no-such-pack"})"));
    EXPECT_EQ(text_at(unknown, {"ok"}), "false");
    EXPECT_FALSE(fs::exists(box.data_dir / "exports"));
}

TEST_F(AtlasCommandsProgram, ABackupOfASavedPack) {
    // Has to precede the first `reply`, which starts the program with its environment.
    owner_mode = true;
    // Sends one technician action with the case and actor added, and returns the reply's value. A
    // refusal stops the test here, because the later steps build on that value and gtest's ASSERT
    // macros cannot be used in a function that returns one.
    auto technician = [&](std::string_view action, json::Value data) {
        data.as_object().insert("case_ref", "C-1");
        data.as_object().insert("actor", "Minh");
        const json::Value request(json::Object{{"action", json::Value(action)}, {"data", std::move(data)}});
        const json::Value answer = reply("prototype_dispatch", json::Value(json::Object{{"request", request}}));
        if (text_at(answer, {"ok"}) != "true") {
            ::vkr::test_support::stop_test(std::string(action) + json::compact_json_text(answer).substr(0, 300));
        }
        return *answer.get("value");
    };
    json::Value photo = parse(R"({"model":"iPhone14,2","revision":"A","variant":"820-02652","image_type":"PCB",
        "title":"Front","source":"bench","rights_note":"mine","rights_declared":true})");
    // Smaller than the two photos stored in `SetUp`, so its bytes and digest differ from theirs.
    const std::string fresh = test_support::halves_photo(64, 48, IFF_PNG);  // not stored yet
    photo.as_object().insert("base64", json::Value(text::base64_encode(fresh)));
    const json::Value imported = technician("manual_import", photo);
    json::Value pack = parse(R"({"pack_id":"logic board","version":"v1","model":"iPhone14,2","revision":"A",
        "variant":"820-02652"})");
    // The pack refers to the photo by the id the import answered.
    pack.as_object().insert("asset_ids", json::Value(json::Array{*imported.get("asset_id")}));
    // The backup is asked for by the id the save answered, not by the "pack_id" text sent with it.
    const std::string pack_id = technician("manual_pack_save", pack).get("entity_id")->as_string();

    const json::Value answer = reply("atlas_pack_backup", json::Value(json::Object{{"packId", json::Value(pack_id)}}));
    ASSERT_EQ(text_at(answer, {"ok"}), "true") << json::compact_json_text(answer).substr(0, 300);
    const json::Value& backup = *answer.get("value");
    const fs::path path = backup.get("path")->as_string().str();
    const std::string text = read_file_bytes(path).value();
    EXPECT_EQ(path.parent_path(), box.data_dir / "exports");
    EXPECT_EQ(text_at(backup, {"bytes"}), std::to_string(text.size()));
    EXPECT_EQ(text_at(backup, {"sha256"}), "\"" + text::sha256_hex(text) + "\"");
    EXPECT_EQ(text_at(backup, {"scope"}), R"("PERSONAL_USE")");
    const json::Value document = parse(text);
    // Compared as parsed values because the file is laid out for reading. The same pack asked for
    // directly has to give an equal document.
    EXPECT_EQ(document, technician("manual_pack_export", json::Value(json::Object{{"pack_id", json::Value(pack_id)}})));
    // Decoding the image in the file has to return the imported photo byte for byte, so the backup
    // carries the picture itself and not just a reference.
    EXPECT_EQ(text::base64_decode(document.get("images")->as_array().at(0).get("base64")->as_string()).value(), fresh);
}

}  // namespace
}  // namespace vkr
