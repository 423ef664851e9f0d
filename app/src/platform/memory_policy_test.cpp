// A large block freed by one call does not make the next call's large blocks stay with the
// process after they are freed.
#include "platform/memory_policy.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vkr::platform {
namespace {

// Bytes the allocator holds in mappings of their own.
std::size_t mapped_bytes() { return ::mallinfo2().hblkhd; }

// As the program does: the policy first, then a large call's text freed (by default this
// raises the bar for every later block), then later calls' blocks. Exits 0 when each of
// them was a mapping of its own, given back when freed.
[[noreturn]] void later_blocks_after_a_large_one() {
    keep_large_blocks_mapped();
    void* earlier = std::malloc(std::size_t{8} << 20);
    if (earlier == nullptr) std::_Exit(2);
    std::memset(earlier, 1, 4096);
    std::free(earlier);
    int faults = 0;
    for (const std::size_t size : {std::size_t{256} << 10, std::size_t{2} << 20, std::size_t{6} << 20}) {
        const std::size_t before = mapped_bytes();
        void* block = std::malloc(size);
        if (block == nullptr) std::_Exit(2);
        if (mapped_bytes() < before + size) {
            std::fprintf(stderr, "%zu bytes were carved from the heap\n", size);
            ++faults;
        }
        std::free(block);
        if (mapped_bytes() != before) {
            std::fprintf(stderr, "%zu bytes stayed with the process\n", size);
            ++faults;
        }
    }
    std::_Exit(faults == 0 ? 0 : 1);
}

TEST(MemoryPolicy, LargeBlocksAreMappedWhateverWasFreedBefore) {
    // In a process of its own (this style runs the test program again for this test alone),
    // so that no earlier test has left freed large blocks in the heaps to be reused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(later_blocks_after_a_large_one(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vkr::platform
