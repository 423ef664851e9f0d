#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "base/stop_test_for_tests.h"

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vkr-lock-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string data_dir() const { return (root_ / "Tessaro" / "data").string(); }
    fs::path root_;
};

TEST_F(InstanceLockTest, ASecondTakerIsRefusedUntilTheFirstLetsGo) {
    auto first = acquire_single_instance_lock(data_dir());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->held());
    EXPECT_EQ(first->path(), (root_ / "Tessaro" / "vkr-instance-data.lock").string());
    // The data directory itself is not created: only its parent, for the lock file.
    EXPECT_FALSE(fs::exists(data_dir()));

    auto second = acquire_single_instance_lock(data_dir());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, "INSTANCE_ALREADY_RUNNING");

    first = InstanceLock{};
    EXPECT_TRUE(acquire_single_instance_lock(data_dir()));
}

TEST_F(InstanceLockTest, AnotherProcessIsRefusedToo) {
    auto held = acquire_single_instance_lock(data_dir());
    ASSERT_TRUE(held && held->held());
    pid_t child = ::fork();
    if (child == 0) {
        auto other = acquire_single_instance_lock(data_dir());
        ::_exit(!other && other.error().code == "INSTANCE_ALREADY_RUNNING" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(InstanceLockTest, TheLockMovesWithItsOwner) {
    auto taken = acquire_single_instance_lock(data_dir());
    ASSERT_TRUE(taken);
    InstanceLock moved = std::move(*taken);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(taken->held());
    EXPECT_FALSE(acquire_single_instance_lock(data_dir()));
}

// Each place where no lock can be had is refused, naming the lock file and the cause,
// instead of letting the program run unlocked.
TEST_F(InstanceLockTest, ALockThatCannotBeTakenIsRefusedNamingFileAndCause) {
    const fs::path parent = root_ / "Tessaro";
    const std::string lock_file = (parent / "vkr-instance-data.lock").string();
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string cause;
    };
    const Case cases[] = {
        {"a link in place of the lock file",
         [&] {
             fs::create_directories(parent);
             fs::create_symlink(root_ / "elsewhere", lock_file);
         },
         "it is a symbolic link"},
        {"a folder in place of the lock file", [&] { fs::create_directories(lock_file); }, "Is a directory"},
        {"a file in place of the parent folder", [&] { std::ofstream(parent.string()) << "x"; }, "cannot create"},
    };
    for (const Case& c : cases) {
        fs::remove_all(parent);
        c.prepare();
        auto lock = acquire_single_instance_lock(data_dir());
        ASSERT_FALSE(lock) << c.what;
        EXPECT_EQ(lock.error().code, "INSTANCE_LOCK_UNAVAILABLE") << c.what;
        EXPECT_NE(lock.error().detail.find(lock_file), std::string::npos) << c.what << ": " << lock.error().detail;
        EXPECT_NE(lock.error().detail.find(c.cause), std::string::npos) << c.what << ": " << lock.error().detail;
    }
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));  // the link was not followed
}

// Sibling data directories share their parent folder and so the place of the lock, but
// not the lock: each runs its own program.
TEST_F(InstanceLockTest, SiblingDataDirectoriesEachHaveTheirOwnLock) {
    auto data = acquire_single_instance_lock(data_dir());
    auto sibling = acquire_single_instance_lock((root_ / "Tessaro" / "data-2").string());
    ASSERT_TRUE(data && sibling);
    EXPECT_NE(data->path(), sibling->path());
    EXPECT_EQ(test_support::code_or_ok(acquire_single_instance_lock(data_dir())), "INSTANCE_ALREADY_RUNNING");
}

