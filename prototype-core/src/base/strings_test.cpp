/*
 * Runs each case of one table through both overloads of the join, covering empty lists, empty
 * parts and an empty separator.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace vkr {
namespace {

TEST(JoinStrings, PutsTheSeparatorOnlyBetweenNeighbours) {
    struct Case {
        std::vector<std::string> parts;
        std::string separator;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ", ", ""},
        {{"only"}, ", ", "only"},
        {{"a", "b", "c"}, " ", "a b c"},
        {{"", ""}, "-", "-"},
        {{"x", "y"}, "", "xy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join_strings(std::span<const std::string>(c.parts), c.separator), c.expected);
        // The views borrow the strings of the case, so both overloads see the same text and must
        // agree.
        std::vector<std::string_view> views(c.parts.begin(), c.parts.end());
        EXPECT_EQ(join_strings(std::span<const std::string_view>(views), c.separator), c.expected);
    }
}

}  // namespace
}  // namespace vkr
