// The runtime's promises: whatever blocking work or a runner throws, the call still settles;
// heavy calls run on threads scheduled below the rest of the program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

// The blocking threads all held by heavy calls' work: a light call's blocking work still
// finishes, with the same outcomes as on a blocking thread, and the heavy work after it.
TEST(CommandRuntime, ALightCallsBlockingWorkIsNotQueuedBehindHeavyCalls) {
    CommandRuntime runtime(1, 1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<Result<json::Value>> heavy_outcome;
    runtime.spawn(
        [&runtime, &heavy_outcome, released] {
            heavy_outcome.set_value(runtime.run_blocking(
                [released] {
                    released.wait();
                    return Result<json::Value>(json::Value(1));
                },
                "X_TASK"));
        },
        [] {}, Lane::Heavy);
    std::promise<std::vector<Result<json::Value>>> light_outcomes;
    runtime.spawn(
        [&runtime, &light_outcomes] {
            std::vector<Result<json::Value>> outcomes;
            outcomes.push_back(runtime.run_blocking([] { return Result<json::Value>(json::Value(2)); }, "X_TASK"));
            outcomes.push_back(runtime.run_blocking([]() -> Result<json::Value> { return fail("SERVICE_CODE"); }, "X_TASK"));
            outcomes.push_back(runtime.run_blocking([]() -> Result<json::Value> { throw std::runtime_error("boom"); }, "X_TASK"));
            light_outcomes.set_value(std::move(outcomes));
        },
        [] {}, Lane::Light);
    auto light = light_outcomes.get_future();
    // Generous: without its own way the light call would wait for the release, for ever.
    ASSERT_EQ(light.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto outcomes = light.get();
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(*outcomes[0], json::Value(2));
    EXPECT_EQ(outcomes[1].error().code, "SERVICE_CODE");
    EXPECT_EQ(outcomes[2].error().code, "X_TASK");
    release.set_value();
    auto heavy = heavy_outcome.get_future().get();
    ASSERT_TRUE(heavy);
    EXPECT_EQ(*heavy, json::Value(1));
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
