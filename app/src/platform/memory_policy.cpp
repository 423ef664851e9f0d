#include "platform/memory_policy.h"

#include <malloc.h>

namespace vkr::platform {

void keep_large_blocks_mapped() {
    // The C library's own starting bar; setting it also fixes it (and the trim bar).
    constexpr int kLargeBlockBytes = 128 * 1024;
    (void)::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

}  // namespace vkr::platform
