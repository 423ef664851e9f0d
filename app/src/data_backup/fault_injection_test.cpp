// Faults at every step. For creating a backup, staging a restore, cancelling one and
// completing one at start-up, for a start that first moves in a restore an earlier
// version staged loose beside the data directory, and for a start that restores a backup
// holding a retired mark (as backups made before they left it out may): a clean run counts
// the file-system layer's operations; then, for each operation N, a fresh copy of the same
// folders runs the step in a child process in which operation N fails, or in which the
// process ends at N (a crash). Fault-free starts follow until one starts normally, and then:
//   - the data directory holds exactly the old data or exactly the new (files and rows),
//     and the new after a crash at start-up: a crash there never gives up the restore;
//   - when the new, the rollback backup holds every committed row of the old stores;
//   - every folder named like a backup is a valid backup (no unfinished one is listed);
//   - the journal is gone, its record written when the restore was applied, and nothing
//     of an earlier version's restore is left loose;
//   - the next backup works.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data_backup/creation.h"
#include "data_backup/earlier_places.h"
#include "data_backup/pending_restore.h"
#include "data_backup/restore_fixture_for_tests.h"
#include "data_backup/retired_mark.h"
#include "data_backup/staging.h"
#include "data_backup/unfinished_work.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"
#include "json/writer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;
using files::FaultInjection;

// StartUp: start-up's whole work on the data directory's places, in its order.
enum class Step { CreateBackup, StageRestore, CancelRestore, CompleteAtStart, StartUp };

struct Row {
    const char* name;
    Step step;
    bool staged_before;  // the template holds a staged restore already
    bool earlier_layout;  // ... loose beside the data directory, as an earlier version kept it
    bool marked_backup;   // the backup restored holds a retired mark naming another machine's folder
};

constexpr Row kRows[] = {
    {"CreateBackup", Step::CreateBackup, false, false, false},
    {"StageRestore", Step::StageRestore, false, false, false},
    {"CancelRestore", Step::CancelRestore, true, false, false},
    {"CompleteAtStart", Step::CompleteAtStart, true, false, false},
    {"AdoptEarlierAtStart", Step::StartUp, true, true, false},
    {"CompleteMarkedAtStart", Step::StartUp, true, false, true},
};

// Each row's operations are shared out over this many tests, which the test runner runs
// side by side.
constexpr int kShares = 8;

std::string text_of(const json::Value* value) { return value ? json::compact_json_text(*value) : "<absent>"; }

// Start-up's work on the data directory's places, in its order; true when the start goes on.
// A failure to move an earlier version's places stops it while that version's journal still
// lies loose.
bool start_up(const fixture::StagedRestore& r) {
    remove_mark_the_restore_brought(r.folder.data);
    if (!refuse_retired_folder(r.folder.data)) return false;
    if (!adopt_earlier_places(r.folder.data) && fs::exists(r.folder.parent / kPendingJournal)) return false;
    if (!complete_pending_restore(r.folder.data)) return false;
    const auto interrupted = interrupted_earlier_restore(r.folder.data);
    if (!interrupted || *interrupted) return false;
    remove_unfinished_work(r.folder.data, [](const fs::path&, const Status&) {});
    return true;
}

// Runs the step on the folders of `r`; true when it succeeded.
bool run_step(Step step, const fixture::StagedRestore& r) {
    const json::Value page_state = json::json_value_from_str(R"({"localStorage":{"vkr.dorer.theme":"light"}})").value();
    switch (step) {
        case Step::CreateBackup:
            return create_full_backup(r.folder.data, page_state).has_value();
        case Step::StageRestore: {
            auto gate = sync::acquire_data_gate_for_backup();
            return gate && stage_restore(r.folder.data, r.source_backup, page_state, *gate).has_value();
        }
        case Step::CancelRestore: {
            auto gate = sync::acquire_data_gate_for_backup();
            return gate && cancel_restore(r.folder.data, *gate).has_value();
        }
        case Step::CompleteAtStart:
            return complete_pending_restore(r.folder.data).has_value();
        case Step::StartUp:
            return start_up(r);
    }
    return false;
}

// Where an earlier version kept all of it: loose in the data directory's parent.
bool lay_out_as_an_earlier_version(const fixture::DataFolder& folder) {
    std::error_code failed;
    for (const std::string& name : fixture::names_in(folder.place)) {
        fs::rename(folder.place / name, folder.parent / name, failed);
        if (failed) return false;
    }
    return fs::remove(folder.place, failed);
}

// The template of one row, built once: old data, a backup of new data, and (for the rows
// that need one) the restore of it staged.
struct Template {
    explicit Template(const Row& row) : restore(scratch.path()) {
        ready = (row.marked_backup ? restore.prepare_with_marked_backup(scratch.path() / "other-machine" / "data")
                                   : restore.prepare()) &&
                (!row.staged_before || restore.stage()) &&
                (!row.earlier_layout || lay_out_as_an_earlier_version(restore.folder));
    }
    fixture::Scratch scratch;
    fixture::StagedRestore restore;
    bool ready = false;
};

