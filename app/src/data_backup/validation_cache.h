#pragma once
// Listing backups proves each one again, and a full proof reads every byte of every backup.
// A backup's files never change once it is complete, so the list keeps each proof's
// outcome beside a stamp of the backup's files (for the folder, the manifest and its
// digest, and every entry with each folder on its way: device, inode, kind, length,
// modification and change times) and reuses it while the stamp is the same. Any write,
// replacement, rename or link on the way changes the stamp (the change time cannot be set
// back), and the backup is then proved in full again. "validate" and a restore always
// prove in full.
#include <filesystem>

#include "base/error.h"
#include "data_backup/records.h"

namespace vkr::data_backup {

// validate_full_backup, reusing the outcome of an earlier proof of the unchanged backup.
// Safe to call from several threads; the proofs themselves run outside the cache's lock.
Result<Manifest> validate_full_backup_reusing(const std::filesystem::path& backup);

// Drops every kept outcome but those of `kept` (the backups that still exist).
void forget_validations_except(const std::vector<std::filesystem::path>& kept);

}  // namespace vkr::data_backup
