#pragma once
// Creating a full-data backup: the whole data directory (apart from the access folder,
// the files a restore leaves at its top, SQLite side files and unfinished writes) copied
// into "ID.partial", each database through SQLite's online backup so the copy holds what
// was committed to its write-ahead log, every copy digested into the manifest, the folder
// validated like any backup chosen for a restore, and only then renamed to its final name.
// A failed run removes its ".partial" folder; one that a killed run left is removed at the
// next start (unfinished_work.h).
//
// The caller holds the data gate for the whole run, so no command changes a store meanwhile.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "data_backup/records.h"
#include "data_path/file_layer.h"
#include "json/value.h"

namespace vkr::data_backup {

// The reply {"bytes", "excluded", "files", "id", "manifest_sha256", "path", "schema"}, or
// the first failure's code ("BACKUP_UI_LIMIT", "BACKUP_SIZE_LIMIT", "BACKUP_COUNT_LIMIT",
// "BACKUP_DATABASE_INTEGRITY", "BACKUP_IO", the link refusals, a validation code).
Result<json::Value> create_full_backup(const std::filesystem::path& data_dir, const json::Value& ui_state);

// Copies the data directory into `target` (which exists), appending an entry per copied
// file with its path relative to the data directory and adding the copied bytes to
// `total`. The walk opens each folder once, never through a link, and every copy is read
// through the folder it opened: a folder swapped for a link at any moment stops the run
// ("BACKUP_SYMLINK") or is never reached, so nothing behind a link enters a backup. The
// copies and their folders reach the disk when `flushes` is flushed.
Status copy_data_tree(const std::filesystem::path& data_dir, const std::filesystem::path& target,
                      std::vector<Entry>& entries, std::uint64_t& total, files::FlushBatch& flushes);

// A regular file copied to `to` (its missing folders created) and flushed to disk, at once
// or with `flushes`; `each_block` sees the bytes as they are copied (and may end the copy).
Status copy_file_synced(const std::filesystem::path& from, const std::filesystem::path& to,
                        files::FlushBatch* flushes = nullptr,
                        const std::function<Status(std::string_view)>& each_block = {});

}  // namespace vkr::data_backup
