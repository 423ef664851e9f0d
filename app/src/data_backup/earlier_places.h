#pragma once
// What an earlier version of the program kept loose beside the data directory, under fixed
// names that every sibling data directory shared: the restore journal
// ("vkr15-restore-pending.json") with its stage and retired folders, the last-restore record,
// the backups folder ("vkr15-full-backups") and the app window's browser profile
// ("vkr-window-profile"). The journal names no data directory, so whose they are can only
// be told from what lies beside them: they are this data directory's when no other folder
// there is a data directory. A folder is one by what it holds (a store, or the stamp a
// restore leaves), whatever its name: a folder named like the program's own may be a data
// directory, and a folder the program or the system makes there (the window's profile,
// "lost+found", a desktop's trash) is none. The names the program itself gives to what it
// keeps beside a data directory are its own. A single-folder installation, the default one
// included, is the common case.
//
// Start-up then moves them, once, into the data directory's own place (places.h), where a
// staged restore is applied and the backups are listed as if they had always been there.
// A journal moves together with the stage and retired folders it names, after them, so
// that a start that ends half-way finds the rest still to move, and the next start moves
// it; when any of them is both loose and in the own place already, all of them that are
// loose stay where they are, since a journal without its stage could only fail. Anything
// else whose name is taken stays too. Stage folders
// that no journal names are what a staging that never finished left: they are removed.
// Beside another data directory all of it is left untouched for every program: a sibling
// must never apply another data directory's restore or list its backups as its own.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vkr::data_backup {

struct EarlierPlaces {
    std::vector<std::filesystem::path> moved;    // where each one was
    std::vector<std::filesystem::path> left;     // found but not taken: whose they are is unknown
    std::vector<std::filesystem::path> removed;  // unfinished stages no journal names
};

// Moves the earlier places of `data_dir` into its own place when they are its own. A
// failure to move stops nothing already moved from being found there; the codes are those
// of places.h ("BACKUP_IO", "BACKUP_SYMLINK", ...).
Result<EarlierPlaces> adopt_earlier_places(const std::filesystem::path& data_dir);

// A restore an earlier version began and that was left beside the data directory, while
// the data directory is missing and the data that restore moved aside lies there too: a
// start that stopped between its two renames. Whose data it is cannot be told, so the start
// must not go on (the first command would put an empty folder in the data's place).
struct InterruptedRestore {
    std::filesystem::path journal;
    std::filesystem::path retired;
};
Result<std::optional<InterruptedRestore>> interrupted_earlier_restore(const std::filesystem::path& data_dir);

}  // namespace vkr::data_backup
