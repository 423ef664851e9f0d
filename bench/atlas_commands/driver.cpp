// The measured side of bench/atlas_commands.sh: one step per process, so that the script
// can read each step's peak resident memory from /usr/bin/time.
//   driver photo W H png|jpeg FILE        draw a stand-in board photo
//   driver store DATA_DIR ID FILE         put FILE into the atlas as photo ID
//   driver tiles DATA_DIR ID LEVEL        cut every tile of LEVEL; one line "ms" per tile
//   driver tile DATA_DIR ID LEVEL X Y     cut one tile; its ms
//   driver fit DATA_DIR ID W VIEW_WIDTH   every tile of the level that a fit view of a photo W wide shows,
//                                         first request included; total ms
//   driver decode FILE                    decode FILE row by row and drop the rows; its ms
//   driver build DATA_DIR FILE            decode FILE into its tile pyramid in DATA_DIR's cache, as an
//                                         import does; its ms
//   driver dpi DATA_DIR SAMPLES           a run of SAMPLES samples, then time one more
//   driver backup DATA_DIR PHOTOS MIB     back up a pack of PHOTOS photos of MIB in all
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "atlas/atlas_db.h"
#include "atlas/manual/frame.h"
#include "atlas_dpi/service.h"
#include "atlas_export/service.h"
#include "atlas_region/service.h"
#include "atlas_region/tile_cache.h"
#include "base/file_io.h"
#include "json/reader.h"
#include "json/writer.h"
#include "photo/photo_header.h"
#include "photo/photo_rows.h"
#include "shell/managed_states.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace {

using namespace vkr;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "driver: %s\n", why.c_str());
    std::exit(1);
}

template <typename T>
T must(Result<T> result, const char* what) {
    if (!result) die(std::string(what) + ": " + result.error().code + " " + result.error().detail);
    return std::move(*result);
}

// A green board with rows of darker parts and a few bright pads: enough structure that
// neither format compresses it to nothing.
int draw_photo(int width, int height, const std::string& format, const std::string& file) {
    PIX* pix = pixCreate(width, height, 32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int part = ((x / 37) + (y / 23)) % 7;
            const l_uint32 g = static_cast<l_uint32>(90 + (x * 7 + y * 3) % 60 + part * 8);
            const l_uint32 r = part == 3 ? 200 : static_cast<l_uint32>(20 + (x ^ y) % 40);
            const l_uint32 b = part == 5 ? 180 : static_cast<l_uint32>(30 + (y % 50));
            pixSetPixel(pix, x, y, (r << 24) | (std::min<l_uint32>(g, 255) << 16) | (b << 8));
        }
    }
    const int failed = pixWrite(file.c_str(), pix, format == "png" ? IFF_PNG : IFF_JFIF_JPEG);
    pixDestroy(&pix);
    return failed;
}

store::Connection open_atlas(const fs::path& data_dir) {
    fs::create_directories(data_dir);
    store::Connection db = must(atlas::open_atlas_db_file(data_dir / atlas::kAtlasFileName), "atlas");
    if (!db.exec(atlas::kManualSchemaBatch) || !db.exec("PRAGMA foreign_keys=OFF")) die("schema");
    return db;
}

void store_photo(store::Connection& db, const std::string& id, const std::string& bytes, std::uint32_t width,
                 std::uint32_t height) {
    store::Statement insert = must(db.prepare("INSERT INTO assets(id,board_id,sha256,side,bytes,data) "
                                              "VALUES(?1,'b',?2,'front',?3,?4)"),
                                   "prepare");
    const std::string data = R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}";
    if (!insert.bind_all(id, text::sha256_hex(bytes), std::string_view(), data) || !insert.bind_blob(3, bytes) ||
        !insert.run()) {
        die("insert");
    }
}

void cut(AtlasRegionService& service, const std::string& id, std::uint32_t level, std::uint32_t x, std::uint32_t y,
         bool print = true) {
    const auto start = Clock::now();
    const json::Value tile = must(service.atlas_region_worker(id, x, y, level), "tile");
    if (tile.get("error")) die("tile answered " + json::compact_json_text(tile));
    if (print) std::printf("%.3f\n", ms_since(start));
}

int tiles(const fs::path& data_dir, const std::string& id, std::uint32_t level, bool print = true) {
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir.c_str(), 1);
    AtlasRegionService service = atlas_region_service();
    // The photo's size, as the page learns it from the first tile.
    const json::Value first = must(service.atlas_region_worker(id, 0, 0, level), "first tile");
    const auto width = photo::scaled_side(static_cast<std::uint32_t>(*first.get("original_width")->get_u64()), level);
    const auto height = photo::scaled_side(static_cast<std::uint32_t>(*first.get("original_height")->get_u64()), level);
    for (std::uint32_t y = 0; y < height; y += kTileSide) {
        for (std::uint32_t x = 0; x < width; x += kTileSide) cut(service, id, level, x, y, print);
    }
    return 0;
}

