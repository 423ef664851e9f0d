// What failed and killed backup work leaves, and what start-up removes of it: unfinished
// backups, stage folders and tile builds that nothing claims or names, never a complete
// backup, the staged restore a journal points at (an earlier version's loose beside the data
// directory included), retired data, a link, or work another program is still writing.
#include "data_backup/unfinished_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "atlas_region/tile_cache.h"
#include "data_backup/disk_space.h"
#include "data_backup/fixture_for_tests.h"
#include "photo/photos_for_tests.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

using fixture::names_in;

// What a start's clean-up removes, each heard as it goes: gone by the time it is said.
std::vector<fs::path> removed_by_start(const fs::path& data_dir) {
    std::vector<fs::path> removed;
    remove_unfinished_work(data_dir, [&removed](const fs::path& folder, const Status& gone) {
        EXPECT_TRUE(gone) << folder << ": " << gone.error().detail;
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << folder << " said removed before it was gone";
        if (gone) removed.push_back(folder);
    });
    return removed;
}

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

    std::vector<fs::path> removed = removed_by_start(data.data);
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
    EXPECT_EQ(removed_by_start(data.data), std::vector<fs::path>{});
    // Without a journal every unclaimed stage goes.
    fs::remove(place / "vkr15-restore-pending.json");
    removed = removed_by_start(data.data);
    std::ranges::sort(removed);
    EXPECT_EQ(removed, (std::vector<fs::path>{place / "vkr15-restore-stage-21-2", place / "vkr15-restore-stage-21-5"}));

    // A start that ended while moving in an earlier version's restore moved the stage
    // first, and its journal still lies loose beside: that stage stays.
    for (const char* stage : {"vkr15-restore-stage-41-1", "vkr15-restore-stage-41-2"}) {
        fixture::write_file(place / stage / "notes.txt", "staged");
    }
    fixture::write_file(beside / "vkr15-restore-pending.json", R"({"id":"41-1","schema":1})");
    EXPECT_EQ(removed_by_start(data.data), std::vector<fs::path>{place / "vkr15-restore-stage-41-2"});
    EXPECT_TRUE(fs::exists(place / "vkr15-restore-stage-41-1"));
    // One loose there that cannot be read may mean any stage as well.
    fixture::write_file(beside / "vkr15-restore-pending.json", "not json");
    EXPECT_EQ(removed_by_start(data.data), std::vector<fs::path>{});
    EXPECT_TRUE(fs::exists(place / "vkr15-restore-stage-41-1"));
}

