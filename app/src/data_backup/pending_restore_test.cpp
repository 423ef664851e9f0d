// Completing a staged restore at start-up, in every situation a start can find: nothing
// pending, a stage to apply, each interrupted step, and each failure, which either leaves
// the old data in place (recorded, the start goes on) or stops the start keeping everything.
#include "data_backup/pending_restore.h"

#include <gtest/gtest.h>

#include <functional>

#include "data_backup/restore_fixture_for_tests.h"
#include "data_backup/retired_mark.h"
#include "data_path/file_layer.h"
#include "json/writer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;
using files::FaultInjection;
using files::Operation;

enum class Ends { Applied, FailedOldKept, Stopped };

struct Situation {
    const char* label;
    std::function<void(fixture::StagedRestore&)> arrange;
    Ends ends;
    const char* code;  // the stop's code, or the failed record's error
};

std::string text_of(const json::Value* value) { return value ? json::compact_json_text(*value) : "<absent>"; }

void rewrite_journal(fixture::StagedRestore& r, const std::function<void(json::Value&)>& change) {
    json::Value journal = json::json_value_from_str(fixture::read_file(r.journal())).value();
    change(journal);
    fixture::write_file(r.journal(), json::pretty_json_text(journal));
}

// What a start leaves that stopped right after moving the stage in.
void stop_after_commit(fixture::StagedRestore& r) {
    fs::rename(r.folder.data, r.retired_folder());
    fs::create_directory(r.stage_folder() / "access");
    fs::copy_file(r.retired_folder() / "access" / "sync-credential.dpapi",
                  r.stage_folder() / "access" / "sync-credential.dpapi");
    fs::rename(r.stage_folder(), r.folder.data);
}

