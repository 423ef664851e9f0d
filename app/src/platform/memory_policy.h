#pragma once
// How the program's allocator treats large blocks.

namespace vkr::platform {

// Every large block gets a mapping of its own, given back to the system when it is freed.
// By default the C library raises that bar to the size of the last large block freed, so
// after one large call the texts of a later one (a 2 MiB paste and its copies) are carved
// from the allocator's heaps, and the memory stays with the process after they are gone:
// what a call adds at its peak then grew with every copy it had ever freed. Called once,
// first thing in the program.
void keep_large_blocks_mapped();

}  // namespace vkr::platform
