#include "atlas_region/service.h"

#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "atlas_export/kept_files.h"
#include "data_path/data_path.h"
#include "atlas_region/tile_cache.h"
#include "photo/photo_header.h"
#include "photo/photo_rows.h"
#include "store/connection.h"
#include "sync/poison_lock.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr {
namespace {

constexpr std::string_view kAtlasFile = "dorer-atlas.sqlite";

json::Value refusal(std::string_view code) { return json::Value(json::Object{{"error", json::Value(code)}}); }

std::unexpected<Error> not_found(std::string detail) { return fail("ASSET_NOT_FOUND", std::move(detail)); }

// The stored photo's length and digest, read without loading its bytes.
struct PhotoRow {
    std::int64_t length = 0;
    std::string sha256;
};

Result<PhotoRow> stored_photo_row(store::Connection& db, const std::string& asset_id) {
    Result<store::Statement> query = db.prepare("SELECT typeof(bytes),length(bytes),sha256 FROM assets WHERE id=?1");
    if (!query || !query->bind_text(1, asset_id)) return not_found("query");
    const Result<bool> row = query->step();
    if (!row || !*row) return not_found("no row");
    const Result<std::string_view> kind = query->column_text_view(0);
    if (!kind || *kind != "blob") return not_found("bytes are no blob");
    Result<std::int64_t> length = query->column_int64(1);
    Result<std::string> sha256 = query->column_text(2);
    if (!length || !sha256) return not_found("columns");
    return PhotoRow{*length, std::move(*sha256)};
}

bool is_decoding_failure(const Error& error) {
    return error.code == "PICTURE_UNREADABLE" || error.code == "PICTURE_TOO_LARGE" ||
           error.code == "PICTURE_ENCODING_FAILED";
}

// The tile object (or an in-band refusal) of a photo of this size, its PNG from `source`.
Result<json::Value> tile_object(const photo::PhotoHeader& header, std::uint32_t x, std::uint32_t y, std::uint32_t level,
                                std::string_view sha256, std::size_t max_png_bytes, const TilePngSource& source) {
    const std::uint32_t width = header.width, height = header.height;
    if (width == 0 || height == 0 || std::uint64_t{width} * height > kMaxPhotoPixels) {
        return refusal("IMAGE_DIMENSION_LIMIT");
    }
    const std::uint32_t scaled_width = photo::scaled_side(width, level);
    const std::uint32_t scaled_height = photo::scaled_side(height, level);
    if (x >= scaled_width || y >= scaled_height || x % kTileSide != 0 || y % kTileSide != 0) {
        return refusal("INVALID_REGION");
    }
    const std::uint32_t tile_width = std::min(scaled_width - x, kTileSide);
    const std::uint32_t tile_height = std::min(scaled_height - y, kTileSide);
    Result<std::string> png = source(photo::TilePlace{level, x / kTileSide, y / kTileSide});
    if (!png && png.error().code == "FILE_TOO_LARGE") return refusal("REGION_OUTPUT_LIMIT");
    if (!png) return std::unexpected(png.error());
    if (png->size() > max_png_bytes) return refusal("REGION_OUTPUT_LIMIT");
    return json::Value(json::Object{
        {"base64", json::Value(text::base64_encode(*png))},
        {"height", tile_height},
        {"level", level},
        {"mime", "image/png"},
        {"original_height", height},
        {"original_sha256", json::Value(sha256)},
        {"original_width", width},
        {"preview_only", level != 0},
        {"width", tile_width},
        {"x", x},
        {"y", y},
    });
}

// A stored photo's bytes read in place: the statement that read them and its connection,
// kept together (the statement goes first) for as long as anything reads the bytes.
struct HeldPhoto {
    HeldPhoto(store::Connection connection, store::Statement statement, std::span<const std::uint8_t> photo)
        : db(std::move(connection)), query(std::move(statement)), bytes(photo) {}
    store::Connection db;
    store::Statement query;
    std::span<const std::uint8_t> bytes;
};

class RegionWorker {
public:
    explicit RegionWorker(RegionSettings settings) : settings_(std::move(settings)) {}

