#pragma once
// The counts every capped list is tested at: just under its cap and at it (nothing left out,
// no flag), and one past it (the flag set, the first entries kept in their order).
#include <array>
#include <cstddef>

namespace vkr::records {

struct CapCase {
    std::size_t count;
    bool limit_reached;
};

constexpr std::array<CapCase, 3> cases_around_cap(std::size_t cap) {
    return {{{cap - 1, false}, {cap, false}, {cap + 1, true}}};
}

}  // namespace vkr::records
