#pragma once
// What an earlier version of the program kept loose beside the data directory, under fixed
// names that every sibling data directory shared: the restore journal
// ("vkr15-restore-pending.json") with its stage and retired folders, the last-restore record
// and the backups folder ("vkr15-full-backups"). The journal names no data directory, so
// whose they are can only be told from what lies beside them: they are this data
// directory's when no other folder there could be a data directory (every other folder
// is one of the program's own, named "vkr15-..."). A single-folder installation, the
// default one included, is such a case.
//
// Start-up then moves them, once, into the data directory's own place (places.h), where a
// staged restore is applied and the backups are listed as if they had always been there:
// the journal last, after the folders it names, so that a start that ends half-way finds
// the rest still to move. Anything whose name is taken in the own place already stays where
// it is. Beside other folders they are left untouched for every program: a sibling must
// never apply another data directory's restore or list its backups as its own.
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace vkr::data_backup {

struct EarlierPlaces {
    std::vector<std::filesystem::path> moved;  // where each one was
    std::vector<std::filesystem::path> left;   // found but not taken: whose they are is unknown
};

// Moves the earlier places of `data_dir` into its own place when they are its own. A
// failure to move stops nothing already moved from being found there; the codes are those
// of places.h ("BACKUP_IO", "BACKUP_SYMLINK", ...).
Result<EarlierPlaces> adopt_earlier_places(const std::filesystem::path& data_dir);

}  // namespace vkr::data_backup
