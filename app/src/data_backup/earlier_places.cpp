#include "data_backup/earlier_places.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "data_backup/backup_io.h"
#include "data_backup/places.h"
#include "data_backup/unfinished_work.h"
#include "data_backup/validation.h"
#include "data_path/database_file.h"
#include "data_path/file_layer.h"
#include "platform/beside_data_dir.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

std::string transaction_named(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !is_backup_id(name.substr(prefix.size()))) return {};
    return std::string(name.substr(prefix.size()));
}

// The names the program gives to what it keeps beside a data directory. Stage and retired
// folders hold a data directory's files, but they are the program's own.
bool is_made_beside(std::string_view name) {
    return name == kBackupsFolder || !transaction_named(name, kStagePrefix).empty() ||
           !transaction_named(name, kRetiredPrefix).empty();
}

// Whether the folder holds what only a data directory holds: one of the program's stores, or
// the stamp a restore leaves. A folder this user cannot enter (the system's "lost+found")
// holds none that a program of theirs could run on.
Result<bool> is_data_dir(const fs::path& folder) {
    if (::access(folder.c_str(), X_OK) != 0 && errno == EACCES) return false;
    for (const std::string_view store : kOwnStoreFiles) {
        if (VKR_TRY(present(folder / store))) return true;
    }
    return present(folder / kGenerationFile);
}

// Another data directory beside this one, if there is one. Links are no data directories:
// a data directory reached through one is resolved to where it really lies, and that is
// where its places were kept.
Result<std::optional<fs::path>> other_data_dir_beside(const fs::path& parent, const fs::path& data_dir) {
    const std::string own_name = data_dir.filename().string();
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(parent)))) {
        if (name == own_name || is_made_beside(name)) continue;
        const auto entry = VKR_TRY(backup_io(files::look(parent / name)));
        if (entry && entry->kind == files::Kind::Folder && VKR_TRY(is_data_dir(parent / name))) return parent / name;
    }
    return std::optional<fs::path>();
}

// Whether the own place is missing or the program's own: anything else there may be
// another data directory, which nothing is ever moved into.
Result<bool> own_place_free(const fs::path& data_dir) {
    const fs::path place = VKR_TRY(own_place(data_dir));
    if (!VKR_TRY(present(place))) return true;
    VKR_TRY(refuse_reparse_point(place));
    return is_own_place(place);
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

// The journal with the stage and retired folders it names, all or none. A start that ended
// while moving them left some in the own place and the rest loose: the move is finished,
// since the journal would otherwise stay loose and the stage it names be taken for the
// leftover of a staging. Only a name found in both places stops it: the own place holds
// its like already, and all that is still loose stays. Answers the transaction of a
// journal that stays loose (empty when none stays or it names none), or nothing when one
// stays that cannot be read.
Result<std::optional<std::string>> move_journal(const fs::path& parent, const fs::path& place, EarlierPlaces& places) {
    const fs::path journal = parent / kPendingJournal;
    if (!VKR_TRY(present(journal))) return std::optional<std::string>(std::string());
    const std::optional<std::string> transaction = transaction_in_journal(journal);
    if (!transaction) {
        // A journal that names no transaction moves alone: the restore at start-up then
        // tells what is wrong with it.
        VKR_TRY(move_unless_taken(journal, place / kPendingJournal, places));
        if (VKR_TRY(present(journal))) return std::optional<std::string>();
        return std::optional<std::string>(std::string());
    }
    std::vector<std::string> group;
    for (const std::string_view prefix : {kStagePrefix, kRetiredPrefix}) {
        group.push_back(std::string(prefix) + *transaction);
    }
    group.emplace_back(kPendingJournal);  // last: a journal never comes before what it names
    bool taken = false;
    for (const std::string& name : group) {
        taken = taken || (VKR_TRY(present(place / name)) && VKR_TRY(present(parent / name)));
    }
    for (const std::string& name : group) {
        if (!taken) {
            VKR_TRY(move_unless_taken(parent / name, place / name, places));
        } else if (VKR_TRY(present(parent / name))) {
            places.left.push_back(parent / name);
        }
    }
    return std::optional<std::string>(taken ? *transaction : std::string());
}

// Stage folders loose beside the data directory that no journal names: a staging that
// never finished. One that a live writer claims stays.
Status remove_unnamed_stages(const fs::path& parent, std::string_view named, EarlierPlaces& places) {
    std::optional<files::OwnFolder> folder;
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(parent)))) {
        const std::string transaction = transaction_named(name, kStagePrefix);
        if (transaction.empty() || transaction == named) continue;
        const auto entry = VKR_TRY(backup_io(files::look(parent / name)));
        if (!entry || entry->kind != files::Kind::Folder) continue;
        // A stage that cannot be removed stays for a later start, as the start goes on.
        if (!folder) {
            Result<std::optional<files::OwnFolder>> opened = files::open_own_folder(parent, {});
            if (!opened || !*opened) break;
            folder = std::move(**opened);
        }
        remove_if_unclaimed(*folder, name, [&places](const fs::path& path, const Status& removed) {
            if (removed) places.removed.push_back(path);
        });
    }
    return ok();
}

Result<bool> any_loose_stage(const fs::path& parent) {
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(parent)))) {
        if (!transaction_named(name, kStagePrefix).empty()) return true;
    }
    return false;
}

}  // namespace

Result<EarlierPlaces> adopt_earlier_places(const fs::path& data_dir) {
    EarlierPlaces places;
    const fs::path parent = VKR_TRY(data_parent(data_dir));
    const std::array<fs::path, 4> earlier = {parent / kPendingJournal, parent / kLastRestoreRecord,
                                             parent / kBackupsFolder, parent / platform::kWindowProfileName};
    std::vector<fs::path> found;
    for (const fs::path& path : earlier) {
        if (VKR_TRY(present(path))) found.push_back(path);
    }
    if (found.empty() && !VKR_TRY(any_loose_stage(parent))) return places;
    if (VKR_TRY(other_data_dir_beside(parent, data_dir)) || !VKR_TRY(own_place_free(data_dir))) {
        places.left = std::move(found);
        return places;
    }

    const fs::path place = VKR_TRY(own_place_made(data_dir));
    const std::optional<std::string> staying = VKR_TRY(move_journal(parent, place, places));
    VKR_TRY(move_unless_taken(parent / kLastRestoreRecord, place / kLastRestoreRecord, places));
    VKR_TRY(move_unless_taken(parent / platform::kWindowProfileName, place / platform::kWindowProfileName, places));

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
    // With a journal left that cannot be read, any stage may be the one it means.
    if (staying) VKR_TRY(remove_unnamed_stages(parent, *staying, places));
    return places;
}

Result<std::optional<InterruptedRestore>> interrupted_earlier_restore(const fs::path& data_dir) {
    const fs::path parent = VKR_TRY(data_parent(data_dir));
    const fs::path journal = parent / kPendingJournal;
    if (VKR_TRY(present(data_dir)) || !VKR_TRY(present(journal))) return std::optional<InterruptedRestore>();
    const std::optional<std::string> transaction = transaction_in_journal(journal);
    if (!transaction) return std::optional<InterruptedRestore>();
    const fs::path retired = parent / (std::string(kRetiredPrefix) + *transaction);
    if (!VKR_TRY(present(retired))) return std::optional<InterruptedRestore>();
    return std::optional<InterruptedRestore>(InterruptedRestore{.journal = journal, .retired = retired});
}

}  // namespace vkr::data_backup
