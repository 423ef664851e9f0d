// The mark a folder gets as a restore retires it: the retired folder is refused whatever
// path names it, and the data in use never is: not after the restore, not when a start
// ended between marking and retiring, not when a failed restore put the old data back,
// whatever path reaches it. A folder at the path its mark names is the data in use again:
// its mark goes. A refusal says what to do about it.
#include "data_backup/retired_mark.h"

#include <gtest/gtest.h>

#include <functional>

#include "data_backup/pending_restore.h"
#include "data_backup/restore_fixture_for_tests.h"
#include "data_path/file_layer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;
using files::FaultInjection;
using files::Operation;

// Each case stages a real restore, brings the folder into one state and runs the start-up check on
// it. What decides is whether the folder and the path its mark names are one directory by device
// and inode, not how either path is spelled.
TEST(RetiredMark, OnlyTheFolderARestoreRetiredIsRefused) {
    struct Case {
        const char* label;
        // Leaves the restore as the case needs it; answers the folder to start on.
        std::function<fs::path(fixture::StagedRestore&)> arrange;
        bool refused;  // and, when not, whatever mark it had is gone
    } cases[] = {
        {"the data in use after the restore",
         [](fixture::StagedRestore& r) {
             // The restored data came from the stage and holds no mark, so the check ends at its
             // first look.
             EXPECT_TRUE(complete_pending_restore(r.folder.data));
             return r.folder.data;
         },
         false},
        {"the retired folder by its own path",
         [](fixture::StagedRestore& r) {
             EXPECT_TRUE(complete_pending_restore(r.folder.data));
             return r.retired_folder();
         },
         true},
        {"the retired folder moved elsewhere",
         [](fixture::StagedRestore& r) {
             // The mark still names the data directory, where the restored folder now stands, so
             // moving the retired one does not free it.
             EXPECT_TRUE(complete_pending_restore(r.folder.data));
             fs::rename(r.retired_folder(), r.folder.parent / "old-data");
             return r.folder.parent / "old-data";
         },
         true},
        {"the data when a start ended between marking it and retiring it",
         [](fixture::StagedRestore& r) {
             // Marked but never renamed: the mark names the very folder that holds it, so the
             // check removes it and lets the start go on.
             EXPECT_TRUE(mark_as_retiring(r.folder.data, r.transaction));
             return r.folder.data;
         },
         false},
        {"the data, marked, reached through a link to it",
         [](fixture::StagedRestore& r) {
             EXPECT_TRUE(mark_as_retiring(r.folder.data, r.transaction));
             // The link's path differs from the one in the mark, but stat follows links and finds
             // the same inode.
             fs::create_directory_symlink(r.folder.data, r.folder.parent / "linked-data");
             return r.folder.parent / "linked-data";
         },
         false},
        {"the data, marked under its path spelled otherwise",
         [](fixture::StagedRestore& r) {
             // The mark's text holds "/./" before "data", so comparing the paths as strings would
             // wrongly refuse this folder.
             EXPECT_TRUE(mark_as_retiring(r.folder.parent / "." / "data", r.transaction));
             return r.folder.data;
         },
         false},
        {"the old data put back after a failed commit",
         [](fixture::StagedRestore& r) {
             // The first folder rename retires the old data; failing the second leaves the new
             // data out of place, and the old folder is put back. Completion still reports
             // success, and the mark is gone before the check runs.
             FaultInjection::plan_kind(Operation::RenameFolder, 2);
             EXPECT_TRUE(complete_pending_restore(r.folder.data));
             FaultInjection::reset();
             EXPECT_FALSE(fs::exists(r.folder.data / kRetiredMark));
             return r.folder.data;
         },
         false},
        {"the retired folder moved back by hand in place of the restored data",
         [](fixture::StagedRestore& r) {
             EXPECT_TRUE(complete_pending_restore(r.folder.data));
             // The restored folder has to leave first, because a rename cannot replace a directory
             // that has files in it.
             fs::rename(r.folder.data, r.folder.parent / "restored");
             fs::rename(r.retired_folder(), r.folder.data);
             return r.folder.data;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fixture::Scratch scratch;
        fixture::StagedRestore restore(scratch.path());
        ASSERT_TRUE(restore.prepare());
        ASSERT_TRUE(restore.stage());
        const fs::path folder = c.arrange(restore);
        // Read before the check, which may itself remove the mark.
        const bool marked = fs::exists(folder / kRetiredMark);
        const Status checked = refuse_retired_folder(folder);
        EXPECT_EQ(checked.has_value(), !c.refused);
        // A refused folder keeps its mark, so the next start refuses it too. For the linked
        // folder, marked is true and refused false, so the mark must be gone.
        EXPECT_EQ(fs::exists(folder / kRetiredMark), marked && c.refused) << "a mark that no longer counts goes";
        if (!checked) {
            EXPECT_EQ(checked.error().code, "DATA_DIR_RETIRED");
            const std::string& said = checked.error().detail;
            // The live directory named is the one in the mark, not the folder the start was tried
            // on.
            EXPECT_TRUE(said.starts_with("the data directory \"" + folder.string() +
                                         "\" holds the data a restore replaced and is no longer in use; the data "
                                         "directory in use is \"" +
                                         restore.folder.data.string() + "\"; "))
                << said;
            EXPECT_TRUE(said.ends_with("; if this folder really is in use again, remove \"" +
                                       (folder / kRetiredMark).string() + "\" and start again"))
                << said;
        }
    }
}

// A mark that is there but names no usable directory counts against the folder, rather than being
// ignored. The 9000 spaces exceed the 8192-byte limit for reading a mark.
TEST(RetiredMark, AMarkThatCannotBeReadRefusesTheStart) {
    const struct {
        const char* label;
        std::function<void(const fs::path& mark)> write;
    } cases[] = {
        {"no JSON", [](const fs::path& mark) { fixture::write_file(mark, "{"); }},
        {"no data directory named", [](const fs::path& mark) { fixture::write_file(mark, R"({"transaction":"1-2"})"); }},
        {"a link", [](const fs::path& mark) { fs::create_symlink("/etc/hostname", mark); }},
        {"too long", [](const fs::path& mark) { fixture::write_file(mark, std::string(9000, ' ')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fixture::Scratch scratch;
        const fs::path folder = scratch.path() / "data";
        fs::create_directories(folder);
        c.write(folder / kRetiredMark);
        const Status checked = refuse_retired_folder(folder);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().code, "DATA_DIR_RETIRED");
        EXPECT_NE(checked.error().detail.find("cannot be read"), std::string::npos) << checked.error().detail;
        EXPECT_NE(checked.error().detail.find("remove \"" + (folder / kRetiredMark).string() + "\" and start again"),
                  std::string::npos)
            << checked.error().detail;
        // symlink_status looks at the link itself; plain exists would follow it and answer for its
        // target instead.
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / kRetiredMark))) << "a mark that cannot be read stays";
    }
    fixture::Scratch scratch;
    // With no folder there is no mark to find, so this check passes and leaves the missing
    // directory to start-up's other checks.
    EXPECT_TRUE(refuse_retired_folder(scratch.path() / "no-such-folder"));
}

}  // namespace
}  // namespace vkr::data_backup
