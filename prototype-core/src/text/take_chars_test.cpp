// A text bounded by characters, never split inside one.
#include "text/take_chars.h"

#include <gtest/gtest.h>

namespace vkr::text {
namespace {

TEST(TakeChars, CountsCharactersNotBytes) {
    EXPECT_EQ(take_chars("Vi\xE1\xBB\x87t Nam", 3), "Vi\xE1\xBB\x87");
    EXPECT_EQ(take_chars("abc", 10), "abc");
    EXPECT_EQ(take_chars("abc", 0), "");
}

}  // namespace
}  // namespace vkr::text