TEST(CompletePendingRestore, EverySituationAStartCanFind) {
    const Situation situations[] = {
        {"a sound stage beside the data", [](auto&) {}, Ends::Applied, ""},
        {"a start that stopped after moving the data aside",
         [](fixture::StagedRestore& r) { fs::rename(r.folder.data, r.retired_folder()); }, Ends::Applied, ""},
        {"a start that stopped after the commit", stop_after_commit, Ends::Applied, ""},
        {"journal schema 2", [](auto& r) { rewrite_journal(r, [](json::Value& j) { j.as_object().insert("schema", 2); }); },
         Ends::FailedOldKept, "RESTORE_JOURNAL_VERSION"},
        {"journal schema 1.0",
         [](auto& r) { rewrite_journal(r, [](json::Value& j) { j.as_object().insert("schema", 1.0); }); },
         Ends::FailedOldKept, "RESTORE_JOURNAL_VERSION"},
        {"a journal manifest that is no manifest",
         [](auto& r) { rewrite_journal(r, [](json::Value& j) { j.as_object().insert("manifest", json::Array{}); }); },
         Ends::FailedOldKept, "RESTORE_JOURNAL"},
        {"a changed byte in a staged file",
         [](fixture::StagedRestore& r) { fixture::write_file(r.stage_folder() / "notes.txt", "NEW notes\n"); },
         Ends::FailedOldKept, "RESTORE_STAGING_CHECKSUM"},
        {"no stage", [](fixture::StagedRestore& r) { fs::remove_all(r.stage_folder()); }, Ends::FailedOldKept, "BACKUP_IO"},
        {"both the data and a retired folder",
         [](fixture::StagedRestore& r) { fs::create_directory(r.retired_folder()); }, Ends::FailedOldKept,
         "RESTORE_AMBIGUOUS_STATE"},
        // A start that ended while carrying the access folder is finished by the next one;
        // only an access folder that is no copy of this machine's stops the restore.
        {"a start that stopped as it began copying the access folder",
         [](fixture::StagedRestore& r) { fs::create_directory(r.stage_folder() / "access"); }, Ends::Applied, ""},
        {"a start that stopped in the middle of copying an access file",
         [](fixture::StagedRestore& r) {
             fs::create_directory(r.stage_folder() / "access");
             const std::string whole = fixture::read_file(r.folder.data / "access" / "sync-credential.dpapi");
             fixture::write_file(r.stage_folder() / "access" / "sync-credential.dpapi", whole.substr(0, whole.size() / 2));
         },
         Ends::Applied, ""},
        {"a start that stopped after copying the access folder",
         [](fixture::StagedRestore& r) {
             fs::create_directory(r.stage_folder() / "access");
             fs::copy_file(r.folder.data / "access" / "sync-credential.dpapi",
                           r.stage_folder() / "access" / "sync-credential.dpapi");
         },
         Ends::Applied, ""},
        {"a stage access file that the data's access folder lacks",
         [](fixture::StagedRestore& r) { fixture::write_file(r.stage_folder() / "access" / "other.key", ""); },
         Ends::FailedOldKept, "RESTORE_STAGING_ACCESS"},
        {"a stage access file that is no copy of the data's",
         [](fixture::StagedRestore& r) {
             fixture::write_file(r.stage_folder() / "access" / "sync-credential.dpapi", "credential of another machine");
         },
         Ends::FailedOldKept, "RESTORE_STAGING_ACCESS"},
        {"a stage access file longer than the data's",
         [](fixture::StagedRestore& r) {
             const std::string whole = fixture::read_file(r.folder.data / "access" / "sync-credential.dpapi");
             fixture::write_file(r.stage_folder() / "access" / "sync-credential.dpapi", whole + "x");
         },
         Ends::FailedOldKept, "RESTORE_STAGING_ACCESS"},
        {"a stage access file that is a link to the data's",
         [](fixture::StagedRestore& r) {
             fs::create_directory(r.stage_folder() / "access");
             fs::create_symlink(r.folder.data / "access" / "sync-credential.dpapi",
                                r.stage_folder() / "access" / "sync-credential.dpapi");
         },
         Ends::FailedOldKept, "RESTORE_STAGING_ACCESS"},
        {"a stage access folder while the data has none",
         [](fixture::StagedRestore& r) {
             fs::create_directory(r.stage_folder() / "access");
             fs::remove_all(r.folder.data / "access");
         },
         Ends::FailedOldKept, "RESTORE_STAGING_ACCESS"},
        {"an access folder holding a folder",
         [](fixture::StagedRestore& r) { fs::create_directory(r.folder.data / "access" / "nested"); }, Ends::FailedOldKept,
         "RESTORE_ACCESS_LAYOUT"},
        {"a data directory that cannot be moved aside",
         [](auto&) { FaultInjection::plan_kind(Operation::RenameFolder, 1); }, Ends::FailedOldKept, "RESTORE_DATA_IN_USE"},
        {"a stage that cannot be moved in",
         [](auto&) { FaultInjection::plan_kind(Operation::RenameFolder, 2); }, Ends::FailedOldKept, "RESTORE_COMMIT"},
        {"retired data that cannot be moved back either",
         [](auto&) { FaultInjection::plan_kind(Operation::RenameFolder, 2, true); }, Ends::Stopped,
         "RESTORE_ROLLBACK_FAILED"},
        {"a record that cannot be written after the commit",
         // The access folder's one file is the first file created, the retired mark's
         // temporary file the second, the record's the third.
         [](auto&) { FaultInjection::plan_kind(Operation::CreateFile, 3); }, Ends::Stopped, "UPDATE_FILE"},
        {"a data directory that cannot be marked as retiring",
         [](auto&) { FaultInjection::plan_kind(Operation::CreateFile, 2); }, Ends::FailedOldKept, "UPDATE_FILE"},
        {"a journal that cannot be removed after the commit",
         [](auto&) { FaultInjection::plan_kind(Operation::Remove, 1); }, Ends::Stopped, "BACKUP_IO"},
        {"a journal that is no JSON", [](fixture::StagedRestore& r) { fixture::write_file(r.journal(), "{"); },
         Ends::Stopped, "BACKUP_SCHEMA"},
        {"a journal whose id is no identifier",
         [](auto& r) { rewrite_journal(r, [](json::Value& j) { j.as_object().insert("id", "../data"); }); }, Ends::Stopped,
         "BACKUP_ID"},
    };
    for (const Situation& s : situations) {
        SCOPED_TRACE(s.label);
        fixture::Scratch scratch;
        fixture::StagedRestore restore(scratch.path());
        ASSERT_TRUE(restore.prepare());
        ASSERT_TRUE(restore.stage());
        FaultInjection::reset();
        s.arrange(restore);
        // The data as this start finds it: a failure must leave exactly this in place.
        const fixture::Tree found = fixture::tree(restore.folder.data);
        const Status completed = complete_pending_restore(restore.folder.data);
        FaultInjection::reset();
        const json::Value record = restore.record();
        switch (s.ends) {
            case Ends::Applied:
                ASSERT_TRUE(completed) << completed.error().code;
                EXPECT_EQ(fixture::tree(restore.folder.data), restore.new_tree());
                EXPECT_EQ(text_of(record.get("status")), "\"APPLIED\"");
                EXPECT_EQ(text_of(record.get("rollback_backup")), "\"" + restore.rollback_backup + "\"");
                EXPECT_EQ(text_of(record.get("source_backup")), "\"" + restore.source_backup + "\"");
                EXPECT_TRUE(text_of(record.get("applied_at")).ends_with("+00:00\""));
                EXPECT_FALSE(fs::exists(restore.journal()));
                // The replaced data is kept, with its access folder, marked as retired
                // when this start retired it.
                {
                    fixture::Tree retired = fixture::tree(restore.retired_folder());
                    retired.erase(std::string(kRetiredMark));
                    EXPECT_EQ(retired, restore.old_tree);
                }
                break;
            case Ends::FailedOldKept:
                ASSERT_TRUE(completed) << completed.error().code;
                EXPECT_EQ(fixture::tree(restore.folder.data), found);
                EXPECT_EQ(json::compact_json_text(record), R"({"error":")" + std::string(s.code) +
                                                               R"(","status":"FAILED_ORIGINAL_PRESERVED","transaction":")" +
                                                               restore.transaction + "\"}");
                EXPECT_FALSE(fs::exists(restore.journal()));
                EXPECT_TRUE(fs::exists(restore.failed_record()));
                break;
            case Ends::Stopped:
                ASSERT_FALSE(completed);
                EXPECT_EQ(completed.error().code, s.code);
                EXPECT_TRUE(fs::exists(restore.journal()));
                break;
        }
        // A stopped start is tried again by the next, which ends with the old or the new data.
        if (s.ends == Ends::Stopped && s.code != std::string("BACKUP_SCHEMA") && s.code != std::string("BACKUP_ID")) {
            ASSERT_TRUE(complete_pending_restore(restore.folder.data));
            EXPECT_EQ(fixture::tree(restore.folder.data), restore.new_tree());
            EXPECT_EQ(text_of(restore.record().get("status")), "\"APPLIED\"");
            EXPECT_FALSE(fs::exists(restore.journal()));
        }
    }
}

