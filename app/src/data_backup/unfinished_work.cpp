#include "data_backup/unfinished_work.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "atlas_region/tile_cache.h"
#include "data_backup/places.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// The folder itself opened (never through a link) to hold or test its lock.
UniqueFd open_folder(const fs::path& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether some live process writes the folder; a folder that cannot be opened counts as
// claimed, so nothing is removed on a guess.
bool claimed(const fs::path& folder, UniqueFd& held) {
    held = open_folder(folder);
    if (!held.valid()) return true;
    return ::flock(held.get(), LOCK_EX | LOCK_NB) != 0;
}

// The transaction the pending journal in `folder` names: empty when there is no journal,
// nothing when a journal exists that cannot be read (then every stage may be the one it
// means).
std::optional<std::string> journal_transaction(const fs::path& folder) {
    const fs::path journal = folder / kPendingJournal;
    auto found = files::look(journal);
    if (!found) return std::nullopt;
    if (!*found) return std::string();
    return transaction_in_journal(journal);
}

bool is_folder(const fs::path& path) {
    auto found = files::look(path);
    return found && *found && (*found)->kind == files::Kind::Folder;
}

}  // namespace

// The lock taken to test the claim is held until the folder is gone, so no writer can
// claim it in between.
void remove_if_unclaimed(const fs::path& folder, std::vector<fs::path>& removed) {
    UniqueFd held;
    if (claimed(folder, held)) return;
    if (files::remove_tree(folder)) removed.push_back(folder);
}

WorkFolder::~WorkFolder() {
    if (path_) (void)files::remove_tree(*path_);
    // The claim goes last, so nothing sees the folder unclaimed while it is removed.
}

Result<UniqueFd> claim_folder(const fs::path& folder) {
    UniqueFd claim = open_folder(folder);
    if (!claim.valid() || ::flock(claim.get(), LOCK_EX | LOCK_NB) != 0) {
        return fail("FILE_IO", "cannot claim " + folder.string() + ": " + std::to_string(errno));
    }
    return claim;
}

Result<WorkFolder> create_work_folder(const fs::path& folder) {
    if (auto made = files::make_folder(folder); !made) return fail("BACKUP_IO", made.error().code + ": " + made.error().detail);
    WorkFolder work;
    work.path_ = folder;
    Result<UniqueFd> claim = claim_folder(folder);
    if (!claim) return fail("BACKUP_IO", claim.error().detail);
    work.claim_ = std::move(*claim);
    return work;
}

std::vector<fs::path> remove_unfinished_work(const fs::path& data_dir) {
    std::vector<fs::path> removed;
    const fs::path tiles = atlas_tile_cache_folder(data_dir);
    if (is_folder(tiles)) {
        for (const std::string& name : files::list_names(tiles).value_or(std::vector<std::string>{})) {
            if (is_tile_build_folder_name(name) && is_folder(tiles / name)) remove_if_unclaimed(tiles / name, removed);
        }
    }

    auto place = own_place(data_dir);
    // A folder of the own place's name that is not the program's own is nobody's to clean.
    if (!place || !is_own_place(*place).value_or(false)) return removed;

    const fs::path backups = *place / kBackupsFolder;
    if (is_folder(backups)) {
        for (const std::string& name : files::list_names(backups).value_or(std::vector<std::string>{})) {
            if (!name.ends_with(kPartialEnding)) continue;
            const std::string_view id = std::string_view(name).substr(0, name.size() - kPartialEnding.size());
            if (is_backup_id(id) && is_folder(backups / name)) remove_if_unclaimed(backups / name, removed);
        }
    }

    // The own journal, and an earlier version's still loose beside the data directory: a
    // start that ended while moving it in may have moved its stage already.
    const std::optional<std::string> staged = journal_transaction(*place);
    const std::optional<std::string> staged_loose = journal_transaction(place->parent_path());
    if (!staged || !staged_loose) return removed;
    for (const std::string& name : files::list_names(*place).value_or(std::vector<std::string>{})) {
        if (!name.starts_with(kStagePrefix)) continue;
        const std::string_view transaction = std::string_view(name).substr(kStagePrefix.size());
        if (!is_backup_id(transaction) || transaction == *staged || transaction == *staged_loose) continue;
        if (is_folder(*place / name)) remove_if_unclaimed(*place / name, removed);
    }
    return removed;
}

}  // namespace vkr::data_backup
