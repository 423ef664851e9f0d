#include "atlas_region/tile_cache.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>

#include "data_backup/unfinished_work.h"
#include "data_path/file_layer.h"
#include "photo/photo_rows.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompleteMark = "complete";
constexpr std::string_view kBuildingInfix = ".building-";

bool is_digest(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool is_number(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

fs::path tile_path(const fs::path& folder, const photo::TilePlace& place) {
    return folder / std::to_string(place.level) /
           (std::to_string(place.column) + "-" + std::to_string(place.row) + ".png");
}

// A name beside the final one that no other build of this process or another uses.
fs::path build_folder_for(const fs::path& final_folder) {
    static std::atomic<std::uint64_t> counter{0};
    return fs::path(final_folder.string() + std::string(kBuildingInfix) + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)));
}

// The folder a build writes into, claimed for as long as the build holds the answer: a start
// removes a build's folder that nothing claims, as a killed build leaves it.
Result<UniqueFd> make_claimed_folder(const fs::path& folder) {
    VKR_TRY(files::make_folders(folder));
    return data_backup::claim_folder(folder);
}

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
    for (std::uint32_t level = 0; level <= photo::kDeepestLevel; ++level) {
        VKR_TRY(files::make_folder(folder / std::to_string(level)));
    }
    photo::PyramidPlan plan;
    plan.stopped = stopped;
    plan.sink = [&folder, &observe](const photo::TilePlace& place, std::string png) -> Result<bool> {
        VKR_TRY(write_new_file(tile_path(folder, place), png));
        if (observe) VKR_TRY(observe(place, png));
        return true;
    };
    VKR_TRY(photo::build_tile_pyramid(*rows, plan));
    return write_new_file(folder / kCompleteMark, std::to_string(rows->width()) + " " + std::to_string(rows->height()));
}

void remove_quietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

fs::path atlas_tile_cache_folder(const fs::path& data_dir) { return data_dir / "cache" / "atlas-tiles"; }

bool is_tile_build_folder_name(std::string_view name) {
    const std::size_t infix = name.find(kBuildingInfix);
    if (infix == std::string_view::npos || !is_digest(name.substr(0, infix))) return false;
    const std::string_view numbers = name.substr(infix + kBuildingInfix.size());
    const std::size_t dash = numbers.find('-');
    return dash != std::string_view::npos && is_number(numbers.substr(0, dash)) && is_number(numbers.substr(dash + 1));
}

fs::path TileCache::photo_folder(std::string_view sha256) const { return root_ / std::string(sha256); }

// Built when its mark is a build's mark (a mark damaged or written by hand is not).
bool TileCache::is_built(std::string_view sha256) const { return static_cast<bool>(built_size(sha256)); }

Result<photo::PhotoHeader> TileCache::built_size(std::string_view sha256) const {
    const std::string mark = VKR_TRY(files::read_limited(photo_folder(sha256) / kCompleteMark, 32));
    unsigned long width = 0, height = 0;
    char end = 0;
    if (std::sscanf(mark.c_str(), "%lu %lu%c", &width, &height, &end) != 2 || width == 0 || height == 0 ||
        width > 0xFFFFFFFFul || height > 0xFFFFFFFFul) {
        return fail("FILE_IO", "not a mark of a build");
    }
    return photo::PhotoHeader{photo::PhotoFormat::Png, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Status TileCache::forget(std::string_view sha256) const {
    std::error_code error;
    fs::remove_all(photo_folder(sha256), error);
    if (error) return fail("FILE_IO", error.message());
    return ok();
}

Status TileCache::ensure_built(std::span<const std::uint8_t> photo_bytes, std::string_view sha256,
                               const TileObserver& observe, const StopAsk& stopped) const {
    if (!is_digest(sha256)) return fail("FILE_IO", "not a digest");
    if (is_built(sha256)) return ok();
    const fs::path final_folder = photo_folder(sha256);
    // A folder without its mark is a build that was cut off.
    if (Status cleared = forget(sha256); !cleared) return cleared;
    const fs::path building = build_folder_for(final_folder);
    const Result<UniqueFd> claim = make_claimed_folder(building);
    if (!claim) {
        remove_quietly(building);
        return std::unexpected(claim.error());
    }
    // The claim goes last, after the folder is in its place or removed.
    if (Status built = build_into(photo_bytes, building, observe, stopped); !built) {
        remove_quietly(building);
        return built;
    }
    if (Status moved = files::rename_folder_without_replacing(building, final_folder); !moved) {
        remove_quietly(building);
        // Another build got there first; its folder serves as well.
        if (is_built(sha256)) return ok();
        return moved;
    }
    return ok();
}

Result<std::string> TileCache::tile_png(std::span<const std::uint8_t> photo_bytes, std::string_view sha256,
                                        const photo::TilePlace& place, std::size_t max_bytes) const {
    VKR_TRY(ensure_built(photo_bytes, sha256));
    Result<std::string> png = files::read_limited(tile_path(photo_folder(sha256), place), max_bytes);
    if (png || png.error().code == "FILE_TOO_LARGE") return png;
    // A complete folder that lost a tile (removed by hand, a damaged disk): build it again.
    VKR_TRY(forget(sha256));
    VKR_TRY(ensure_built(photo_bytes, sha256));
    return files::read_limited(tile_path(photo_folder(sha256), place), max_bytes);
}

}  // namespace vkr
