#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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
    EXPECT_EQ(first->path(), (root_ / "Tessaro" / "vkr-instance.lock").string());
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

TEST_F(InstanceLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    fs::create_directories(root_ / "Tessaro");
    fs::create_symlink(root_ / "elsewhere", root_ / "Tessaro" / "vkr-instance.lock");
    auto lock = acquire_single_instance_lock(data_dir());
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

TEST(InstanceLockPath, NothingToLockWithoutAParentFolder) {
    for (const char* dir : {"", "/", "data"}) {
        EXPECT_EQ(instance_lock_path(dir), "") << dir;
        auto lock = acquire_single_instance_lock(dir);
        ASSERT_TRUE(lock) << dir;
        EXPECT_FALSE(lock->held());
        EXPECT_FALSE(lock->unavailable_reason().empty());
    }
    EXPECT_EQ(instance_lock_path("/srv/tessaro/data/"), "/srv/tessaro/vkr-instance.lock");
}

}  // namespace
}  // namespace vkr::platform
