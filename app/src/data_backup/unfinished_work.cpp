#include "data_backup/unfinished_work.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "atlas_region/tile_cache.h"
#include "data_backup/places.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"
#include "platform/bridge_guard.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// The folder itself opened (never through a link) to hold or test its lock.
UniqueFd open_folder(const fs::path& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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

// The folders in `folder` that `leftover` picks by name, each removed unless it is claimed.
template <typename Pick>
void remove_leftovers_in(const Result<std::optional<files::OwnFolder>>& folder, const Pick& leftover,
                         const LeftoverHeard& heard) {
    if (!folder || !*folder) return;
    for (const std::string& name : files::list_names((*folder)->here()).value_or(std::vector<std::string>{})) {
        if (leftover(name)) remove_if_unclaimed(**folder, name, heard);
    }
}

}  // namespace

// The lock taken to test the claim is held until the folder is gone, so no writer can
// claim it in between.
void remove_if_unclaimed(const files::OwnFolder& folder, std::string_view name, const LeftoverHeard& heard) {
    const fs::path path = folder.path / name;
    // A link, or an entry of another kind, is not a leftover of ours; a link is said.
    Result<std::optional<files::OwnFolder>> opened = files::open_inside(folder, name);
    if (!opened && opened.error().code != "FILE_IO") return;
    if (opened && !*opened) return;  // gone meanwhile
    if (!opened) {
        heard(path, std::unexpected(opened.error()));
        return;
    }
    if (::flock((*opened)->fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Some live process writes it.
        if (errno != EWOULDBLOCK) heard(path, fail("FILE_IO", "lock " + path.string() + ": " + std::strerror(errno)));
        return;
    }
    heard(path, files::remove_opened_tree(folder, name, (*opened)->fd.get()));
}

void say_leftover(const fs::path& folder, const Status& removed) {
    const std::string path = platform::printable_for_log(folder.string());
    if (removed) {
        std::fprintf(stderr, "Velkora Tessaro: removed unfinished work %s\n", path.c_str());
    } else {
        std::fprintf(stderr,
                     "Velkora Tessaro: kept unfinished work %s, which could not be removed (%s); the next start "
                     "tries again\n",
                     path.c_str(), platform::printable_for_log(removed.error().detail).c_str());
    }
}

WorkFolder::~WorkFolder() {
    // A failed run's folder goes at once, and is said as start-up says a killed run's.
    if (path_) say_leftover(*path_, files::remove_tree(*path_));
    // The claim goes last, so nothing sees the folder unclaimed while it is removed.
}

Status claim_opened_folder(int opened, const fs::path& folder) {
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        return fail("FILE_IO", "cannot claim " + folder.string() + ": " + std::to_string(errno));
    }
    return ok();
}

Result<UniqueFd> claim_folder(const fs::path& folder) {
    UniqueFd claim = open_folder(folder);
    if (!claim.valid()) return fail("FILE_IO", "cannot claim " + folder.string() + ": " + std::to_string(errno));
    VKR_TRY(claim_opened_folder(claim.get(), folder));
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

void remove_unfinished_work(const fs::path& data_dir, const LeftoverHeard& heard) {
    remove_leftovers_in(open_atlas_tile_cache_folder(data_dir), is_tile_build_folder_name, heard);

    auto place = own_place(data_dir);
    // A folder of the own place's name that is not the program's own is nobody's to clean.
    if (!place || !is_own_place(*place).value_or(false)) return;

    remove_leftovers_in(
        files::open_own_folder(*place, {kBackupsFolder}),
        [](std::string_view name) {
            return name.ends_with(kPartialEnding) && is_backup_id(name.substr(0, name.size() - kPartialEnding.size()));
        },
        heard);

    // The own journal, and an earlier version's still loose beside the data directory: a
    // start that ended while moving it in may have moved its stage already.
    const std::optional<std::string> staged = journal_transaction(*place);
    const std::optional<std::string> staged_loose = journal_transaction(place->parent_path());
    if (!staged || !staged_loose) return;
    remove_leftovers_in(
        files::open_own_folder(*place, {}),
        [&](std::string_view name) {
            if (!name.starts_with(kStagePrefix)) return false;
            const std::string_view transaction = name.substr(kStagePrefix.size());
            return is_backup_id(transaction) && transaction != *staged && transaction != *staged_loose;
        },
        heard);
}

}  // namespace vkr::data_backup
