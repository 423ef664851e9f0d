#pragma once
// A backup that runs out of disk space says so, with the figures the user needs to make
// room: about how many bytes the backup needs (the data directory's files) and how many
// are free where backups are written, both counted after the unfinished copy was removed.
//
// The answer is the text "BACKUP_DISK_FULL needed=N free=M" (N, M in bytes) in place of
// "BACKUP_IO"; any other failure stays as it was.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace vkr::data_backup {

inline constexpr std::string_view kDiskFullCode = "BACKUP_DISK_FULL";

// The failure text for `needed` and `free` bytes.
std::string disk_full_text(std::uint64_t needed, std::uint64_t free);

// The bytes of the regular files under `folder`, links not followed; what cannot be read
// is not counted.
std::uint64_t bytes_under(const std::filesystem::path& folder);

// The bytes an unprivileged writer may still use on the file system of `path`.
std::uint64_t free_bytes_at(const std::filesystem::path& path);

// `failure` of a backup of `data_dir` into `backups`, told as a full disk when it was one:
// the system said so (no space, quota, SQLite's full database), or the data no longer fits
// in what is free.
Error explain_disk_full(Error failure, const std::filesystem::path& data_dir, const std::filesystem::path& backups);

}  // namespace vkr::data_backup
