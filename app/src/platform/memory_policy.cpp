#include "platform/memory_policy.h"

#include <malloc.h>

namespace vkr::platform {

bool is_large_call(std::size_t argument_bytes, std::size_t reply_bytes) {
    return argument_bytes >= kLargeCallBytes || reply_bytes >= kLargeCallBytes;
}

void give_back_freed_memory() {
    // No padding kept: the next large call faults its pages in once, where a fixed
    // allocation bar made every large block of every call fault them in.
    (void)::malloc_trim(0);
}

void share_few_heaps() { (void)::mallopt(M_ARENA_MAX, 2); }

}  // namespace vkr::platform