// A backup made before backups left the retired mark out may hold one, naming the folder it
// came from; the restore proves its stage against that backup, so the mark is staged too.
// Restored data is the data in use wherever it now stands: it keeps no mark that would stop
// every later start, whichever start moved the stage in.
TEST(CompletePendingRestore, RestoredDataKeepsNoRetiredMarkFromAnOlderBackup) {
    const std::pair<const char*, std::function<void(fixture::StagedRestore&)>> situations[] = {
        {"applied at once", [](auto&) {}},
        {"a start that stopped after the commit", stop_after_commit},
    };
    for (const auto& [label, arrange] : situations) {
        SCOPED_TRACE(label);
        fixture::Scratch scratch;
        fixture::StagedRestore restore(scratch.path());
        ASSERT_TRUE(restore.prepare_with_marked_backup(scratch.path() / "other-machine" / "data"));
        ASSERT_TRUE(restore.stage());
        ASSERT_TRUE(fs::exists(restore.stage_folder() / kRetiredMark));
        arrange(restore);

        const Status completed = complete_pending_restore(restore.folder.data);
        ASSERT_TRUE(completed) << completed.error().code;
        EXPECT_EQ(text_of(restore.record().get("status")), "\"APPLIED\"");
        EXPECT_FALSE(fs::exists(restore.folder.data / kRetiredMark));
        const Status next_start = refuse_retired_folder(restore.folder.data);
        EXPECT_TRUE(next_start) << next_start.error().detail;
    }
}

