#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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
    EXPECT_EQ(acquire_single_instance_lock(data_dir()).error().code, "INSTANCE_ALREADY_RUNNING");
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
