#include "data_backup/staging.h"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "data_backup/backup_io.h"
#include "data_backup/creation.h"
#include "data_backup/places.h"
#include "data_backup/unfinished_work.h"
#include "data_backup/validation.h"
#include "data_path/data_path.h"
#include "data_path/database_file.h"
#include "data_path/file_layer.h"
#include "json/record.h"

namespace vkr::data_backup {

namespace fs = std::filesystem;

namespace {

// Whether the manifest's entry is the side file ("-journal", "-wal", "-shm") of a database
// entry beside it in the backup, whose files lie in `files_folder`.
Result<bool> is_side_file_of_a_database(const Entry& entry, const std::map<std::string_view, const Entry*>& by_path,
                                        const fs::path& files_folder) {
    const std::size_t slash = entry.path.rfind('/');
    const std::string_view name = std::string_view(entry.path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::optional<std::string_view> stem = side_file_stem(name);
    if (!stem) return false;
    const std::string database = entry.path.substr(0, entry.path.size() - name.size()) + std::string(*stem);
    const auto found = by_path.find(database);
    if (found == by_path.end()) return false;
    return proved_as_database(files_folder / VKR_TRY(validate_manifest_path(database)), *found->second);
}

}  // namespace

Result<json::Value> stage_restore(const fs::path& data_dir, std::string_view backup_id, const json::Value& ui_state,
                                  sync::DataGateGuard& gate) {
    const fs::path root = VKR_TRY(full_backups_root(data_dir));
    const std::string id = VKR_TRY(validate_backup_id(backup_id));
    const fs::path backup = root / id;
    Manifest manifest = VKR_TRY(validate_full_backup(backup));
    // A database comes back as its snapshot alone. A side file beside it (a backup made
    // before backups left the rollback journal out holds one, copied at another moment than
    // the snapshot) would be played over the snapshot at its first open, a mix of two states
    // that may not even open; the proof above proved the snapshot without it. So none is
    // staged, and the journal names what the stage holds.
    {
        std::map<std::string_view, const Entry*> by_path;
        for (const Entry& entry : manifest.files) by_path.emplace(entry.path, &entry);
        std::set<std::string> side_files;
        for (const Entry& entry : manifest.files) {
            if (VKR_TRY(is_side_file_of_a_database(entry, by_path, backup / kFilesFolder))) side_files.insert(entry.path);
        }
        std::erase_if(manifest.files, [&](const Entry& entry) { return side_files.contains(entry.path); });
    }
    const fs::path place = VKR_TRY(own_place(data_dir));
    const fs::path journal = place / kPendingJournal;
    if (VKR_TRY(present(journal))) return fail("RESTORE_ALREADY_PENDING");

    const json::Value rollback = VKR_TRY(create_full_backup(data_dir, ui_state));
    const json::Value* rollback_id = rollback.get("id");
    json::Value rollback_backup = rollback_id && rollback_id->is_string() ? *rollback_id : json::Value();

    const std::string transaction = VKR_TRY(new_backup_id());
    const fs::path stage = place / (std::string(kStagePrefix) + transaction);
    // Nothing names the stage until the journal does: a failure before that removes it.
    WorkFolder staged = VKR_TRY(create_work_folder(stage));

    std::vector<fs::path> relatives;
    std::set<fs::path> folders;
    files::FlushBatch flushes;
    // The backup's files are read through its folders, opened one name at a time and never
    // through a link: a link put into the backup since it was proved brings nothing in.
    std::optional<files::OwnFolder> backups = VKR_TRY(backup_io(files::open_own_folder(root, {})));
    if (!backups) return fail("BACKUP_IO", "missing " + root.string());
    const files::OwnFolder backup_files = VKR_TRY(open_folders_in(*backups, fs::path(id) / kFilesFolder));
    for (const Entry& entry : manifest.files) {
        const fs::path relative = VKR_TRY(validate_manifest_path(entry.path));
        const files::OwnFolder holder = VKR_TRY(open_folders_in(backup_files, relative.parent_path()));
        VKR_TRY(named(entry.path, copy_file_synced(holder.here() / relative.filename(), stage / relative, &flushes)));
        folders.insert((stage / relative).parent_path());
        relatives.push_back(relative);
    }
    // The copies and their names reach the disk before anything names the stage.
    for (const fs::path& folder : folders) flushes.add_folder(folder);
    VKR_TRY(backup_io(flushes.flush()));
    for (std::size_t i = 0; i < relatives.size(); ++i) {
        if (VKR_TRY(sha256_file_hex(stage / relatives[i])) != manifest.files[i].sha256) {
            return fail("BACKUP_CHECKSUM", manifest.files[i].path);
        }
    }
    VKR_TRY(write_file_synced(stage / kGenerationFile, transaction));

    // The journal is the last thing written: from here on the next start applies the stage.
    VKR_TRY(write_json_file_atomic(journal, json::Value(json::Object{
                                                {"id", transaction},
                                                {"manifest", json::to_json_value(manifest)},
                                                {"rollback_backup", rollback_backup},
                                                {"schema", 1},
                                                {"source_backup", id},
                                            })));
    staged.keep();
    gate.set_restart_required(true);
    return json::Value(json::Object{
        {"restart_required", true},
        {"rollback_backup", std::move(rollback_backup)},
        {"transaction", transaction},
    });
}

Result<json::Value> cancel_restore(const fs::path& data_dir, sync::DataGateGuard& gate) {
    const fs::path place = VKR_TRY(own_place(data_dir));
    const fs::path journal = place / kPendingJournal;
    if (VKR_TRY(present(journal))) {
        const json::Value staged = VKR_TRY(read_manifest_limited(journal));
        const json::Value* id = staged.get("id");
        if (!id || !id->is_string()) return fail("RESTORE_JOURNAL");
        const std::string transaction = VKR_TRY(validate_backup_id(id->as_string()));
        VKR_TRY(backup_io(files::rename_replacing(
            journal, place / (std::string(kCancelledPrefix) + transaction + ".json"))));
    }
    gate.set_restart_required(false);
    return json::Value(json::Object{{"cancelled", true}});
}

}  // namespace vkr::data_backup
