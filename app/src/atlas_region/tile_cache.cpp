/*
 * Keeps a photo's PNG tiles in a folder named by its digest, with one subfolder per level and a
 * mark holding the photo's size. A build fills a separately named folder beside the final one,
 * writes the mark last and then renames the folder into place, so a cut-off build is never taken
 * for a finished one. Reading opens the folders one inside the other and fails with a file code
 * when one is missing. tile_png joins the two: it builds if needed, reads, and rebuilds once when
 * a tile is gone.
 */
#include "atlas_region/tile_cache.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "data_backup/unfinished_work.h"
#include "data_path/file_layer.h"
#include "photo/photo_rows.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCacheFolder = "cache";
constexpr std::string_view kTilesFolder = "atlas-tiles";
constexpr std::string_view kCompleteMark = "complete";
constexpr std::string_view kBuildingInfix = ".building-";

// Only lowercase hex passes, which also keeps separators and dots out of text that becomes a
// folder name.
bool is_digest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool is_number(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string tile_name(const photo::TilePlace& place) {
    return std::to_string(place.column) + "-" + std::to_string(place.row) + ".png";
}

fs::path tile_path(const fs::path& folder, const photo::TilePlace& place) {
    return folder / std::to_string(place.level) / tile_name(place);
}

// A name beside the final one that no other build of this process or another uses.
std::string build_folder_name(std::string_view sha256) {
    static std::atomic<std::uint64_t> counter{0};
    return std::string(sha256) + std::string(kBuildingInfix) + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

// The result of closing is returned as well, so an error reported only then still fails the build.
Status write_new_file(const fs::path& path, std::string_view bytes) {
    UniqueFd fd = VKR_TRY(files::create_file(path, files::Creation::New));
    VKR_TRY(files::write_all(fd.get(), bytes));
    return files::close_file(fd);
}

Status build_into(std::span<const std::uint8_t> photo_bytes, const fs::path& folder, const TileCache::TileObserver& observe,
                  const TileCache::StopAsk& stopped) {
    // A large progressive JPEG's coefficients, or an interlaced PNG's early passes, are kept
    // on disk beside the tiles they become.
    std::unique_ptr<photo::PhotoRows> rows =
        VKR_TRY(photo::open_photo_rows(photo_bytes, {.spill_folder = folder.string()}));
    // The sink below creates files but no folders, so each level's folder has to exist before the
    // pyramid starts.
    for (std::uint32_t level = 0; level <= photo::kDeepestLevel; ++level) {
        VKR_TRY(files::make_folder(folder / std::to_string(level)));
    }
    photo::PyramidPlan plan;
    plan.stopped = stopped;
    // The observer sees a tile only once its file is written, and an error from either step ends
    // the build.
    plan.sink = [&folder, &observe](const photo::TilePlace& place, std::string png) -> Result<bool> {
        VKR_TRY(write_new_file(tile_path(folder, place), png));
        if (observe) VKR_TRY(observe(place, png));
        return true;
    };
    VKR_TRY(photo::build_tile_pyramid(*rows, plan));
    // Written after the last tile, since its presence declares the folder complete. A 1300 x 700
    // photo gets "1300 700".
    return write_new_file(folder / kCompleteMark, std::to_string(rows->width()) + " " + std::to_string(rows->height()));
}

}  // namespace

fs::path atlas_tile_cache_folder(const fs::path& data_dir) { return data_dir / kCacheFolder / kTilesFolder; }

Result<std::optional<files::OwnFolder>> open_atlas_tile_cache_folder(const fs::path& data_dir,
                                                                     files::WhenMissing missing) {
    return files::open_own_folder(data_dir, {kCacheFolder, kTilesFolder}, missing);
}

// Accepts a digest, the infix and two numbers, such as 64 hex digits followed by
// ".building-123-4". The split is at the first dash, so "1-2-3" fails because "2-3" is not a
// number.
bool is_tile_build_folder_name(std::string_view name) {
    const std::size_t infix = name.find(kBuildingInfix);
    if (infix == std::string_view::npos || !is_digest(name.substr(0, infix))) return false;
    const std::string_view numbers = name.substr(infix + kBuildingInfix.size());
    const std::size_t dash = numbers.find('-');
    return dash != std::string_view::npos && is_number(numbers.substr(0, dash)) && is_number(numbers.substr(dash + 1));
}

// Here a missing folder is a failure, whereas forget() counts it as success.
Result<files::OwnFolder> TileCache::photo_folder(std::string_view sha256) const {
    std::optional<files::OwnFolder> tiles = VKR_TRY(open_atlas_tile_cache_folder(data_dir_));
    if (!tiles) return fail("FILE_IO", "no tile cache in " + data_dir_.string());
    std::optional<files::OwnFolder> folder = VKR_TRY(files::open_inside(*tiles, sha256));
    if (!folder) return fail("FILE_IO", "no tiles of " + std::string(sha256));
    return std::move(*folder);
}

Result<std::string> TileCache::read_tile(std::string_view sha256, const photo::TilePlace& place,
                                         std::size_t max_bytes) const {
    const files::OwnFolder folder = VKR_TRY(photo_folder(sha256));
    std::optional<files::OwnFolder> level = VKR_TRY(files::open_inside(folder, std::to_string(place.level)));
    if (!level) return fail("FILE_IO", "no level " + std::to_string(place.level) + " in " + folder.path.string());
    return files::read_limited(level->here() / tile_name(place), max_bytes);
}

// Built when its mark is a build's mark (a mark damaged or written by hand is not).
bool TileCache::is_built(std::string_view sha256) const { return static_cast<bool>(built_size(sha256)); }

Result<photo::PhotoHeader> TileCache::built_size(std::string_view sha256) const {
    const files::OwnFolder folder = VKR_TRY(photo_folder(sha256));
    // The longest valid mark, two ten-digit numbers and a space, is 21 bytes, so 32 is enough.
    const std::string mark = VKR_TRY(files::read_limited(folder.here() / kCompleteMark, 32));
    unsigned long width = 0, height = 0;
    char end = 0;
    // The %c catches trailing text: "600 300" converts two values, "600 300x" three, and is
    // refused. The upper bound keeps the casts below from cutting a number short.
    if (std::sscanf(mark.c_str(), "%lu %lu%c", &width, &height, &end) != 2 || width == 0 || height == 0 ||
        width > 0xFFFFFFFFul || height > 0xFFFFFFFFul) {
        return fail("FILE_IO", "not a mark of a build");
    }
    // The mark records only the size, so the format is always given as Png, whatever the photo
    // was.
    return photo::PhotoHeader{photo::PhotoFormat::Png, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Status TileCache::forget(std::string_view sha256) const {
    std::optional<files::OwnFolder> tiles = VKR_TRY(open_atlas_tile_cache_folder(data_dir_));
    if (!tiles) return ok();
    std::optional<files::OwnFolder> folder = VKR_TRY(files::open_inside(*tiles, sha256));
    if (!folder) return ok();
    return files::remove_opened_tree(*tiles, sha256, folder->fd.get());
}

Status TileCache::ensure_built(std::span<const std::uint8_t> photo_bytes, std::string_view sha256,
                               const TileObserver& observe, const StopAsk& stopped) const {
    if (!is_digest(sha256)) return fail("FILE_IO", "not a digest");
    // This must come before forget(), which would otherwise delete a finished folder.
    if (is_built(sha256)) return ok();
    // A folder without its mark is a build that was cut off (a link in its place stays, and
    // answers here).
    VKR_TRY(forget(sha256));
    std::optional<files::OwnFolder> tiles = VKR_TRY(open_atlas_tile_cache_folder(data_dir_, files::WhenMissing::Make));
    if (!tiles) return fail("FILE_IO", "no tile cache in " + data_dir_.string());
    const std::string name = build_folder_name(sha256);
    std::optional<files::OwnFolder> building = VKR_TRY(files::open_inside(*tiles, name, files::WhenMissing::Make));
    if (!building) return fail("FILE_IO", "no folder to build in");
    // The claim is the folder held open and locked: it goes last, after the folder is in its
    // place or removed.
    Status built = data_backup::claim_opened_folder(building->fd.get(), building->path);
    // Each step runs only if the one before it succeeded, so the first error is the one kept in
    // built.
    if (built) built = build_into(photo_bytes, building->here(), observe, stopped);
    if (built) built = files::rename_folder_without_replacing(tiles->here() / name, tiles->here() / std::string(sha256));
    if (built) return ok();
    (void)files::remove_opened_tree(*tiles, name, building->fd.get());
    // Another build got there first; its folder serves as well.
    if (is_built(sha256)) return ok();
    // No finished folder appeared in the meantime, so the caller gets the error that stopped this
    // build.
    return built;
}

Result<std::string> TileCache::tile_png(std::span<const std::uint8_t> photo_bytes, std::string_view sha256,
                                        const photo::TilePlace& place, std::size_t max_bytes) const {
    VKR_TRY(ensure_built(photo_bytes, sha256));
    Result<std::string> png = read_tile(sha256, place, max_bytes);
    // A tile over the limit or a link in its place is returned as it is, without a rebuild.
    if (png || png.error().code == "FILE_TOO_LARGE" || png.error().code == "FILE_LINK") return png;
    // A complete folder that lost a tile (removed by hand, a damaged disk): build it again.
    VKR_TRY(forget(sha256));
    VKR_TRY(ensure_built(photo_bytes, sha256));
    return read_tile(sha256, place, max_bytes);
}

}  // namespace vkr
