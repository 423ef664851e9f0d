#pragma once
// What start-up refuses about the data directory before it listens, and the stopped writes
// it undoes in the program's stores before anything can back them up. A data directory the
// program cannot work in would otherwise start without a word and then fail command by
// command; each refusal names the path and the cause instead.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vkr {

// Each refusal below names the data directory and `variable`, the setting it came from (the
// data-directory variable itself, or the variable of the base its default lies under): what
// the user can change.

// The setting itself, before anything is done with it (the lock beside the data directory
// would otherwise be taken relative to wherever the program was started): an empty or a
// relative path is refused. Fails with "DATA_DIR_UNUSABLE"; the detail is the message.
Status check_data_dir_setting(std::string_view data_dir, std::string_view variable);

// The place, once the lock beside it is held: an existing entry must be a folder this
// process can write in; a missing one must be one it can create in its parent folder
// (start-up does not create it: the first command that needs it does). Fails with
// "DATA_DIR_UNUSABLE"; the detail is the message.
Status check_data_dir_usable(std::string_view data_dir, std::string_view variable);

// The data directory with every link on its path followed: one absolute path without "."
// or ".." parts, in which a part that does not exist yet is kept as written. Start-up
// resolves the setting once and pins the result, so every path, lock and check of the
// process names one folder, whatever link the setting went through. The setting as it
// stands when it cannot be resolved (the checks then say why).
std::string resolved_data_dir(std::string_view data_dir);

// The warning start-up logs when other users may read or enter the existing data
// directory (the program makes everything it creates private, but never changes the
// permissions of what is there); nothing when they cannot.
std::optional<std::string> data_dir_exposure_warning(std::string_view data_dir);

// The warnings start-up logs for the data directory's stores whose side files ("-journal",
// "-wal", "-shm") are no regular files of their own (a FIFO, a socket, a link, a hard
// link ...): each such store stays closed and its commands refuse until the entry is moved
// away; nothing else waits on it.
std::vector<std::string> odd_side_file_warnings(std::string_view data_dir);

// Each store whose rollback journal holds a write that a stopped run left unfinished,
// opened once for writing the way its commands open it (its side files judged, no link
// followed, nothing created) and read, so that SQLite undoes that write now: a backup only
// reads, and would otherwise refuse the store until something used it. Stores with no such
// journal are not touched. A store that cannot be opened stays as it is for its commands to
// refuse; the lines returned name each one and why.
std::vector<std::string> undo_stopped_writes(std::string_view data_dir);

// From now on every store refused for such an entry, whenever it meets one (made after the
// start too), says so on standard error, naming the entry by its path in `data_dir`.
void say_refused_side_files(std::string_view data_dir);

}  // namespace vkr
