// What failed and killed backup work leaves, and what start-up removes of it: unfinished
// backups and stage folders that nothing claims or names, never a complete backup, the
// staged restore a journal points at (an earlier version's loose beside the data directory
// included), retired data, a link, or work another program is still writing.
#include "data_backup/unfinished_work.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data_backup/disk_space.h"
#include "data_backup/fixture_for_tests.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

using fixture::names_in;

TEST(UnfinishedWork, AWorkFolderIsRemovedUnlessItsWorkWasKept) {
    fixture::Scratch scratch;
    {
        WorkFolder dropped = create_work_folder(scratch / "1-1.partial").value();
        fixture::write_file(scratch / "1-1.partial" / "files" / "copy.bin", "half a copy");
    }
    EXPECT_FALSE(fs::exists(scratch / "1-1.partial"));
    {
        WorkFolder done = create_work_folder(scratch / "1-2.partial").value();
        WorkFolder moved = std::move(done);  // the moved-from one removes nothing
        moved.keep();
    }
    EXPECT_TRUE(fs::is_directory(scratch / "1-2.partial"));
    EXPECT_EQ(create_work_folder(scratch / "1-2.partial").error().code, "BACKUP_IO") << "never an existing folder";
}

TEST(UnfinishedWork, StartUpRemovesWhatNoRunClaimsAndNoJournalNames) {
    fixture::Scratch scratch;
    fixture::DataFolder data(scratch.path());
    ASSERT_TRUE(data.populate());
    const fs::path backups = data.place / "vkr15-full-backups";
    const fs::path& place = data.place;
    for (const char* folder : {"11-1.partial", "11-2.partial", "11-3", "notes.partial", "11-4.partial.old"}) {
        fixture::write_file(backups / folder / "files" / "copy.bin", std::string(4096, 'c'));
    }
    fixture::write_file(backups / "11-5.partial", "a file, not a backup's folder");
    for (const char* folder : {"vkr15-restore-stage-21-1", "vkr15-restore-stage-21-2", "vkr15-restore-retired-21-3",
                               "vkr15-restore-stage-x"}) {
        fixture::write_file(place / folder / "notes.txt", "staged");
    }
    fs::create_directory_symlink(data.data, place / "vkr15-restore-stage-21-4");
    fs::create_directory_symlink(data.data, backups / "11-6.partial");
    fixture::write_file(place / "vkr15-restore-pending.json", R"({"id":"21-2","schema":1})");
    // Another run writes one right now.
    WorkFolder written_now = create_work_folder(backups / "11-7.partial").value();
    // What lies loose beside the data directory may be a sibling's: never this one's to remove.
    const fs::path& beside = data.parent;
    fixture::write_file(beside / "vkr15-full-backups" / "12-1.partial" / "files" / "copy.bin", "a sibling's");
    fixture::write_file(beside / "vkr15-restore-stage-31-1" / "notes.txt", "a sibling's");
    fixture::write_file(beside / "vkr15-of-data2" / "vkr15-restore-stage-31-2" / "notes.txt", "a sibling's");

    std::vector<fs::path> removed = remove_unfinished_work(data.data);
    std::ranges::sort(removed);
    EXPECT_EQ(removed, (std::vector<fs::path>{place / "vkr15-full-backups" / "11-1.partial",
                                               place / "vkr15-full-backups" / "11-2.partial",
                                               place / "vkr15-restore-stage-21-1"}));
    EXPECT_EQ(names_in(backups), (std::vector<std::string>{"11-3", "11-4.partial.old", "11-5.partial", "11-6.partial",
                                                           "11-7.partial", "notes.partial"}));
    EXPECT_TRUE(fs::exists(place / "vkr15-restore-stage-21-2"));
    EXPECT_TRUE(fs::exists(place / "vkr15-restore-retired-21-3"));
    EXPECT_TRUE(fs::exists(place / "vkr15-restore-stage-x"));
    EXPECT_TRUE(fs::is_symlink(place / "vkr15-restore-stage-21-4"));
    EXPECT_TRUE(fs::exists(data.data / "notes.txt")) << "a link is removed by nobody, its target least of all";
    for (const fs::path& sibling : {beside / "vkr15-full-backups" / "12-1.partial", beside / "vkr15-restore-stage-31-1",
                                    beside / "vkr15-of-data2" / "vkr15-restore-stage-31-2"}) {
        EXPECT_TRUE(fs::exists(sibling)) << sibling;
    }

    // A journal that cannot be read may mean any stage: none is removed.
    fixture::write_file(place / "vkr15-restore-stage-21-5" / "notes.txt", "staged");
    fixture::write_file(place / "vkr15-restore-pending.json", "not json");
    EXPECT_EQ(remove_unfinished_work(data.data), std::vector<fs::path>{});
    // Without a journal every unclaimed stage goes.
    fs::remove(place / "vkr15-restore-pending.json");
    removed = remove_unfinished_work(data.data);
    std::ranges::sort(removed);
    EXPECT_EQ(removed, (std::vector<fs::path>{place / "vkr15-restore-stage-21-2", place / "vkr15-restore-stage-21-5"}));

    // A start that ended while moving in an earlier version's restore moved the stage
    // first, and its journal still lies loose beside: that stage stays.
    for (const char* stage : {"vkr15-restore-stage-41-1", "vkr15-restore-stage-41-2"}) {
        fixture::write_file(place / stage / "notes.txt", "staged");
    }
    fixture::write_file(beside / "vkr15-restore-pending.json", R"({"id":"41-1","schema":1})");
    EXPECT_EQ(remove_unfinished_work(data.data), std::vector<fs::path>{place / "vkr15-restore-stage-41-2"});
    EXPECT_TRUE(fs::exists(place / "vkr15-restore-stage-41-1"));
    // One loose there that cannot be read may mean any stage as well.
    fixture::write_file(beside / "vkr15-restore-pending.json", "not json");
    EXPECT_EQ(remove_unfinished_work(data.data), std::vector<fs::path>{});
    EXPECT_TRUE(fs::exists(place / "vkr15-restore-stage-41-1"));
}

