// The runtime's promise: whatever blocking work or a runner throws, the call still settles.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "shell/command_runtime.h"

namespace vkr::shell {
namespace {

TEST(CommandRuntime, BlockingWorkOutcomesReachTheWaiter) {
    CommandRuntime runtime(1, 1);
    auto value = runtime.run_blocking([] { return Result<json::Value>(json::Value(7)); }, "X_TASK");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, json::Value(7));
    auto refused = runtime.run_blocking([]() -> Result<json::Value> { return fail("SERVICE_CODE"); }, "X_TASK");
    EXPECT_EQ(refused.error().code, "SERVICE_CODE");
    for (auto thrower : std::vector<std::function<Result<json::Value>()>>{
             []() -> Result<json::Value> { throw std::runtime_error("boom"); },
             []() -> Result<json::Value> { throw 42; }}) {
        auto abnormal = runtime.run_blocking(thrower, "X_TASK");
        ASSERT_FALSE(abnormal);
        EXPECT_EQ(abnormal.error().code, "X_TASK");
    }
}

TEST(CommandRuntime, ARunnerThatThrowsStillSettles) {
    CommandRuntime runtime(1, 1);
    std::promise<std::string> settled;
    runtime.spawn([] { throw std::logic_error("runner fault"); }, [&settled] { settled.set_value("fault handled"); });
    EXPECT_EQ(settled.get_future().get(), "fault handled");
    // The worker survived it.
    std::promise<int> next;
    runtime.spawn([&next] { next.set_value(1); }, [] {});
    EXPECT_EQ(next.get_future().get(), 1);
}

}  // namespace
}  // namespace vkr::shell
