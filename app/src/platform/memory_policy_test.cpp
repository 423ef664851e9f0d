// A large block freed by one call does not make the next call's large blocks stay with the
// process after they are freed.
#include "platform/memory_policy.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace vkr::platform {
namespace {

// Bytes the allocator holds in mappings of their own.
std::size_t mapped_bytes() { return ::mallinfo2().hblkhd; }

TEST(MemoryPolicy, LargeBlocksAreMappedWhateverWasFreedBefore) {
    keep_large_blocks_mapped();
    // A large call's text, freed: by default this raises the bar for every later block.
    void* earlier = std::malloc(std::size_t{8} << 20);
    ASSERT_NE(earlier, nullptr);
    std::memset(earlier, 1, 4096);
    std::free(earlier);

    for (const std::size_t size : {std::size_t{256} << 10, std::size_t{2} << 20, std::size_t{6} << 20}) {
        const std::size_t before = mapped_bytes();
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_GE(mapped_bytes(), before + size) << size << " bytes were carved from the heap";
        std::free(block);
        EXPECT_EQ(mapped_bytes(), before) << size << " bytes stayed with the process";
    }
}

}  // namespace
}  // namespace vkr::platform
