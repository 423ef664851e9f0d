#pragma once
// The database step of seeding a fresh data directory.
#include <filesystem>

#include "base/error.h"

namespace vkr {

// Copies the database at `source` (opened read-only) into `destination` with SQLite's
// online backup, then accepts the copy only when "PRAGMA integrity_check" on it answers
// "ok". Every failure is "UPDATE_BACKUP".
Status copy_seed_database(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace vkr
