// Memory that a thread's heap holds after a large call freed it leaves the process when it
// is given back.
#include "platform/memory_policy.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/freed_memory_for_tests.h"

namespace vkr::platform {
namespace {

using test_support::kMiB;
using test_support::resident_bytes;

TEST(MemoryPolicy, FreedMemoryOfEveryThreadsHeapLeavesWhenGivenBack) {
    const std::size_t before = resident_bytes();
    std::unique_ptr<test_support::FreedPieces> freed;
    // On a thread of its own, as a command runs on a worker with a heap of its own.
    std::thread([&] { freed = std::make_unique<test_support::FreedPieces>(32); }).join();
    const std::size_t held = resident_bytes();
    ASSERT_GE(held, before + 24 * kMiB) << "the heap gave the freed pieces back by itself";
    give_back_freed_memory();
    EXPECT_LT(resident_bytes(), before + 8 * kMiB);
}

}  // namespace
}  // namespace vkr::platform