// Whether a lock on the folder at `data_dir` would be refused when asked through a bind
// mount of it elsewhere: run in a child with a private mount namespace (and, without root,
// a user namespace mapping this user to root). Nothing when this system allows neither.
std::optional<bool> refused_through_bind_mount(const fs::path& data_dir, const fs::path& mount_point) {
    fs::create_directories(mount_point);
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t child = ::fork();
    if (child == 0) {
        const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        if (::unshare(flags) != 0) ::_exit(2);
        if (uid != 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
            std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
        if (::mount(data_dir.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(2);
        auto other = acquire_single_instance_lock(mount_point.string());
        ::_exit(!other && other.error().code == "INSTANCE_ALREADY_RUNNING" ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

// The lock holds the data directory itself: every other path to it is refused, not only
// the one the program was started under.
TEST_F(InstanceLockTest, AnotherPathToTheSameFolderIsRefused) {
    struct Case {
        const char* label;
        std::function<fs::path(const fs::path& data, const fs::path& root)> second_path;
    } cases[] = {
        {"a link to it",
         [](const fs::path& data, const fs::path& root) {
             fs::create_directory_symlink(data, root / "linked");
             return root / "linked";
         }},
        {"the folder renamed",
         [](const fs::path& data, const fs::path&) {
             fs::rename(data, data.parent_path() / "renamed");
             return data.parent_path() / "renamed";
         }},
        {"its parent renamed",
         [](const fs::path& data, const fs::path& root) {
             fs::rename(data.parent_path(), root / "Renamed");
             return root / "Renamed" / data.filename();
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_);
        fs::create_directories(data_dir());
        auto held = acquire_single_instance_lock(data_dir());
        ASSERT_TRUE(held) << c.label;
        EXPECT_TRUE(held->holds_folder()) << c.label;
        auto other = acquire_single_instance_lock(c.second_path(data_dir(), root_).string());
        ASSERT_FALSE(other) << c.label;
        EXPECT_EQ(other.error().code, "INSTANCE_ALREADY_RUNNING") << c.label;
    }

    fs::remove_all(root_);
    fs::create_directories(data_dir());
    auto held = acquire_single_instance_lock(data_dir());
    ASSERT_TRUE(held);
    const std::optional<bool> refused = refused_through_bind_mount(data_dir(), root_ / "mounted");
    if (!refused) GTEST_SKIP() << "the bind-mount case: this system allows no private mount namespace";
    EXPECT_TRUE(*refused) << "a bind mount of the data directory";
}

// A restore renames the data directory aside and moves a new folder into its place: the
// lock follows to the new folder when asked, and lets the old one go only then.
TEST_F(InstanceLockTest, TheFolderThatNowStandsInTheDataDirectorysPlaceIsHeldWhenAsked) {
    const fs::path data = data_dir();
    auto held = acquire_single_instance_lock(data.string());
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->holds_folder()) << "no folder yet: the lock file holds alone";
    fs::create_directories(data);
    ASSERT_TRUE(held->hold_folder(data.string()));
    EXPECT_TRUE(held->holds_folder());

    fs::create_directories(root_ / "stage");
    fs::rename(data, root_ / "retired");
    fs::rename(root_ / "stage", data);
    fs::create_directory_symlink(data, root_ / "to-new");
    fs::create_directory_symlink(root_ / "retired", root_ / "to-old");
    EXPECT_EQ(test_support::code_or_ok(acquire_single_instance_lock((root_ / "to-old").string())), "INSTANCE_ALREADY_RUNNING");

    ASSERT_TRUE(held->hold_folder(data.string()));
    EXPECT_TRUE(held->holds_folder());
    EXPECT_EQ(test_support::code_or_ok(acquire_single_instance_lock((root_ / "to-new").string())), "INSTANCE_ALREADY_RUNNING");
    EXPECT_TRUE(acquire_single_instance_lock((root_ / "to-old").string())) << "the replaced folder is let go";
    ASSERT_TRUE(held->hold_folder(data.string())) << "asking again changes nothing";
    EXPECT_EQ(test_support::code_or_ok(acquire_single_instance_lock((root_ / "to-new").string())), "INSTANCE_ALREADY_RUNNING");
}

TEST(InstanceLockPath, NoLockWithoutAParentFolder) {
    for (const char* dir : {"", "/", "data"}) {
        EXPECT_EQ(instance_lock_path(dir), "") << dir;
        auto lock = acquire_single_instance_lock(dir);
        ASSERT_FALSE(lock) << dir;
        EXPECT_EQ(lock.error().code, "INSTANCE_LOCK_UNAVAILABLE") << dir;
        EXPECT_NE(lock.error().detail.find("no parent folder"), std::string::npos) << lock.error().detail;
    }
    EXPECT_EQ(instance_lock_path("/srv/tessaro/data/"), "/srv/tessaro/vkr-instance-data.lock");
    // A name that would make too long a file name goes by its digest.
    const std::string long_name(250, 'n');
    const std::string by_digest = instance_lock_path("/srv/" + long_name);
    EXPECT_TRUE(by_digest.starts_with("/srv/vkr-instance-")) << by_digest;
    EXPECT_EQ(by_digest.size(), std::string("/srv/vkr-instance-.lock").size() + 32);
    EXPECT_NE(by_digest, instance_lock_path("/srv/" + long_name + "x"));
}

// The longest readable lock name is exactly the longest file name (255 bytes); one byte
// more goes by the digest.
TEST(InstanceLockPath, ANameExactlyAtTheLimitStaysReadable) {
    const std::string at_limit(255 - std::string("vkr-instance-.lock").size(), 'n');
    EXPECT_EQ(instance_lock_path("/srv/" + at_limit), "/srv/vkr-instance-" + at_limit + ".lock");
    const std::string over = instance_lock_path("/srv/" + at_limit + "n");
    EXPECT_EQ(over.size(), std::string("/srv/vkr-instance-.lock").size() + 32) << over;
    // Counted in bytes: two-byte letters reach the limit with half as many of them.
    std::string mixed = "n";
    while (mixed.size() < at_limit.size()) mixed += "\xC3\xA9";  // é
    ASSERT_EQ(mixed.size(), at_limit.size());
    EXPECT_EQ(instance_lock_path("/srv/" + mixed), "/srv/vkr-instance-" + mixed + ".lock");
}

}  // namespace
}  // namespace vkr::platform
