#pragma once
// What a backup or a staged restore leaves when it does not finish: an "ID.partial" folder
// in the backups folder, or a "vkr15-restore-stage-X" folder in the data directory's own
// place that no journal names yet. Either can be as large as all the data, on a disk that
// is then full. A run that fails removes its own; a run that is killed leaves it for the
// next start, which removes what no live work claims and no live restore journal names.
// Only the data directory's own place is cleaned: what lies loose beside it may belong
// to a sibling data directory. A journal an earlier version left loose beside it is read
// all the same, since a start that ended while moving it in may have moved its stage.
// A build of a photo's tiles killed on the way leaves its building folder in the data
// directory's tile cache the same way, and goes the same way.
//
// A folder being written is claimed: its writer holds an exclusive lock on it for as long
// as it writes, and a claimed folder is never removed. The lock goes with the process, so
// a killed writer's folder is free. (The process number a tile build's folder carries
// cannot tell: a number is used again by another process, and a restart keeps its own.)
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "data_path/own_tree.h"

namespace vkr::data_backup {

// An exclusive claim on a folder this process writes; the folder is removed (and said) when
// the claim is dropped unfinished, and kept once `keep()` was called.
class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(WorkFolder&& other) noexcept
        : path_(std::exchange(other.path_, std::nullopt)), claim_(std::move(other.claim_)) {}
    WorkFolder& operator=(WorkFolder&&) noexcept = delete;
    ~WorkFolder();

    // The folder's work is done (renamed into place, or named by a journal): keep it.
    void keep() { path_.reset(); }

private:
    friend Result<WorkFolder> create_work_folder(const std::filesystem::path& folder);
    std::optional<std::filesystem::path> path_;
    UniqueFd claim_;
};

// Creates the new folder and claims it ("BACKUP_IO" when either fails).
Result<WorkFolder> create_work_folder(const std::filesystem::path& folder);

// Claims `folder`, which this process has just made and now writes, for as long as the
// answer is held ("FILE_IO" when it cannot be claimed). Let go of it only once the folder
// is in its place or removed, so that nothing sees it unclaimed while it is removed.
Result<UniqueFd> claim_folder(const std::filesystem::path& folder);
// The same for such a folder held open as `opened`: claimed for as long as that is open.
Status claim_opened_folder(int opened, const std::filesystem::path& folder);

// What became of a leftover folder, heard as it happens: removed (success), or kept with
// why it could not be removed. A folder a live writer claims is no leftover: not heard.
using LeftoverHeard = std::function<void(const std::filesystem::path& folder, const Status& removed)>;

// Says on the program's log what became of a leftover folder: removed, or kept and why.
void say_leftover(const std::filesystem::path& folder, const Status& removed);

// Removes the folder `name` in `folder` with everything in it unless a live writer claims
// it. A link there is left alone (and said once).
void remove_if_unclaimed(const files::OwnFolder& folder, std::string_view name, const LeftoverHeard& heard);

// Start-up's clean-up in the own place of `data_dir`: every unclaimed "ID.partial" folder in the backups
// folder, and every unclaimed stage folder that neither the pending restore journal nor an
// earlier version's loose beside the data directory names; and in the data directory's tile
// cache, every unclaimed building folder of a tile build. Complete backups, retired data,
// records and built tiles are never touched, nor anything reached through a link. With a
// journal that cannot be read, no stage folder is removed. Each folder is heard as it is
// removed or found unremovable; one that cannot be removed is left for the next start, and
// the start goes on.
void remove_unfinished_work(const std::filesystem::path& data_dir, const LeftoverHeard& heard);

}  // namespace vkr::data_backup
