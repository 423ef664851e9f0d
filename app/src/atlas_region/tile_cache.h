#pragma once
// The tiles of stored photos, kept in the data directory's cache folder so that a photo is
// decoded once rather than once per tile (a progressive JPEG cannot be decoded in part).
// One folder per photo, named by the photo's SHA-256 digest: the photo's whole tile pyramid
// as PNG files, "<level>/<column>-<row>.png", and a "complete" mark written last (it holds
// the photo's width and height). A folder
// is built beside its final name and renamed into place whole, so a folder under a digest
// is always complete; anything else there (a build cut off by a crash) is rebuilt. The
// folder being built is claimed for as long as it is built: a build killed on the way
// leaves it unclaimed, and the next start removes it (data_backup/unfinished_work.h).
//
// The cache holds nothing that the photos do not: backups leave the folder out, and
// removing it costs only the time to build it again.
//
// Every reader and writer walks the cache from the data directory without following a link
// (data_path/own_tree.h): a link on the way (the cache folder, the tiles folder, a photo's
// folder) answers "FILE_LINK", so a tile is then cut from the photo itself, and nothing
// behind the link is read, written or removed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "data_path/own_tree.h"
#include "photo/photo_header.h"
#include "photo/tile_pyramid.h"

namespace vkr {

// Where the tiles of the photos of a data directory live.
std::filesystem::path atlas_tile_cache_folder(const std::filesystem::path& data_dir);
// That folder, walked from the data directory; nothing when it is not there (unless made).
Result<std::optional<files::OwnFolder>> open_atlas_tile_cache_folder(
    const std::filesystem::path& data_dir, files::WhenMissing missing = files::WhenMissing::Nothing);

// Whether `name` in that folder is the name of a folder being built:
// "<digest>.building-<process>-<number>".
bool is_tile_build_folder_name(std::string_view name);

class TileCache {
public:
    // The tile cache of the data directory `data_dir`.
    explicit TileCache(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

    // The tile's PNG from the photo's folder, built first from `photo` (whose bytes the
    // caller has checked against `sha256`) when there is none. "PICTURE_UNREADABLE" and the
    // other decoding codes when the photo does not decode; "FILE_IO" and the other file codes
    // when the cache cannot be written or read; "FILE_TOO_LARGE" for a tile over `max_bytes`.
    Result<std::string> tile_png(std::span<const std::uint8_t> photo, std::string_view sha256,
                                 const photo::TilePlace& place, std::size_t max_bytes) const;

    // Hears each tile as it is written; its failure ends the build (nothing is kept).
    using TileObserver = std::function<Status(const photo::TilePlace& place, const std::string& png)>;

    // Asked before each decoded row: true ends the build ("PICTURE_BUILD_STOPPED", nothing kept).
    using StopAsk = std::function<bool()>;

    // Builds the photo's folder when it has none; the caller's bytes are checked as above.
    Status ensure_built(std::span<const std::uint8_t> photo, std::string_view sha256,
                        const TileObserver& observe = {}, const StopAsk& stopped = {}) const;

    bool is_built(std::string_view sha256) const;

    // The photo's size as its build recorded it in the mark; an error when the folder is not
    // built or its mark is not the build's.
    Result<photo::PhotoHeader> built_size(std::string_view sha256) const;

    // Removes the photo's folder, if any (never a link in its place).
    Status forget(std::string_view sha256) const;

private:
    // The photo's folder as it stands (an error when there is none).
    Result<files::OwnFolder> photo_folder(std::string_view sha256) const;
    Result<std::string> read_tile(std::string_view sha256, const photo::TilePlace& place, std::size_t max_bytes) const;
    std::filesystem::path data_dir_;
};

}  // namespace vkr