// A real build of a photo's tiles in a process of its own, which waits after its second
// tile until the test lets it go on, and is then killed there, as a crash or a power cut
// ends a build. Killed in any case when the test ends.
class TileBuildKilledOnTheWay {
public:
    TileBuildKilledOnTheWay(const fs::path& data_dir, const std::string& photo, const std::string& digest) {
        int under_way[2], go_on[2];
        if (::pipe2(under_way, O_CLOEXEC) != 0 || ::pipe2(go_on, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(under_way[0]);
            ::close(go_on[1]);
            int tiles_written = 0;
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(photo.data()), photo.size());
            (void)TileCache(data_dir).ensure_built(bytes, digest, [&](const photo::TilePlace&, const std::string&) -> Status {
                if (++tiles_written == 2) {
                    char c = 'b';
                    (void)!::write(under_way[1], &c, 1);
                    (void)!::read(go_on[0], &c, 1);  // a byte, or the test's end
                    ::raise(SIGKILL);
                }
                return ok();
            });
            ::_exit(1);
        }
        ::close(under_way[1]);
        ::close(go_on[0]);
        go_on_ = go_on[1];
        char c = 0;
        under_way_ = pid_ > 0 && ::read(under_way[0], &c, 1) == 1;
        ::close(under_way[0]);
    }
    ~TileBuildKilledOnTheWay() {
        if (go_on_ >= 0) ::close(go_on_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TileBuildKilledOnTheWay(const TileBuildKilledOnTheWay&) = delete;
    TileBuildKilledOnTheWay& operator=(const TileBuildKilledOnTheWay&) = delete;

    bool under_way() const { return under_way_; }
    pid_t pid() const { return pid_; }

    // Lets the build go on to its kill; how its process ended.
    int killed() {
        ::close(go_on_);
        go_on_ = -1;
        int status = 0;
        reaped_ = ::waitpid(pid_, &status, 0) == pid_;
        return status;
    }

private:
    pid_t pid_ = -1;
    int go_on_ = -1;
    bool under_way_ = false;
    bool reaped_ = false;
};

// The folders in `tiles` whose names carry the process number `pid`.
std::vector<fs::path> build_folders_of(const fs::path& tiles, pid_t pid) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(tiles)) {
        if (entry.path().filename().string().find(".building-" + std::to_string(pid) + "-") != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// A build of a photo's tiles killed on the way leaves its folder beside the photo's final
// one; a start removes it once no live build claims it. A build under way in another
// process is never removed, whatever number its folder carries, nor a built photo's folder,
// a link, or a name no build makes. The number in a name decides nothing: a dead builder's
// number may be a live process's by now.
TEST(UnfinishedWork, StartUpRemovesTheFolderOfATileBuildThatWasKilled) {
    fixture::Scratch scratch;
    const fs::path data_dir = scratch / "data";
    const fs::path tiles = atlas_tile_cache_folder(data_dir);
    const std::string photo = photo::test_support::png_photo(1300, 700);
    const std::string digest = text::sha256_hex(photo);
    const std::string other = std::string(63, 'a') + "b";

    TileBuildKilledOnTheWay build(data_dir, photo, digest);
    ASSERT_TRUE(build.under_way()) << "the build never got under way";
    const std::vector<fs::path> live = build_folders_of(tiles, build.pid());
    ASSERT_EQ(live.size(), 1u);
    ASSERT_TRUE(fs::is_regular_file(live[0] / "0" / "0-0.png"));

    // A process that has ended, and its number.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const fs::path dead = tiles / (other + ".building-" + std::to_string(ended) + "-3");
    const fs::path reused = tiles / (other + ".building-" + std::to_string(::getpid()) + "-4");
    for (const fs::path& left : {dead, reused}) fixture::write_file(left / "0" / "0-0.png", "a tile");
    const std::vector<fs::path> kept = {
        tiles / other / "complete", tiles / (other + ".building-x-1") / "0" / "0-0.png",
        tiles / ("notes.building-1-2") / "0" / "0-0.png", tiles / (other + ".building-5") / "0" / "0-0.png"};
    for (const fs::path& file : kept) fixture::write_file(file, "1300 700");
    fs::create_directory_symlink(data_dir / "elsewhere", tiles / (other + ".building-6-0"));
    fixture::write_file(data_dir / "elsewhere" / "notes.txt", "not the cache's");

    std::vector<fs::path> removed = removed_by_start(data_dir);
    std::vector<fs::path> left_by_killed_builds{dead, reused};
    std::ranges::sort(removed);
    std::ranges::sort(left_by_killed_builds);
    EXPECT_EQ(removed, left_by_killed_builds);
    EXPECT_TRUE(fs::is_regular_file(live[0] / "0" / "0-0.png")) << "a build under way was removed";

    const int status = build.killed();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(fs::is_directory(live[0])) << "what the killed build left";
    EXPECT_EQ(removed_by_start(data_dir), live);
    for (const fs::path& file : kept) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_TRUE(fs::is_symlink(tiles / (other + ".building-6-0")));
    EXPECT_TRUE(fs::exists(data_dir / "elsewhere" / "notes.txt"));
    EXPECT_FALSE(fs::exists(tiles / digest)) << "the killed build never finished";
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