    Result<json::Value> run(const std::string& asset_id, std::uint32_t x, std::uint32_t y, std::uint32_t level) {
        // A region job that crashed while holding the lock left it poisoned; from then on
        // every request is refused until the program restarts.
        sync::PoisonMutex::Guard guard = lock_.lock();
        if (lock_.is_poisoned()) return fail("REGION_BUSY");
        const std::filesystem::path data_dir = VKR_TRY(resolve_data_dir());
        const std::filesystem::path database = data_dir / kAtlasFile;
        if (!atlas_files::is_plain_file(database)) return fail("REGION_DATABASE", "no plain atlas file");
        Result<store::Connection> db = store::Connection::open(database.string(), {.mode = store::OpenMode::ReadOnly});
        if (!db) return fail("REGION_DATABASE", db.error().detail);

        const PhotoRow row = VKR_TRY(stored_photo_row(*db, asset_id));
        if (row.length < 0 || static_cast<std::uint64_t>(row.length) > kMaxStoredPhotoBytes) {
            return fail("IMAGE_INTEGRITY_MISMATCH", "stored photo over 64 MiB");
        }
        const TileCache cache(data_dir);
        wait_for_build_of(row.sha256);
        // A photo whose bytes this run has already checked against its digest, with its
        // pyramid built: the tile comes from the cache without reading or hashing the photo
        // again (64 MiB cost more than a tile may take). Photo rows never change.
        if (!settings_.cut && verified_.contains(asset_id) && verified_[asset_id] == row.sha256) {
            if (Result<photo::PhotoHeader> size = cache.built_size(row.sha256)) {
                const TilePngSource from_cache = [&](const photo::TilePlace& place) {
                    return cache.tile_png({}, row.sha256, place, settings_.max_png_bytes);
                };
                Result<json::Value> tile = tile_object(*size, x, y, level, row.sha256, settings_.max_png_bytes, from_cache);
                if (tile) return tile;
            }
        }
        Result<store::Statement> query = db->prepare("SELECT bytes FROM assets WHERE id=?1");
        if (!query || !query->bind_text(1, asset_id)) return not_found("query");
        const Result<bool> found = query->step();
        if (!found || !*found) return not_found("no row");
        // The bytes are read in place: the photo is held once, by SQLite, while it is cut.
        const Result<std::span<const std::byte>> bytes = query->column_blob_view(0);
        if (!bytes) return not_found("bytes are no blob");
        if (bytes->size() > kMaxStoredPhotoBytes) return fail("IMAGE_INTEGRITY_MISMATCH", "stored photo over 64 MiB");
        const std::span<const std::uint8_t> photo(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        const std::string_view as_text(reinterpret_cast<const char*>(photo.data()), photo.size());
        if (text::sha256_hex(as_text) != row.sha256) return fail("IMAGE_INTEGRITY_MISMATCH", "digest differs");
        if (settings_.cut) return settings_.cut(photo, x, y, level, row.sha256);
        verified_[asset_id] = row.sha256;
        // A build that outlives this request reads the bytes where SQLite holds them.
        const auto held = std::make_shared<const HeldPhoto>(std::move(*db), std::move(*query), photo);

        const TilePngSource from_cache = [&](const photo::TilePlace& place) -> Result<std::string> {
            if (!cache.is_built(row.sha256)) return tile_while_building(cache, held, row.sha256, place);
            return cache.tile_png(photo, row.sha256, place, settings_.max_png_bytes);
        };
        return crop_region_tile_png(photo, x, y, level, row.sha256, settings_.max_png_bytes, from_cache);
    }

private:
    // One pyramid under construction on a thread of its own.
    struct PyramidBuild {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::string> wanted_png;
        bool done = false;
        Status result;
    };

    // The photo's pyramid is built on a thread of its own and the request waits only until
    // its own tile has been cut: a tile near the top of a large photo exists long before the
    // rest of the pyramid. Requests that come meanwhile wait for the whole build (they hold
    // the region lock, which the build does not need).
    Result<std::string> tile_while_building(const TileCache& cache, const std::shared_ptr<const HeldPhoto>& held,
                                            const std::string& sha256, const photo::TilePlace& wanted) {
        auto build = std::make_shared<PyramidBuild>();
        std::erase_if(builders_, [](const std::pair<std::shared_ptr<PyramidBuild>, std::jthread>& entry) {
            const std::lock_guard<std::mutex> lock(entry.first->mutex);
            return entry.first->done;  // its thread has ended or is about to: joined here
        });
        builds_[sha256] = build;
        builders_.emplace_back(build, std::jthread([cache, held, sha256, wanted, build](std::stop_token stop) {
            // A program that is closing does not wait for the rest of a pyramid: neither for the
            // rest of a band's tiles nor for another row.
            const auto wanted_tile = [&](const photo::TilePlace& place, const std::string& png) -> Status {
                if (stop.stop_requested()) return fail("PICTURE_BUILD_STOPPED");
                if (place == wanted) {
                    const std::lock_guard<std::mutex> lock(build->mutex);
                    build->wanted_png = png;
                    build->changed.notify_all();
                }
                return ok();
            };
            const Status built = cache.ensure_built(held->bytes, sha256, wanted_tile, [&stop] { return stop.stop_requested(); });
            const std::lock_guard<std::mutex> lock(build->mutex);
            build->result = built;
            build->done = true;
            build->changed.notify_all();
        }));
        std::unique_lock<std::mutex> lock(build->mutex);
        build->changed.wait(lock, [&build] { return build->wanted_png.has_value() || build->done; });
        if (build->wanted_png) return *build->wanted_png;
        if (!build->result) return std::unexpected(build->result.error());
        return fail("PICTURE_UNREADABLE", "the build never cut the tile");
    }

    void wait_for_build_of(const std::string& sha256) {
        const auto found = builds_.find(sha256);
        if (found == builds_.end()) return;
        const std::shared_ptr<PyramidBuild> build = found->second;
        std::unique_lock<std::mutex> lock(build->mutex);
        build->changed.wait(lock, [&build] { return build->done; });
        builds_.erase(found);
    }

    RegionSettings settings_;
    sync::PoisonMutex lock_;
    // Asset id -> the digest its bytes were found to have in this run; under the lock.
    std::unordered_map<std::string, std::string> verified_;
    // Builds in progress by digest, and their threads (declared last: joined first, while
    // everything they use still exists); under the lock.
    std::unordered_map<std::string, std::shared_ptr<PyramidBuild>> builds_;
    std::vector<std::pair<std::shared_ptr<PyramidBuild>, std::jthread>> builders_;
};

}  // namespace

Result<std::string> cut_single_tile_png(std::span<const std::uint8_t> photo_bytes, const photo::TilePlace& place) {
    std::unique_ptr<photo::PhotoRows> rows = VKR_TRY(photo::open_photo_rows(photo_bytes));
    std::string tile;
    photo::PyramidPlan plan{
        .deepest_level = place.level,
        .wanted = [&place](const photo::TilePlace& candidate) { return candidate == place; },
        .sink = [&tile](const photo::TilePlace&, std::string png) -> Result<bool> {
            tile = std::move(png);
            return false;
        },
    };
    VKR_TRY(photo::build_tile_pyramid(*rows, plan));
    if (tile.empty()) return fail("PICTURE_UNREADABLE", "tile never cut");
    return tile;
}

Result<json::Value> crop_region_tile_png(std::span<const std::uint8_t> photo_bytes, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t level, std::string_view sha256, std::size_t max_png_bytes,
                                         const TilePngSource& source) {
    const Result<photo::PhotoHeader> header = photo::read_photo_header(photo_bytes);
    if (!header) return fail("REGION_DECODE_FAILED", header.error().detail);
    const TilePngSource cut = [&](const photo::TilePlace& place) -> Result<std::string> {
        Result<std::string> png = source ? source(place) : cut_single_tile_png(photo_bytes, place);
        // A cache that cannot be written or read (a full disk, a read-only folder, a link on the
        // way that is left alone) costs speed only.
        if (!png && source && png.error().code != "FILE_TOO_LARGE" && !is_decoding_failure(png.error())) {
            png = cut_single_tile_png(photo_bytes, place);
        }
        if (!png && png.error().code != "FILE_TOO_LARGE") return fail("REGION_DECODE_FAILED", png.error().detail);
        return png;
    };
    return tile_object(*header, x, y, level, sha256, max_png_bytes, cut);
}

AtlasRegionService atlas_region_service(RegionSettings settings) {
    auto worker = std::make_shared<RegionWorker>(std::move(settings));
    return {.atlas_region_worker = [worker](std::string asset_id, std::uint32_t x, std::uint32_t y,
                                            std::uint32_t level) { return worker->run(asset_id, x, y, level); }};
}

}  // namespace vkr
