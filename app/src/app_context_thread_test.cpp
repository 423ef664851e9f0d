// The context thread: a real 8 MiB stack, and both of its failures as start-up reports them.
#include <gtest/gtest.h>
#include <pthread.h>

#include <limits>
#include <stdexcept>

#include "app_context_thread.h"

namespace vkr {
namespace {

TEST(ContextThread, RunsTheBodyOnALargeStackAndWaitsForIt) {
    std::size_t stack = 0;
    ASSERT_TRUE(run_on_context_thread([&stack] {
        pthread_attr_t attributes;
        // A failed assertion here leaves only the lambda; stack then stays 0 and the size check
        // below fails too.
        ASSERT_EQ(::pthread_getattr_np(::pthread_self(), &attributes), 0);
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
    }));
    // At least, not exactly, since the system may give more than was asked.
    EXPECT_GE(stack, kContextThreadStackBytes);
}

TEST(ContextThread, FailuresCarryStartUpsMessages) {
    Status threw = run_on_context_thread([] { throw std::runtime_error("no assets"); });
    ASSERT_FALSE(threw);
    EXPECT_EQ(threw.error().code, "application context creation failed");

    // Half the range of size_t is far more than can be mapped, so no thread starts. Only the
    // prefix is compared, because the system's error text follows it.
    Status unmade = run_on_context_thread([] {}, std::numeric_limits<std::size_t>::max() / 2);
    ASSERT_FALSE(unmade);
    EXPECT_TRUE(unmade.error().code.starts_with("unable to create thread with 8MiB stack: ")) << unmade.error().code;
}

}  // namespace
}  // namespace vkr
