#pragma once
// For the tests of what the program gives back: the process's resident size, and memory
// that a heap holds after it was freed, as a large call leaves it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vkr::test_support {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes of the process in memory now.
inline std::size_t resident_bytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// `pieces` blocks of 1 MiB, written to and freed in the calling thread's heap. Walled, each
// is walled in by a small block that stays allocated (as a call's long-lived small records
// do), so that the heap cannot give them back by shrinking from its end; the walls go with
// the object. Unwalled, they are freed together at the heap's end.
class FreedPieces {
public:
    explicit FreedPieces(int pieces, bool walled = true) {
        // A large block freed first: from then on the allocator carves blocks of this size
        // from its heaps instead of mapping them, as it does after a program's first large
        // call.
        // (Through a volatile pointer: the compiler drops a block that is never used.)
        void* volatile raise_bar = std::malloc(8 * kMiB);
        std::free(raise_bar);
        std::vector<void*> large;
        for (int i = 0; i < pieces; ++i) {
            large.push_back(std::malloc(kMiB));
            if (large.back() != nullptr) std::memset(large.back(), 1, kMiB);
            if (walled) walls_.push_back(std::malloc(64));
        }
        for (void* block : large) std::free(block);
    }
    ~FreedPieces() {
        for (void* wall : walls_) std::free(wall);
    }
    FreedPieces(const FreedPieces&) = delete;
    FreedPieces& operator=(const FreedPieces&) = delete;

private:
    std::vector<void*> walls_;
};

}  // namespace vkr::test_support
