// The benchmarks' scratch folders: one goes as soon as its owner lets go of it, and what a
// run keeps goes once the run has ended, however it ended, even while a program the run
// started lives on.
#include "scratch_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace vkr::bench {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own under the temporary directory, removed with everything in it.
class Base {
public:
    Base() {
        std::string pattern = (fs::temp_directory_path() / "vkr-scratch-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Base() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Waits up to `limit` for `path` to be gone; whether it is.
bool gone_within(const fs::path& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(ScratchFolder, GoesAsSoonAsItsOwnerLetsGo) {
    Base base;
    ASSERT_FALSE(base.path().empty());
    fs::path made;
    {
        const ScratchFolder folder("vkr-scratch", base.path());
        made = folder.path();
        std::ofstream(folder / "store.bin") << "what a benchmark writes";
        EXPECT_TRUE(fs::is_regular_file(made / "store.bin"));
        EXPECT_EQ(made.parent_path(), base.path());
    }
    EXPECT_FALSE(fs::exists(made)) << "kept after its owner let go";
}

// A run killed (no destructor runs) while a program it started still runs: the folder goes
// all the same, since that program does not keep the run's end open to the watcher.
TEST(ScratchFolder, WhatAKilledRunKeptGoesWhileAProgramItStartedRunsOn) {
    Base base;
    ASSERT_FALSE(base.path().empty());
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string run_program = VKR_SCRATCH_RUN, base_text = base.path().string(), sleeper = "/bin/sleep",
                seconds = "300";
    char* argv[] = {run_program.data(), base_text.data(), sleeper.data(), seconds.data(), nullptr};
    pid_t run = -1;
    const int spawned = ::posix_spawn(&run, run_program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    // The run's two lines; the started program holds the pipe too, so no end is waited for.
    std::string told;
    char c = 0;
    while (std::count(told.begin(), told.end(), '\n') < 2 && ::read(out[0], &c, 1) == 1) told += c;
    ::close(out[0]);
    const fs::path folder = told.substr(0, told.find('\n'));
    const pid_t started = std::atoi(told.c_str() + told.find('\n') + 1);
    ASSERT_TRUE(fs::is_regular_file(folder / "store.bin")) << told;
    ASSERT_GT(started, 0) << told;

    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    EXPECT_TRUE(gone_within(folder, std::chrono::seconds(20))) << "still there while the started program runs";
    ::kill(started, SIGKILL);
}

}  // namespace
}  // namespace vkr::bench