TEST(DiskSpace, OnlyAFullDiskIsToldAsOneWithTheSpaceNeededAndFree) {
    fixture::Scratch scratch;
    fixture::write_file(scratch / "data" / "a.bin", std::string(3000, 'a'));
    fixture::write_file(scratch / "data" / "deep" / "b.bin", std::string(1000, 'b'));
    fs::create_symlink("/etc/hostname", scratch / "data" / "link");
    const std::uint64_t free = free_bytes_at(scratch.path());
    ASSERT_GT(free, 0u);
    EXPECT_EQ(bytes_under(scratch / "data"), 4000u);
    const std::string full = "BACKUP_DISK_FULL needed=4000 free=";
    struct Case {
        const char* code;
        const char* detail;
        bool told;
    } cases[] = {
        {"BACKUP_IO", "FILE_IO: write /x: No space left on device", true},
        {"BACKUP_IO", "FILE_IO: write /x: Disk quota exceeded", true},
        {"BACKUP_IO", "SQLITE_FULL: database or disk is full", true},
        {"BACKUP_IO", "FILE_IO: open /x: Permission denied", false},
        {"BACKUP_SYMLINK", "No space left on device", false},
    };
    for (const Case& c : cases) {
        const Error told = explain_disk_full(Error(c.code, c.detail), scratch / "data", scratch.path());
        if (c.told) {
            EXPECT_TRUE(told.code.starts_with(full)) << c.detail << ": " << told.code;
            EXPECT_EQ(told.detail, c.detail);
        } else {
            EXPECT_EQ(told.code, c.code) << c.detail;
        }
    }
    EXPECT_EQ(disk_full_text(7, 3), "BACKUP_DISK_FULL needed=7 free=3");
}

}  // namespace
}  // namespace vkr::data_backup
