/*
 * Checks sharing, the size cap, failed compiles and handle lifetime on local caches, so no test
 * sees entries left by another.
 */
#include "ocr_observation/regex_cache.h"

#include <string>

#include <gtest/gtest.h>

namespace vkr::ocr {
namespace {

TEST(RegexCache, OnePatternTextCompilesOnceAndIsShared) {
    RegexCache cache;
    const SharedRegex first = cache.get("(?i)abc").value();
    const SharedRegex second = cache.get("(?i)abc").value();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(cache.size(), 1u);
    // Keys are the exact text: case or one blank more is another entry.
    EXPECT_NE(cache.get("(?i)ABC").value().get(), first.get());
    EXPECT_NE(cache.get("(?i)abc ").value().get(), first.get());
    EXPECT_EQ(cache.size(), 3u);
}

TEST(RegexCache, AFullCacheServesNewPatternsWithoutStoringThem) {
    RegexCache cache;
    // Fills the cache to its default capacity with distinct patterns, p0 to p127.
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(cache.get("p" + std::to_string(i)));
    ASSERT_EQ(cache.size(), 128u);
    const SharedRegex extra1 = cache.get("extra").value();
    const SharedRegex extra2 = cache.get("extra").value();
    // Both handles are still held, so different addresses prove two separate compiles.
    EXPECT_NE(extra1.get(), extra2.get());
    EXPECT_TRUE(extra1->is_match("an extra one").value());
    EXPECT_EQ(cache.size(), 128u);
    // Patterns stored before the cache filled up are still shared.
    EXPECT_EQ(cache.get("p7").value().get(), cache.get("p7").value().get());
}

TEST(RegexCache, AnInvalidPatternFailsEveryTimeAndIsNeverStored) {
    RegexCache cache;
    // The second round shows that a failure leaves nothing behind that would change the next
    // answer.
    for (int i = 0; i < 2; ++i) {
        const auto broken = cache.get("(unclosed");
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error().code, "REGEX_COMPILE");
    }
    EXPECT_EQ(cache.size(), 0u);
}

TEST(RegexCache, AHandleOutlivesItsCache) {
    SharedRegex kept;
    {
        RegexCache cache;
        kept = cache.get("b+").value();
    }
    // The cache is destroyed by now; the shared pointer alone keeps the compiled pattern alive.
    EXPECT_TRUE(kept->is_match("abbb").value());
}

}  // namespace
}  // namespace vkr::ocr
