// Memory that a thread's heap holds after a large call freed it leaves the process when it
// is given back, and what calls still running then free leaves when the last of them ends.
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
    // On a thread of its own, whose heap is its own where threads do not share one.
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

// Exits 0 when what a worker thread freed at the end of its heap leaves once given back (2
// when the heap gave it back by itself, so that nothing was shown). Less than the trim bar
// the first large block sets, so that only giving back can hand it back.
[[noreturn]] void give_back_the_end_of_a_workers_heap() {
    share_one_heap();
    const std::size_t before = resident_bytes();
    std::thread([] { test_support::FreedPieces(12, false); }).join();
    if (resident_bytes() < before + 10 * kMiB) std::_Exit(2);
    give_back_freed_memory();
    std::_Exit(resident_bytes() < before + 4 * kMiB ? 0 : 1);
}

TEST(MemoryPolicy, TheEndOfAWorkersHeapLeavesWhenGivenBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(give_back_the_end_of_a_workers_heap(), ::testing::ExitedWithCode(0), "");
}

// Exits 0 when 32 MiB that a call frees after another call has ended leave the process as
// the last running call ends, if and only if that other call was a large one (2 when
// nothing was shown).
[[noreturn]] void free_after_another_call_ended(bool other_is_large) {
    const std::size_t before = resident_bytes();
    std::unique_ptr<test_support::FreedPieces> freed;
    {
        RunningCall other;
        RunningCall still_running;
        other.end(other_is_large);
        freed = std::make_unique<test_support::FreedPieces>(32);
        if (resident_bytes() < before + 24 * kMiB) std::_Exit(2);
        still_running.end(false);
    }
    const bool given_back = resident_bytes() < before + 8 * kMiB;
    std::_Exit(given_back == other_is_large ? 0 : 1);
}

TEST(MemoryPolicy, WhatCallsStillRunningFreeAfterALargeCallLeavesWhenTheLastEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* other;
        bool large;
    } cases[] = {
        {"a large call ended before: given back", true},
        {"an everyday call ended before: the heap keeps it", false},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(free_after_another_call_ended(c.large), ::testing::ExitedWithCode(0), "") << c.other;
    }
}

}  // namespace
}  // namespace vkr::platform
