// Staging a restore, cancelling it, and staging again: what each leaves on disk and what
// the restart-required flag says.
#include "data_backup/staging.h"

#include <gtest/gtest.h>

#include "data_backup/creation.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/places.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

using fixture::names_in;

// A data folder with one backup of it, and the data gate held as the command holds it.
class Staging : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.populate());
        backup_id = create_full_backup(data.data, json::Value()).value().get("id")->as_string();
        // What the restore would replace differs from what it brings back.
        fixture::write_file(data.data / "notes.txt", "changed after the backup\n");
    }
    void TearDown() override { sync::data_gate().clear_restart_required_at_startup(); }

    json::Value page_state() const {
        return json::json_value_from_str(R"({"localStorage":{"vkr.dorer.theme":"light"},"draft":{"raw":"panic"}})").value();
    }

    fixture::Scratch scratch;
    fixture::DataFolder data{scratch.path()};
    std::string backup_id;
    sync::DataGateGuard gate = sync::acquire_data_gate_for_backup().value();
};

TEST_F(Staging, LeavesOneRollbackBackupOneStageAndTheJournalWrittenLast) {
    const auto data_before = fixture::tree(data.data);
    const json::Value reply = stage_restore(data.data, backup_id, page_state(), gate).value();
    const std::string transaction = reply.get("transaction")->as_string();
    const std::string rollback = reply.get("rollback_backup")->as_string();
    EXPECT_EQ(json::compact_json_text(reply),
              R"({"restart_required":true,"rollback_backup":")" + rollback + R"(","transaction":")" + transaction + "\"}");
    EXPECT_TRUE(gate.restart_required());

    EXPECT_EQ(names_in(data.parent), (std::vector<std::string>{"data", "vkr15-of-data"}));
    EXPECT_EQ(names_in(data.place), (std::vector<std::string>{"vkr15-full-backups", "vkr15-restore-pending.json",
                                                              "vkr15-restore-stage-" + transaction}));
    EXPECT_TRUE(fs::is_directory(data.place / ("vkr15-restore-stage-" + transaction)));
    EXPECT_EQ(names_in(data.place / "vkr15-full-backups"), (std::vector<std::string>{std::min(backup_id, rollback),
                                                                                         std::max(backup_id, rollback)}));
    // The live data is untouched; the stage is the backup's files plus the generation.
    EXPECT_EQ(fixture::tree(data.data), data_before);
    const fs::path stage = data.place / ("vkr15-restore-stage-" + transaction);
    EXPECT_EQ(fixture::read_file(stage / "restore-generation.txt"), transaction);
    auto staged = fixture::tree(stage);
    staged.erase("restore-generation.txt");
    EXPECT_EQ(staged, fixture::tree(data.place / "vkr15-full-backups" / backup_id / "files"));

    // The rollback backup is the data as it was, with the page state of this call.
    const fs::path rollback_files = data.place / "vkr15-full-backups" / rollback / "files";
    EXPECT_EQ(fixture::read_file(rollback_files / "notes.txt"), "changed after the backup\n");
    EXPECT_NE(fixture::read_file(rollback_files / "ui-state.json").find("\"raw\": \"panic\""), std::string::npos);

    const json::Value journal =
        json::json_value_from_str(fixture::read_file(data.place / "vkr15-restore-pending.json")).value();
    EXPECT_EQ(json::compact_json_text(*journal.get("id")), "\"" + transaction + "\"");
    EXPECT_EQ(json::compact_json_text(*journal.get("source_backup")), "\"" + backup_id + "\"");
    EXPECT_EQ(json::compact_json_text(*journal.get("rollback_backup")), "\"" + rollback + "\"");
    EXPECT_EQ(journal.get("schema")->unsigned_value(), 1u);
    EXPECT_EQ(*journal.get("manifest"),
              json::to_json_value(validate_full_backup(data.place / "vkr15-full-backups" / backup_id).value()));
}

