// Memory that a thread's heap holds after a large call freed it leaves the process when it
// is given back, and what calls still running then free leaves when the last of them ends.
#include "platform/memory_policy.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "base/sanitizer_for_tests.h"
#include "platform/freed_memory_for_tests.h"

namespace vkr::platform {
namespace {

// Run once, right after the C library next gives memory back: the moment at which a call
// running beside a large one may end while the large one is still ending.
std::atomic<bool> pause_armed{false};
std::function<void()> after_next_give_back;

}  // namespace
}  // namespace vkr::platform

// Memory is given back through the C library's own call, in this program too; this one
// passes it on and then, when armed, lets the test act at that moment.
extern "C" int malloc_trim(std::size_t pad) noexcept {
    using Trim = int (*)(std::size_t);
    static const auto real = reinterpret_cast<Trim>(::dlsym(RTLD_NEXT, "malloc_trim"));
    const int trimmed = real(pad);
    if (vkr::platform::pause_armed.exchange(false)) std::exchange(vkr::platform::after_next_give_back, nullptr)();
    return trimmed;
}

namespace vkr::platform {
namespace {

using test_support::kMiB;
using test_support::resident_bytes;
using test_support::kNotTheLibrarysHeap;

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
    VKR_SKIP_UNDER_SANITIZER(kNotTheLibrarysHeap);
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
    VKR_SKIP_UNDER_SANITIZER(kNotTheLibrarysHeap);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(give_back_the_end_of_a_workers_heap(), ::testing::ExitedWithCode(0), "");
}

// Exits 0 when 32 MiB that a call frees after another call has ended leave the process as
// the last running call ends, if and only if that other call was a large one (2 when
// nothing was shown).
[[noreturn]] void free_after_another_call_ended(bool other_is_large) {
    std::_Exit(test_support::freed_after_another_call_ended_leaves(other_is_large) == other_is_large ? 0 : 1);
}

TEST(MemoryPolicy, WhatCallsStillRunningFreeAfterALargeCallLeavesWhenTheLastEnds) {
    VKR_SKIP_UNDER_SANITIZER(kNotTheLibrarysHeap);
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

// Exits 0 when 32 MiB that an everyday call frees and then ends with, as the last call
// running, while a large call is still ending (it has given back what it freed), leave the
// process: nothing runs any more, and nothing freed may stay (2 when nothing was shown).
[[noreturn]] void end_last_while_a_large_call_ends() {
    const std::size_t before = resident_bytes();
    std::unique_ptr<test_support::FreedPieces> freed;
    RunningCall large;
    RunningCall everyday;
    after_next_give_back = [&] {
        freed = std::make_unique<test_support::FreedPieces>(32);
        if (resident_bytes() < before + 24 * kMiB) std::_Exit(2);
        everyday.end(false);
    };
    pause_armed = true;
    large.end(true);
    if (pause_armed) std::_Exit(3);  // the large call gave nothing back
    std::_Exit(resident_bytes() < before + 8 * kMiB ? 0 : 1);
}

TEST(MemoryPolicy, AnEverydayCallEndingLastWhileALargeOneEndsGivesBackWhatWasFreed) {
    VKR_SKIP_UNDER_SANITIZER(kNotTheLibrarysHeap);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(end_last_while_a_large_call_ends(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vkr::platform
