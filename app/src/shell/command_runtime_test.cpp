// The runtime's promises: whatever blocking work or a runner throws, the call still settles;
// heavy calls run on threads scheduled below the rest of the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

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

TEST(CommandRuntime, HeavyCallsRunBelowTheLightLaneAndTheCaller) {
    CommandRuntime runtime(1, 1, 1);
    auto niceness_on = [&runtime](Lane lane) {
        std::promise<int> seen;
        runtime.spawn([&seen] { seen.set_value(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()))); }, [] {}, lane);
        return seen.get_future().get();
    };
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    EXPECT_EQ(niceness_on(Lane::Light), own);
    EXPECT_EQ(niceness_on(Lane::Heavy), std::min(own + kHeavyLaneNiceness, 19));
    // Lowered once: a thread's second heavy call does not sink further.
    EXPECT_EQ(niceness_on(Lane::Heavy), std::min(own + kHeavyLaneNiceness, 19));
    EXPECT_EQ(niceness_on(Lane::Light), own);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), own);
}

}  // namespace
}  // namespace vkr::shell
