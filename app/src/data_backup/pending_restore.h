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

// Copies the files of an access folder `from` into a new folder `to` (nothing to do when
// there is no `from`); a folder inside it is "RESTORE_ACCESS_LAYOUT". `from` stays as it is.
Status move_access_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace data_backup

}  // namespace vkr
