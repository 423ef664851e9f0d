// Memory that a thread's heap holds after a large call freed it leaves the process when it
// is given back.
#include "platform/memory_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/freed_memory_for_tests.h"

namespace vkr::platform {
namespace {

using test_support::kMiB;
using test_support::resident_bytes;

// Exits 0 when 32 MiB freed in another thread's heap leave once given back (2 when the heap
// gave them back by itself, so that nothing was shown).
[[noreturn]] void give_back_another_threads_freed_memory() {
    const std::size_t before = resident_bytes();
    std::unique_ptr<test_support::FreedPieces> freed;
    // On a thread of its own, as a command runs on a worker with a heap of its own.
    std::thread([&] { freed = std::make_unique<test_support::FreedPieces>(32); }).join();
    if (resident_bytes() < before + 24 * kMiB) std::_Exit(2);
    give_back_freed_memory();
    std::_Exit(resident_bytes() < before + 8 * kMiB ? 0 : 1);
}

TEST(MemoryPolicy, FreedMemoryOfEveryThreadsHeapLeavesWhenGivenBack) {
    // In a process of its own, where no earlier test has shaped the heaps.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(give_back_another_threads_freed_memory(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vkr::platform
