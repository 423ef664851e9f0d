#include "platform/restart_handover.h"

#include <gtest/gtest.h>

#include <algorithm>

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
        "VKR_INSTANCE_LOCK_FD=99",
        "VKR_BRIDGE_SESSIONX=unrelated",
    };
    RestartHandover handover;
    handover.session_secret = std::string(64, 'b');
    handover.lock_fd = 5;
    auto next = restart_environment(current, handover, 41234);
    EXPECT_TRUE(contains(next, "PATH=/usr/bin"));
    EXPECT_TRUE(contains(next, "VKR_DORER_PROTOTYPE_DATA_DIR=/data"));
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_SESSIONX=unrelated"));
    // The port the page's origin uses, even when the first start asked for any port.
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_PORT=41234"));
    EXPECT_FALSE(contains(next, "VKR_BRIDGE_PORT=0"));
    EXPECT_TRUE(contains(next, "VKR_BRIDGE_SESSION=" + std::string(64, 'b')));
    EXPECT_FALSE(contains(next, "VKR_BRIDGE_SESSION=stale"));
    EXPECT_TRUE(contains(next, "VKR_INSTANCE_LOCK_FD=5"));
    EXPECT_FALSE(contains(next, "VKR_INSTANCE_LOCK_FD=99"));
    EXPECT_FALSE(contains(next, "VKR_WINDOW_EXTERNAL=1"));
}

TEST(RestartEnvironment, LeavesOutWhatThereIsNoneOf) {
    auto next = restart_environment({"HOME=/root"}, RestartHandover{}, 47615);
    EXPECT_EQ(next, (std::vector<std::string>{"HOME=/root", "VKR_BRIDGE_PORT=47615"}));
}

TEST(InheritedHandover, TheSecretIsOutOfTheEnvironmentBeforeMain) {
    // Whatever the test runner was given, nothing of the handover is visible any more.
    inherited_handover();
    EXPECT_EQ(std::getenv("VKR_BRIDGE_SESSION"), nullptr);
    EXPECT_EQ(std::getenv("VKR_INSTANCE_LOCK_FD"), nullptr);
}

}  // namespace
}  // namespace vkr::platform
