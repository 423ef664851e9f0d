#pragma once
// The data a restore replaced stays on disk as "vkr15-restore-retired-X" in the data
// directory's own place, until the user removes it. Any other path that reached the old
// folder still reaches it there: a bind mount, a link resolved before the restore, a shell
// standing in it. A program started through such a path would run on the old data without
// a word, and its stores and backups would go where nobody looks. So a folder carries a
// mark as it is retired, "retired-by-restore.json" inside it, naming the data directory it
// was retired from, and start-up refuses a folder that carries one.
//
// The mark is written into the live folder just before the rename that retires it, and it
// counts only while the folder it marks is not the one at the data directory it names.
// That makes the rename itself the step that turns the mark on: a start that ends between
// the two leaves a live folder with a mark that blocks nothing, and a retired folder put
// back in its place (a restore that fails and undoes itself, or the user moving it back
// by hand) is the folder at that path again and runs as before. Such a folder's mark
// goes, at the start that finds it there or as a restore puts the old data back, so that
// it travels no further; a backup leaves it out as well, and a restore of a backup made
// before that takes it out of the data it puts in place.
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace vkr::data_backup {

inline constexpr std::string_view kRetiredMark = "retired-by-restore.json";

// Writes the mark into `data_dir`, naming it as the live data directory; "BACKUP_IO" or
// "UPDATE_FILE" when it cannot be written.
Status mark_as_retiring(const std::filesystem::path& data_dir, std::string_view transaction);

// Takes the mark out of a folder that stands in the data directory's place again; nothing
// to do when there is none. "BACKUP_IO" when it is there and cannot be removed. A mark that
// names that very folder blocks nothing, so its callers may let such a failure be; one that
// came in with restored data names another folder and would stop every later start.
Status remove_retired_mark(const std::filesystem::path& data_dir);

// Fails with "DATA_DIR_RETIRED" when the folder at `data_dir` carries a mark that counts
// (the data directory it names is missing or another folder) or a mark that cannot be
// read; the detail is the message start-up shows: the folder, the live data directory, and
// the mark to remove if the folder really is in use again. A mark that no longer counts
// (the folder is the one at the path it names) is taken out.
Status refuse_retired_folder(const std::filesystem::path& data_dir);

}  // namespace vkr::data_backup
