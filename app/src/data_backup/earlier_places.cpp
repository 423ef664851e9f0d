#include "data_backup/earlier_places.h"

#include <array>
#include <optional>
#include <string_view>

#include "data_backup/backup_io.h"
#include "data_backup/places.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// The program's own folders in the parent carry this start; every other folder may be
// some data directory.
constexpr std::string_view kOwnNamesStart = "vkr15-";

// Whether no folder beside the data directory but the program's own could be another
// data directory. Links are no data directories: a data directory reached through one is
// resolved to where it really lies, and that is where its places were kept.
Result<bool> alone_in(const fs::path& parent, const fs::path& data_dir) {
    const std::string own_name = data_dir.filename().string();
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(parent)))) {
        if (name == own_name || name.starts_with(kOwnNamesStart)) continue;
        const auto entry = VKR_TRY(backup_io(files::look(parent / name)));
        if (entry && entry->kind == files::Kind::Folder) return false;
    }
    return true;
}

// `from` renamed to `to` unless nothing is at `from` or something is at `to` already.
Status move_unless_taken(const fs::path& from, const fs::path& to, EarlierPlaces& places) {
    if (!VKR_TRY(present(from))) return ok();
    if (VKR_TRY(present(to))) {
        places.left.push_back(from);
        return ok();
    }
    VKR_TRY(backup_io(files::rename_folder_without_replacing(from, to)));
    places.moved.push_back(from);
    return ok();
}

}  // namespace

Result<EarlierPlaces> adopt_earlier_places(const fs::path& data_dir) {
    EarlierPlaces places;
    const fs::path parent = VKR_TRY(data_parent(data_dir));
    const std::array<fs::path, 3> earlier = {parent / kPendingJournal, parent / kLastRestoreRecord,
                                             parent / kBackupsFolder};
    std::vector<fs::path> found;
    for (const fs::path& path : earlier) {
        if (VKR_TRY(present(path))) found.push_back(path);
    }
    if (found.empty()) return places;
    if (!VKR_TRY(alone_in(parent, data_dir))) {
        places.left = std::move(found);
        return places;
    }

    const fs::path place = VKR_TRY(own_place_made(data_dir));
    const fs::path journal = parent / kPendingJournal;
    if (VKR_TRY(present(journal))) {
        // A journal that names no transaction moves alone: the restore at start-up then
        // tells what is wrong with it.
        if (const auto transaction = transaction_in_journal(journal)) {
            for (const std::string_view prefix : {kStagePrefix, kRetiredPrefix}) {
                const std::string name = std::string(prefix) + *transaction;
                VKR_TRY(move_unless_taken(parent / name, place / name, places));
            }
        }
        VKR_TRY(move_unless_taken(journal, place / kPendingJournal, places));
    }
    VKR_TRY(move_unless_taken(parent / kLastRestoreRecord, place / kLastRestoreRecord, places));

    // Backups one by one: the own folder may hold backups made since.
    const fs::path backups = parent / kBackupsFolder;
    if (VKR_TRY(present(backups))) {
        VKR_TRY(refuse_reparse_point(backups));
        const fs::path own_backups = VKR_TRY(full_backups_root(data_dir));
        for (const std::string& name : VKR_TRY(backup_io(files::list_names(backups)))) {
            VKR_TRY(move_unless_taken(backups / name, own_backups / name, places));
        }
        // Gone once empty; whatever stayed keeps it.
        std::error_code ignored;
        if (fs::is_empty(backups, ignored)) {
            fs::remove(backups, ignored);
            if (!ignored) places.moved.push_back(backups);
        }
    }
    return places;
}

}  // namespace vkr::data_backup
