#pragma once
// Where the program keeps its data, and how a file's whole content is replaced.
//
// The data directory is named by one environment variable that start-up settles; every
// caller resolves it afresh. In the window process the folder is kept by start-up's
// single-instance lock (see `set_data_dir_keeper`): once it is held, a folder renamed or
// removed while the program runs is not made again, empty, in its place.
//
// Error codes:
//   "DATABASE_PATH_UNAVAILABLE"  the data directory cannot be named, created or put in place
//   "UPDATE_FILE"                an atomic write failed at any step
//   "UPDATE_BACKUP"              a seed copy failed (folder, listing, file, database, check)
//   "UPDATE_BACKUP_SYMLINK"      a seed folder holds a symbolic link or a special file
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr {

inline constexpr std::string_view kDataDirVariable = "VKR_DORER_PROTOTYPE_DATA_DIR";

// The data directory, created with its missing parents. With the variable absent, a
// process that skipped start-up's step gets the fallback "Velkora/Tessaro/data" under the
// default base, assembled from the "seed-unavailable" folder of the working folder.
Result<std::filesystem::path> resolve_data_dir();

// Start-up's single-instance lock holds the data directory itself, which start-up does not
// create. `keep` is given the data directory each time resolve_data_dir reaches it: first
// before anything is made there, then once more right after the folder was made. It holds
// the folder that stands there (or checks that it is the one held already), and a failure
// (another program holds it; the folder held was renamed, removed or replaced while the
// program runs) makes resolve_data_dir answer "DATABASE_PATH_UNAVAILABLE" without making
// anything. An empty function removes it.
void set_data_dir_keeper(std::function<Status(const std::filesystem::path&)> keep);

// The same with the inputs made explicit: the variable's value (nullopt when absent) and
// the base of the fallback (nullopt when the platform has none).
Result<std::filesystem::path> resolve_data_dir_from(
    const std::optional<std::string>& variable, const std::optional<std::filesystem::path>& base,
    const std::filesystem::path& seed_folder);

// Replaces the whole content of `target` so that a reader sees the old bytes or the new,
// never a mix: a new temporary file beside the target, written, flushed, moved over the
// target, and the folder flushed. The target's folder must exist. Every failure answers
// "UPDATE_FILE" and leaves no temporary file behind.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

// The temporary file's path for a write of `target` by process `pid` at `since_epoch`:
// the extension (after the last dot that is not the first character) is replaced by
// "PID-NANOSECONDS.partial".
std::filesystem::path partial_file_path(const std::filesystem::path& target, long pid,
                                        std::chrono::nanoseconds since_epoch);

// The folder that holds the data directory, where backups and restore journals live beside
// it. Nothing for an empty path, a root, or a bare relative name: such a data directory has
// no folder of its own to put anything beside.
std::optional<std::filesystem::path> data_parent_folder(const std::filesystem::path& data_dir);

// Copies a seed folder into `destination`: folders recursively, databases (a file whose name
// ends in ".sqlite" or ".db") through an online backup that must pass its integrity check,
// other files byte for byte; SQLite "-wal" and "-shm" files are never copied. A missing
// source copies nothing.
Status copy_seed_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace vkr