// Start-up refuses a folder with a mark before it completes a restore, so a start that
// stopped right after moving such a backup's data in takes that mark out first. Only that
// mark: every other one stays, and the folder stays refused.
TEST(CompletePendingRestore, BeforeTheRetiredCheckOnlyTheMarkARestoredBackupBroughtIsTakenOut) {
    const struct {
        const char* label;
        std::function<fs::path(fixture::StagedRestore&)> arrange;  // the folder a start is on
        bool taken_out;
    } situations[] = {
        {"the restored data", [](auto& r) { return r.folder.data; }, true},
        {"its mark changed since",
         [](auto& r) {
             fixture::write_file(r.folder.data / kRetiredMark, fixture::read_file(r.folder.data / kRetiredMark) + " ");
             return r.folder.data;
         },
         false},
        {"data stamped by another restore",
         [](auto& r) {
             fixture::write_file(r.folder.data / kGenerationFile, "1-1");
             return r.folder.data;
         },
         false},
        {"no restore waiting",
         [](auto& r) {
             fs::remove(r.journal());
             return r.folder.data;
         },
         false},
        {"the folder that restore retired",
         [](auto& r) {
             fixture::write_file(r.retired_folder() / kRetiredMark, R"({"live_data_dir":")" + r.folder.data.string() +
                                                                         R"(","transaction":")" + r.transaction + "\"}");
             return r.retired_folder();
         },
         false},
    };
    for (const auto& s : situations) {
        SCOPED_TRACE(s.label);
        fixture::Scratch scratch;
        fixture::StagedRestore restore(scratch.path());
        ASSERT_TRUE(restore.prepare_with_marked_backup(scratch.path() / "other-machine" / "data"));
        ASSERT_TRUE(restore.stage());
        stop_after_commit(restore);
        const fs::path folder = s.arrange(restore);

        remove_mark_the_restore_brought(folder);
        EXPECT_EQ(fs::exists(folder / kRetiredMark), !s.taken_out);
        const Status checked = refuse_retired_folder(folder);
        if (s.taken_out) {
            EXPECT_TRUE(checked) << checked.error().detail;
            ASSERT_TRUE(complete_pending_restore(folder));
            EXPECT_EQ(fixture::tree(folder), restore.new_tree());
        } else {
            EXPECT_EQ(checked ? std::string("started") : checked.error().code, "DATA_DIR_RETIRED");
        }
    }
}

TEST(CompletePendingRestore, NothingPendingTouchesNothing) {
    fixture::Scratch scratch;
    fixture::DataFolder data(scratch.path());
    ASSERT_TRUE(data.populate());
    const auto before = fixture::tree(data.parent);
    EXPECT_TRUE(complete_pending_restore(data.data));
    EXPECT_EQ(fixture::tree(data.parent), before);
    EXPECT_EQ(complete_pending_restore("").error().code, "BACKUP_PARENT");
    EXPECT_EQ(complete_pending_restore("/").error().code, "BACKUP_PARENT");
}

TEST(CompletePendingRestore, RollingBackAnAppliedRestoreBringsTheOldDataBack) {
    fixture::Scratch scratch;
    fixture::StagedRestore restore(scratch.path());
    ASSERT_TRUE(restore.prepare());
    ASSERT_TRUE(restore.stage());
    ASSERT_TRUE(complete_pending_restore(restore.folder.data));
    // Staging the rollback backup brings back the old data at the next start.
    {
        auto gate = sync::acquire_data_gate_for_backup().value();
        auto staged = stage_restore(restore.folder.data, restore.rollback_backup, json::Value(), gate);
        gate.set_restart_required(false);
        ASSERT_TRUE(staged) << staged.error().code;
    }
    ASSERT_TRUE(complete_pending_restore(restore.folder.data));
    fixture::Tree back = fixture::tree(restore.folder.data);
    // The old data, plus what a restore adds: its stamp and the page state of the backup.
    back.erase("restore-generation.txt");
    back.erase("ui-state.json");
    EXPECT_EQ(back, restore.old_tree);
}

}  // namespace
}  // namespace vkr::data_backup