TEST_F(Staging, ASecondStagingIsRefusedAfterTheBackupIsProvedAndBeforeAnythingIsMade) {
    ASSERT_TRUE(stage_restore(data.data, backup_id, json::Value(), gate));
    const auto beside = names_in(data.place);
    const auto backups = names_in(data.place / "vkr15-full-backups");
    EXPECT_EQ(stage_restore(data.data, backup_id, json::Value(), gate).error().code, "RESTORE_ALREADY_PENDING");
    // A backup that fails validation answers its own code, even while a restore waits.
    fixture::write_file(data.place / "vkr15-full-backups" / backup_id / "files" / "notes.txt", "tampered\n");
    EXPECT_EQ(stage_restore(data.data, backup_id, json::Value(), gate).error().code, "BACKUP_CHECKSUM");
    EXPECT_EQ(stage_restore(data.data, "no-such", json::Value(), gate).error().code, "BACKUP_ID");
    EXPECT_EQ(stage_restore(data.data, "1-1", json::Value(), gate).error().code, "BACKUP_IO");
    EXPECT_EQ(names_in(data.place), beside);
    EXPECT_EQ(names_in(data.place / "vkr15-full-backups"), backups);
}

// A folder of the backup swapped for a link to a copy of it elsewhere, after the backup was
// proved and before its files are copied: staging reads nothing through the link and
// leaves nothing staged.
TEST_F(Staging, AFolderOfTheBackupSwappedForALinkAfterItsProofIsRefused) {
    const fs::path atlas = data.place / "vkr15-full-backups" / backup_id / "files" / "atlas";
    const fs::path elsewhere = scratch.path() / "elsewhere";
    fs::copy(atlas, elsewhere, fs::copy_options::recursive);
    // The first folder renamed is the rollback backup's, just before the copying starts.
    files::FaultInjection::reset();
    files::FaultInjection::plan_change(files::Operation::RenameFolder, 1, [&] {
        std::error_code failed;
        fs::rename(atlas, scratch.path() / "atlas-before", failed);
        if (!failed) fs::create_directory_symlink(elsewhere, atlas, failed);
        EXPECT_FALSE(failed) << failed.message();
    });
    auto staged = stage_restore(data.data, backup_id, json::Value(), gate);
    files::FaultInjection::reset();
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().code, "BACKUP_SYMLINK");
    EXPECT_FALSE(gate.restart_required());
    for (const std::string& name : names_in(data.place)) {
        EXPECT_FALSE(name.starts_with("vkr15-restore-")) << name;
    }
}

TEST_F(Staging, CancelMovesTheJournalAsideAndAllowsStagingAgain) {
    // Nothing staged: cancelling answers the same and clears the flag.
    gate.set_restart_required(true);
    EXPECT_EQ(json::compact_json_text(cancel_restore(data.data, gate).value()), R"({"cancelled":true})");
    EXPECT_FALSE(gate.restart_required());

    const std::string first = stage_restore(data.data, backup_id, json::Value(), gate).value().get("transaction")->as_string();
    EXPECT_EQ(json::compact_json_text(cancel_restore(data.data, gate).value()), R"({"cancelled":true})");
    EXPECT_FALSE(gate.restart_required());
    EXPECT_FALSE(fs::exists(data.place / "vkr15-restore-pending.json"));
    EXPECT_TRUE(fs::exists(data.place / ("vkr15-cancelled-restore-" + first + ".json")));
    EXPECT_EQ(json::compact_json_text(cancel_restore(data.data, gate).value()), R"({"cancelled":true})");

    // Staged again: a new transaction and a new stage; the earlier stage stays.
    const std::string second = stage_restore(data.data, backup_id, json::Value(), gate).value().get("transaction")->as_string();
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::exists(data.place / ("vkr15-restore-stage-" + first)));
    EXPECT_TRUE(fs::exists(data.place / ("vkr15-restore-stage-" + second)));

    // A journal whose id is no text is not moved, and the flag stays as it was.
    fixture::write_file(data.place / "vkr15-restore-pending.json", R"({"id":5})");
    EXPECT_EQ(cancel_restore(data.data, gate).error().code, "RESTORE_JOURNAL");
    EXPECT_TRUE(gate.restart_required());
    fixture::write_file(data.place / "vkr15-restore-pending.json", R"({"id":"../x"})");
    EXPECT_EQ(cancel_restore(data.data, gate).error().code, "BACKUP_ID");
    fixture::write_file(data.place / "vkr15-restore-pending.json", "not json");
    EXPECT_EQ(cancel_restore(data.data, gate).error().code, "BACKUP_SCHEMA");
    EXPECT_TRUE(fs::exists(data.place / "vkr15-restore-pending.json"));
}

}  // namespace
}  // namespace vkr::data_backup
