#include "platform/restart_handover.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "base/scratch_dir_for_tests.h"

namespace vkr::platform {
namespace {

bool contains(const std::vector<std::string>& env, const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
}

TEST(RestartEnvironment, CarriesTheHandoverAndReplacesStaleEntries) {
    const std::vector<std::string> current{
        "PATH=/usr/bin",
        "VKR_DORER_PROTOTYPE_DATA_DIR=/data",
        "VKR_BRIDGE_PORT=0",
        "VKR_BRIDGE_SESSION=stale",
        "VKR_BRIDGE_SESSION_FD=98",
        "VKR_INSTANCE_LOCK_FD=99",
        "VKR_DATA_FOLDER_LOCK_FD=97",
        "VKR_BRIDGE_SESSIONX=unrelated",
    };
    RestartHandover handover;
    handover.session_secret = std::string(64, 'b');
    handover.session_fd = 6;
    handover.lock_fd = 5;
    handover.folder_lock_fd = 7;
    auto next = restart_environment(current, handover, 41234);
    EXPECT_TRUE(contains(next, "PATH=/usr/bin"));
    EXPECT_TRUE(contains(next, "VKR_DORER_PROTOTYPE_DATA_DIR=/data"));
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_SESSIONX=unrelated"));
    // The port the page's origin uses, even when the first start asked for any port.
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_PORT=41234"));
    EXPECT_FALSE(contains(next, "VKR_BRIDGE_PORT=0"));
    // Only the number of the secret's pipe; the secret itself never enters the environment.
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_SESSION_FD=6"));
    EXPECT_FALSE(contains(next, "VKR_BRIDGE_SESSION_FD=98"));
    for (const std::string& entry : next) {
        EXPECT_FALSE(entry.starts_with("VKR_BRIDGE_SESSION=")) << entry;
        EXPECT_EQ(entry.find(handover.session_secret), std::string::npos) << entry;
    }
    EXPECT_TRUE(contains(next, "VKR_INSTANCE_LOCK_FD=5"));
    EXPECT_FALSE(contains(next, "VKR_INSTANCE_LOCK_FD=99"));
    EXPECT_TRUE(contains(next, "VKR_DATA_FOLDER_LOCK_FD=7"));
    EXPECT_FALSE(contains(next, "VKR_DATA_FOLDER_LOCK_FD=97"));
    EXPECT_FALSE(contains(next, "VKR_WINDOW_EXTERNAL=1"));
}

TEST(SecretPipe, CarriesTheSecretOnceAndNothingElseEver) {
    const std::string secret(64, 'c');
    const int fd = secret_pipe(secret).value();
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "until a restart keeps it";
    EXPECT_EQ(read_secret_pipe(fd), secret);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "read once, then closed";

    EXPECT_EQ(secret_pipe(std::string(kMaxHandedSecretBytes + 1, 'x')).error().code, "RESTART_FAILED");
    // What is no pipe of ours gives no secret: a file, or a pipe with more than a secret.
    test_support::ScratchDir scratch;
    std::ofstream(scratch / "file") << secret;
    EXPECT_EQ(read_secret_pipe(::open((scratch / "file").c_str(), O_RDONLY | O_CLOEXEC)), "");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string too_long(kMaxHandedSecretBytes + 1, 'l');
    ASSERT_EQ(::write(ends[1], too_long.data(), too_long.size()), static_cast<ssize_t>(too_long.size()));
    EXPECT_EQ(read_secret_pipe(ends[0]), "");
    // A pipe whose writer is still open gives what it holds without waiting.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::write(ends[1], "abc", 3), 3);
    EXPECT_EQ(read_secret_pipe(ends[0]), "abc");
    ::close(ends[1]);
}

TEST(RestartEnvironment, LeavesOutWhatThereIsNoneOf) {
    auto next = restart_environment({"HOME=/root"}, RestartHandover{}, 47615);
    EXPECT_EQ(next, (std::vector<std::string>{"HOME=/root", "VKR_BRIDGE_PORT=47615"}));
}

TEST(InheritedHandover, TheSecretIsOutOfTheEnvironmentBeforeMain) {
    // Whatever the test runner was given, nothing of the handover is visible any more.
    inherited_handover();
    EXPECT_EQ(std::getenv("VKR_BRIDGE_SESSION"), nullptr);
    EXPECT_EQ(std::getenv("VKR_BRIDGE_SESSION_FD"), nullptr);
    EXPECT_EQ(std::getenv("VKR_INSTANCE_LOCK_FD"), nullptr);
}

}  // namespace
}  // namespace vkr::platform
