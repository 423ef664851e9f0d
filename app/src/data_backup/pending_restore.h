#pragma once
// The restore an earlier run staged, as start-up meets it. Before any store is opened, the
// stage is proved again, the machine's own access folder is carried into it, the live data
// directory is marked as retired (retired_mark.h) and moved aside as
// "vkr15-restore-retired-X", and the stage is moved into its place, each a rename of a
// whole folder. Every step can be repeated: a start that ends anywhere
// (a crash, a failed step) leaves the journal, and the next start finishes the work from
// what it finds on disk or puts the old data back.
#include <filesystem>

#include "base/error.h"

namespace vkr {

// Success: there was nothing to do, the restore was applied, or it failed with the data
// from before the restore kept in place (recorded in "vkr15-last-restore.json"). A failure
// means start-up must stop: the old data cannot be shown to be in place, and the journal,
// the stage and the folders stay as they are for the next start. A data directory without
// a parent folder (an empty path, a root) stops with "BACKUP_PARENT".
Status complete_pending_restore(const std::filesystem::path& data_dir);

namespace data_backup {

// A start that ended right after moving a restore's stage in leaves the restored data in
// the data directory's place, its journal still waiting. A backup made before backups left
// the retired mark out may have brought a mark in with that data, naming the folder the
// backup came from; start-up's check for a retired folder, which runs before the restore
// can be completed, would then refuse the very data the restore put in place. Such a mark
// is taken out here: one listed, byte for byte, by the manifest of the journal whose
// transaction the data is stamped with. Any other mark stays for that check, and so does
// this one when anything of it cannot be read or removed.
void remove_mark_the_restore_brought(const std::filesystem::path& data_dir);

// Copies the files of an access folder `from` into a new folder `to` (nothing to do when
// there is no `from`); a folder inside it is "RESTORE_ACCESS_LAYOUT". `from` stays as it is.
Status move_access_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace data_backup

}  // namespace vkr
