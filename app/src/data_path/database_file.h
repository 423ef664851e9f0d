#pragma once
// How a database is told among the data directory's files: by what it holds, never by its
// name. Another program's export may be called anything ("r.sqlite3", "r.db3", no ending at
// all); copied byte for byte while written, or without its write-ahead log, it comes back
// as another state or none. Every SQLite database starts with the same 16 bytes. The
// program's own stores are known by their names as well: a store's file that holds no
// database is a broken store, never a plain file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace vkr {

inline constexpr std::string_view kDatabaseHeader{"SQLite format 3\0", 16};

// The program's stores, each at the top of the data directory.
inline constexpr std::array<std::string_view, 7> kOwnStoreFiles = {
    "fast-diagnosis-vkr14.sqlite", "dorer-inputs-v1.sqlite", "repair-feedback-v1.sqlite",
    "online-sync-v1.sqlite",       "dorer-atlas.sqlite",     "diagnostic-workflow-v1.sqlite",
    "research-registry-v1.sqlite",
};

// Whether `relative` (a path in the data directory, "/" between names) is one of the stores.
bool is_own_store(std::string_view relative);

// Whether a file's first bytes are a database's.
bool starts_as_database(std::string_view first_bytes);

// Whether the regular file at `path`, `bytes` long, holds a database: its first bytes read
// through the file layer (never through a link, never waiting on a FIFO). A file shorter
// than SQLite's smallest page holds none, and is not read.
Result<bool> holds_database(const std::filesystem::path& path, std::uint64_t bytes);

// For a name that is SQLite's name for a side file ("-journal", "-wal" or "-shm" after a
// database's name), that database's name; nothing for any other name. Whether there is such
// a database beside it is for the caller to see.
std::optional<std::string_view> side_file_stem(std::string_view name);

// Whether the rollback journal at `journal` holds a write that was not finished (or is
// being made now): SQLite takes a journal whose first byte is not zero for one, and empties,
// zeroes or removes the journal once its write is done or undone. Only that byte is read,
// through the file layer (a journal that is no regular file is refused, never waited on); a
// journal that is not there holds none.
Result<bool> journal_holds_unfinished_write(const std::filesystem::path& journal);

}  // namespace vkr
