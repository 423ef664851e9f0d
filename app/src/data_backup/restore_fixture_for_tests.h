#pragma once
// A restore staged the way the backup command stages one: a backup of "new" data, the data
// directory then holding "old" data, and the restore of that backup staged beside it. The
// tests of start-up completion and of faults compare the data directory with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "data_backup/creation.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/places.h"
#include "data_backup/retired_mark.h"
#include "data_backup/staging.h"
#include "json/reader.h"
#include "json/writer.h"
#include "sync/data_gate.h"
#include "text/sha256.h"

namespace vkr::data_backup::fixture {

// Puts the file `path` with `bytes` into `backup` and enters it in its manifest (in path
// order) and the manifest's digest, as a backup made by an earlier build that copied it
// would hold it. False when it could not be done.
inline bool add_file_to_backup(const fs::path& backup, const std::string& path, std::string_view bytes) {
    write_file(backup / "files" / path, bytes);
    auto manifest = json::json_value_from_str(read_file(backup / "manifest.json"));
    if (!manifest) return false;
    json::Array& entries = manifest->as_object()["files"].as_array();
    const auto at = std::ranges::find_if(entries, [&path](const json::Value& entry) {
        const json::Value* entry_path = entry.get("path");
        return entry_path && entry_path->is_string() && entry_path->as_string() > path;
    });
    entries.insert(at, json::Value(json::Object{
                           {"bytes", bytes.size()},
                           {"path", path},
                           {"sha256", text::sha256_hex(bytes)},
                           {"sqlite", false},
                       }));
    const std::string manifest_text = json::pretty_json_text(*manifest);
    write_file(backup / "manifest.json", manifest_text);
    write_file(backup / "manifest.sha256", text::sha256_hex(manifest_text));
    return true;
}

// Makes `backup` what a backup made before backups left the retired mark out may be: one
// holding a mark that names the data directory it was made of (`origin`, on another
// machine), entered in its manifest like any other file. False when it could not be made so.
inline bool give_backup_a_retired_mark(const fs::path& backup, const fs::path& origin) {
    fs::create_directories(origin);
    if (!mark_as_retiring(origin, "4242-1700000000000000000")) return false;
    const std::string mark = read_file(origin / kRetiredMark);
    fs::remove(origin / kRetiredMark);
    return add_file_to_backup(backup, std::string(kRetiredMark), mark);
}

struct StagedRestore {
    explicit StagedRestore(const fs::path& scratch) : folder(scratch) {}

    // Old data in place, a backup of new data, nothing staged yet.
    bool prepare() {
        if (!folder.populate("new")) return false;
        fs::remove(folder.data / "access" / "sync-credential.dpapi");
        auto made = create_full_backup(folder.data, json::Value());
        if (!made) return false;
        source_backup = made->get("id")->as_string();
        fs::remove_all(folder.data);
        if (!folder.populate("old")) return false;
        old_tree = tree(folder.data);
        return true;
    }

    // The same, the backup holding a retired mark that names `origin`, as an older backup
    // may (see give_backup_a_retired_mark).
    bool prepare_with_marked_backup(const fs::path& origin) {
        return prepare() && give_backup_a_retired_mark(backups() / source_backup, origin);
    }

    // Stages the restore as "prepare_restore" does; the flag is left clear (a new start).
    bool stage() {
        auto gate = sync::acquire_data_gate_for_backup();
        if (!gate) return false;
        auto staged = stage_restore(folder.data, source_backup, json::Value(), *gate);
        gate->set_restart_required(false);
        if (!staged) {
            ADD_FAILURE() << staged.error().code << " " << staged.error().detail;
            return false;
        }
        transaction = staged->get("transaction")->as_string();
        rollback_backup = staged->get("rollback_backup")->as_string();
        return true;
    }

    // What the data directory holds once the restore is applied: the backup's files, the
    // stamp of this restore and the machine's own access folder.
    Tree new_tree() const {
        Tree expected = tree(backups() / source_backup / "files");
        expected["restore-generation.txt"] = shown(transaction);
        expected["access"] = "<folder>";
        expected["access/sync-credential.dpapi"] = old_tree.at("access/sync-credential.dpapi");
        // A mark the backup held never stays in the data in use.
        expected.erase(std::string(kRetiredMark));
        return expected;
    }

    fs::path backups() const { return folder.place / "vkr15-full-backups"; }
    fs::path journal() const { return folder.place / "vkr15-restore-pending.json"; }
    fs::path stage_folder() const { return folder.place / ("vkr15-restore-stage-" + transaction); }
    fs::path retired_folder() const { return folder.place / ("vkr15-restore-retired-" + transaction); }
    fs::path record_file() const { return folder.place / "vkr15-last-restore.json"; }
    fs::path failed_record() const { return folder.place / ("vkr15-failed-restore-" + transaction + ".json"); }

    // The last-restore record, or null when there is none.
    json::Value record() const {
        if (!fs::exists(record_file())) return json::Value();
        return json::json_value_from_str(read_file(record_file())).value_or(json::Value("<not json>"));
    }

    DataFolder folder;
    std::string source_backup;
    std::string transaction;
    std::string rollback_backup;
    Tree old_tree;
};

}  // namespace vkr::data_backup::fixture