int dpi(const fs::path& data_dir, int samples) {
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir.c_str(), 1);
    store::Connection db = open_atlas(data_dir);
    store_photo(db, "photo", "bytes", 4000, 3000);
    if (!db.exec("INSERT INTO manual_events(kind,entity,data) VALUES('manual_marker_create','m','{\"action\":"
                 "\"manual_marker_create\",\"case_ref\":\"c\",\"asset_id\":\"photo\",\"x\":0.25,\"y\":0.5}')")) {
        die("marker");
    }
    const std::string sample = R"({"run_id":"00000000-0000-4000-8000-000000000000","case_ref":"c","asset_id":"photo",)"
                               R"("marker_id":"m","asset_sha256":")" + text::sha256_hex("bytes") +
                               R"(","view":{"matrix":[0.5,0,0,0.5,10,20],"anchor_center_css":[510,770],)"
                               R"("device_pixel_ratio":1.25,"zoom":0.5,"pan_css":[0,0],"crop_percent":0,"rotation":0,)"
                               R"("client_normalized":[0.25,0.5],"anchor_visible":true,"viewport_css":[1280,800]}})";
    const json::Value data = must(json::json_value_from_str(sample), "sample");
    AtlasDpiService service = atlas_dpi_service([] { return MonitorScale{125, 120}; });
    shell::Updater updater;
    for (int i = 0; i < samples; ++i) must(service.atlas_dpi_action("sample", data, updater), "sample");
    const auto start = Clock::now();
    must(service.atlas_dpi_action("sample", data, updater), "timed sample");
    std::printf("%.3f\n", ms_since(start));
    return 0;
}

int backup(const fs::path& data_dir, int photos, int mib) {
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir.c_str(), 1);
    open_atlas(data_dir);
    json::Array images;
    const std::size_t each = static_cast<std::size_t>(mib) * 1024 * 1024 / static_cast<std::size_t>(photos);
    for (int i = 0; i < photos; ++i) {
        std::string bytes(each, '\0');
        for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>((at * 2654435761u + i) >> 13);
        images.push_back(json::Value(json::Object{{"asset_id", json::Value("photo-" + std::to_string(i))},
                                                  {"base64", json::Value(text::base64_encode(bytes))},
                                                  {"sha256", json::Value(text::sha256_hex(bytes))}}));
    }
    const json::Value document(json::Object{{"images", json::Value(std::move(images))},
                                            {"pack", json::Value(json::Object{{"pack_id", "bench"}})},
                                            {"schema_version", 1},
                                            {"usage_scope", "PERSONAL_USE"}});
    PackBackupSettings settings;
    settings.atlas_action = [&document](store::Connection&, const json::Value&) -> Result<json::Value> { return document; };
    const auto start = Clock::now();
    const json::Value reply = must(export_manual_pack_backup("bench", settings), "backup");
    std::printf("%.3f %s\n", ms_since(start), json::compact_json_text(*reply.get("bytes")).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string mode = args.empty() ? "" : args[0];
    if (mode == "photo" && args.size() == 5) return draw_photo(std::stoi(args[1]), std::stoi(args[2]), args[3], args[4]);
    if (mode == "store" && args.size() == 4) {
        store::Connection db = open_atlas(args[1]);
        const std::string bytes = must(read_file_bytes(args[3]), "photo file");
        const photo::PhotoHeader header = must(photo::read_photo_header(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), "header");
        store_photo(db, args[2], bytes, header.width, header.height);
        return 0;
    }
    if (mode == "tiles" && args.size() == 4) return tiles(args[1], args[2], static_cast<std::uint32_t>(std::stoul(args[3])));
    if (mode == "tile" && args.size() == 6) {
        ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", args[1].c_str(), 1);
        AtlasRegionService service = atlas_region_service();
        cut(service, args[2], static_cast<std::uint32_t>(std::stoul(args[3])), static_cast<std::uint32_t>(std::stoul(args[4])),
            static_cast<std::uint32_t>(std::stoul(args[5])));
        return 0;
    }
    if (mode == "fit" && args.size() == 5) {
        // The page's fit zoom (at most 1) and its tile level.
        const double zoom = std::min(1.0, std::stod(args[4]) / std::stod(args[3]));
        const auto level = static_cast<std::uint32_t>(std::min(8.0, std::max(0.0, std::floor(std::log2(1.0 / zoom)))));
        const auto start = Clock::now();
        tiles(args[1], args[2], level, /*print=*/false);
        std::printf("%.3f\n", ms_since(start));
        return 0;
    }
    if (mode == "build" && args.size() == 3) {
        const std::string bytes = must(read_file_bytes(args[2]), "photo file");
        const auto start = Clock::now();
        const TileCache cache(args[1]);
        const Status built = cache.ensure_built({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                               text::sha256_hex(bytes));
        if (!built) die("build: " + built.error().code);
        std::printf("%.3f\n", ms_since(start));
        return 0;
    }
    if (mode == "decode" && args.size() == 2) {
        const std::string bytes = must(read_file_bytes(args[1]), "photo file");
        const auto start = Clock::now();
        const Status decoded = photo::decode_whole_photo({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!decoded) die("decode: " + decoded.error().code);
        std::printf("%.3f\n", ms_since(start));
        return 0;
    }
    if (mode == "dpi" && args.size() == 3) return dpi(args[1], std::stoi(args[2]));
    if (mode == "backup" && args.size() == 4) return backup(args[1], std::stoi(args[2]), std::stoi(args[3]));
    std::fprintf(stderr, "usage: see the comment at the top of driver.cpp\n");
    return 2;
}