// A fresh copy of the template's folders for one run.
fixture::StagedRestore copy_of(const Template& from, const fs::path& scratch) {
    fs::copy(from.restore.folder.parent, scratch / "parent", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fixture::StagedRestore copy = from.restore;
    copy.folder = fixture::DataFolder(scratch);
    return copy;
}

// Runs the step in a child in which operation `at` fails or ends the process. The child
// leaves the data gate of this process as it was.
int run_in_child(Step step, const fixture::StagedRestore& r, std::uint64_t at, FaultInjection::Action action) {
    const pid_t child = ::fork();
    if (child == 0) {
        FaultInjection::reset();
        if (at > 0) FaultInjection::plan(at, action);
        const bool done = run_step(step, r);
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The operations of a clean run of the step, in order.
std::vector<files::Operation> clean_run(const Row& row, const Template& from) {
    fixture::Scratch scratch;
    const fixture::StagedRestore r = copy_of(from, scratch.path());
    FaultInjection::reset();
    FaultInjection::record();
    EXPECT_TRUE(run_step(row.step, r)) << row.name << ": the clean run failed";
    std::vector<files::Operation> log = FaultInjection::log();
    FaultInjection::reset();
    sync::data_gate().clear_restart_required_at_startup();
    return log;
}

// The checks after the faulted run and the starts that followed it.
void expect_old_or_new(const Row& row, fixture::StagedRestore r, bool must_apply, const std::string& label) {
    auto start = [&row, &r] {
        return row.step == Step::StartUp ? start_up(r) : complete_pending_restore(r.folder.data).has_value();
    };
    int starts = 0;
    while (!start() && ++starts < 3) {
    }
    ASSERT_LT(starts, 3) << label << ": no start got through";

    const fixture::Tree now = fixture::tree(r.folder.data);
    const json::Value record = r.record();
    bool is_new = false;
    if (now != r.old_tree) {
        // The transaction of a restore staged in this run is only known from what it left.
        const json::Value* id = record.get("id");
        if (row.step == Step::StageRestore && id && id->is_string()) r.transaction = id->as_string();
        ASSERT_NE(row.step, Step::CreateBackup) << label << ": a backup changed the data";
        ASSERT_EQ(now, r.new_tree()) << label << ": neither the old data nor the new";
        is_new = true;
    }
    if (must_apply) {
        ASSERT_TRUE(is_new) << label << ": the restore was given up: " << text_of(record.get("error"));
    }
    EXPECT_FALSE(fs::exists(r.journal())) << label;
    if (row.earlier_layout) {
        for (const std::string& name : fixture::names_in(r.folder.parent)) {
            EXPECT_TRUE(name == "data" || name == "vkr15-of-data") << label << ": " << name << " left loose";
        }
    }
    if (is_new) {
        EXPECT_EQ(text_of(record.get("status")), "\"APPLIED\"") << label;
        const fs::path rollback = r.backups() / record.get("rollback_backup")->as_string().str() / "files";
        for (const char* store : {"fast-diagnosis-vkr14.sqlite", "dorer-inputs-v1.sqlite"}) {
            EXPECT_EQ(fixture::tree(rollback).at(store), r.old_tree.at(store)) << label << " " << store;
        }
    }
    for (const auto& entry : fs::directory_iterator(r.backups())) {
        const std::string name = entry.path().filename().string();
        if (!is_backup_id(name)) continue;
        auto valid = validate_full_backup(entry.path());
        EXPECT_TRUE(valid) << label << ": backup " << name << " is listed but invalid: " << valid.error().code;
    }
    auto next = create_full_backup(r.folder.data, json::Value());
    EXPECT_TRUE(next) << label << ": the next backup failed: " << next.error().code;
}

class FaultAtEveryOperation : public ::testing::TestWithParam<std::tuple<int, FaultInjection::Action, int>> {};

TEST_P(FaultAtEveryOperation, LeavesTheOldDataOrTheNew) {
    const auto [row_index, action, share] = GetParam();
    const Row& row = kRows[row_index];
    const Template from(row);
    ASSERT_TRUE(from.ready);
    const std::vector<files::Operation> operations = clean_run(row, from);
    ASSERT_FALSE(operations.empty());

    // Failing: every operation. Ending the process: right after each operation that changed
    // the disk (ending it before one that did not leaves the same disk).
    std::vector<std::uint64_t> points;
    for (std::uint64_t n = 1; n <= operations.size(); ++n) {
        if (action == FaultInjection::Action::Fail || n == 1 || files::changes_disk(operations[n - 2])) points.push_back(n);
    }
    for (std::size_t i = static_cast<std::size_t>(share); i < points.size(); i += kShares) {
        const std::uint64_t at = points[i];
        const std::string label = std::string(row.name) + (action == FaultInjection::Action::Fail ? " failing " : " ending at ") +
                                  "operation " + std::to_string(at) + " of " + std::to_string(operations.size());
        fixture::Scratch scratch;
        const fixture::StagedRestore r = copy_of(from, scratch.path());
        const int status = run_in_child(row.step, r, at, action);
        if (action == FaultInjection::Action::Exit) {
            ASSERT_EQ(status, FaultInjection::kExitStatus) << label << ": the process did not end there";
        } else {
            ASSERT_TRUE(status == 0 || status == 1) << label;
        }
        const bool at_start = row.step == Step::CompleteAtStart || row.step == Step::StartUp;
        expect_old_or_new(row, r, at_start && action == FaultInjection::Action::Exit, label);
        if (::testing::Test::HasFailure()) return;
    }
}

std::string name_of(const ::testing::TestParamInfo<FaultAtEveryOperation::ParamType>& info) {
    const auto [row_index, action, share] = info.param;
    return std::string(kRows[row_index].name) + (action == FaultInjection::Action::Fail ? "Failing" : "Ending") + "Share" +
           std::to_string(share);
}

INSTANTIATE_TEST_SUITE_P(Steps, FaultAtEveryOperation,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kRows))),
                                            ::testing::Values(FaultInjection::Action::Fail, FaultInjection::Action::Exit),
                                            ::testing::Range(0, kShares)),
                         name_of);

}  // namespace
}  // namespace vkr::data_backup
