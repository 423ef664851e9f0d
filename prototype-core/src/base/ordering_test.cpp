/*
 * Tests for the float total order, the stable sort and the string sort. The sort tests build lists
 * from fixed seeds or formulas, run the sort and check the result against an order or a set of
 * values that is known without it. List lengths reach past 20, so both the in-place insertion sort
 * and the merging with its scratch buffer are exercised. Comparators range from proper orders to
 * random answers and one that throws.
 */
#include "base/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>

namespace vkr {
namespace {

TEST(FloatTotalOrder, RanksEveryKindOfFloatInOneLine) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Ascending; no two neighbours are equal.
    const double ascending[] = {
        -std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | 1),  // larger payload first
        -nan, -inf, -1e300, -1.0, -tiny, -0.0, 0.0, tiny, 1.0, 1e300, inf, nan,
        std::bit_cast<double>(std::bit_cast<std::uint64_t>(nan) | 1),
    };
    const std::size_t n = std::size(ascending);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // Every pair is tried in both directions, and each value against itself, so a wrong
            // answer between distant values shows up as well as one between neighbours.
            EXPECT_EQ(float_total_less(ascending[i], ascending[j]), i < j) << i << " vs " << j;
        }
    }
}

TEST(FloatTotalOrder, NanEqualsOnlyTheSameBitPattern) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(float_total_less(nan, nan));
    // The keys are compared because a NaN is unequal even to itself as a double.
    EXPECT_EQ(float_total_order_key(nan), float_total_order_key(nan));
    EXPECT_NE(float_total_order_key(nan), float_total_order_key(-nan));
    // The key of -0.0 is INT64_MIN with its 63 low bits flipped, which is -1, and the key of +0.0
    // is 0.
    static_assert(float_total_less(-0.0, 0.0));
}

struct Tagged {
    int key;
    int input_index;
};

// Random keys in 0 to distinct_keys - 1, so distinct_keys must be at least 1; input_index
// remembers where each element started, which makes stability visible after sorting.
std::vector<Tagged> tagged_keys(std::size_t n, int distinct_keys, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> key(0, distinct_keys - 1);
    std::vector<Tagged> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = {key(random), static_cast<int>(i)};
    return items;
}

// Sizes on both sides of the insertion-sort bound, and lengths that leave a short last
// run or an odd merge at every width.
constexpr std::size_t kSizes[] = {0, 1, 2, 3, 19, 20, 21, 31, 40, 41, 100, 257, 1000, 4099};

TEST(StableSortBy, SortsAndKeepsEqualKeysInInputOrder) {
    // For example, 21 elements form runs of 10, 10 and 1: the single element has no partner at
    // width 10 and is merged at width 20.
    for (std::size_t n : kSizes) {
        for (int distinct : {1, 3, 1000}) {
            auto items = tagged_keys(n, distinct, static_cast<unsigned>(n * 31 + distinct));
            stable_sort_by(items, [](const Tagged& a, const Tagged& b) { return a.key < b.key; });
            for (std::size_t i = 1; i < items.size(); ++i) {
                const auto& left = items[i - 1];
                const auto& right = items[i];
                // With one distinct key the output must be exactly the input; the strict test on
                // input_index also rejects an element that appears twice in a row.
                ASSERT_TRUE(left.key < right.key ||
                            (left.key == right.key && left.input_index < right.input_index))
                    << "n=" << n << " distinct=" << distinct << " at " << i;
            }
        }
    }
}

TEST(StableSortBy, SortsASpanAndMoveOnlyElements) {
    std::vector<std::unique_ptr<int>> owned;
    for (int v : {5, 3, 9, 1, 7}) owned.push_back(std::make_unique<int>(v));
    // Adds 100 down to 71, making 35 elements, so the sort has to merge through scratch;
    // unique_ptr cannot be copied, so a copy anywhere on that path would not compile.
    for (int v = 100; v > 70; --v) owned.push_back(std::make_unique<int>(v));
    stable_sort_by(std::span<std::unique_ptr<int>>(owned),
                   [](const auto& a, const auto& b) { return *a < *b; });
    ASSERT_EQ(owned.size(), 35u);
    EXPECT_TRUE(std::is_sorted(owned.begin(), owned.end(),
                               [](const auto& a, const auto& b) { return *a < *b; }));
}

// A comparator that is no order at all must never lose, duplicate or invent elements.
std::vector<int> sorted_copy(std::vector<int> values) {
    // Sorts its own copy with std::sort and plain integer order, so the check does not depend on
    // the sort being tested.
    std::sort(values.begin(), values.end());
    return values;
}

TEST(StableSortBy, AnyComparatorLeavesAPermutationOfTheInput) {
    // Declared before the comparators because one of them holds a reference to it; the shuffles
    // draw from the same generator.
    std::mt19937 random(20240611);
    struct Comparator {
        const char* name;
        std::function<bool(int, int)> less;
    };
    const Comparator comparators[] = {
        {"random answers", [&random](int, int) { return (random() & 1) != 0; }},
        {"always less", [](int, int) { return true; }},
        {"never less", [](int, int) { return false; }},
        {"not transitive", [](int a, int b) { return (a + b) % 3 == 0; }},
    };
    for (const auto& comparator : comparators) {
        for (std::size_t n : kSizes) {
            std::vector<int> values(n);
            std::iota(values.begin(), values.end(), 0);
            std::shuffle(values.begin(), values.end(), random);
            // With "always less", insertion turns 0, 1, 2 into 2, 1, 0, and only the check for the
            // front of the list stops each move.
            stable_sort_by(values, comparator.less);
            std::vector<int> expected(n);
            std::iota(expected.begin(), expected.end(), 0);
            // The input was a shuffle of 0 to n - 1, so a lost, repeated or foreign value makes
            // the sorted copy differ.
            ASSERT_EQ(sorted_copy(values), expected) << comparator.name << " n=" << n;
        }
    }
}

TEST(StableSortBy, NanTreatedAsEqualKeepsEveryValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values;
    // Multiples of 7 from 0 to 196 become NaN, 29 of the 200 values; the others are scattered
    // numbers below 101.
    for (int i = 0; i < 200; ++i) values.push_back(i % 7 == 0 ? nan : static_cast<double>((i * 37) % 101));
    const auto nan_count = std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    stable_sort_by(values, [](double a, double b) { return a < b; });
    ASSERT_EQ(values.size(), 200u);
    // Only the counts are checked, since NaN is "less" than nothing in either direction and no
    // particular order can be expected.
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
              nan_count);
}

TEST(StableSortBy, ThrowingComparatorLeavesEveryElementInTheList) {
    std::vector<std::string> values;
    // 7919 shares no factor with 300, so each number from 0 to 299 occurs once, starting 0, 119,
    // 238.
    for (int i = 0; i < 300; ++i) values.push_back(std::to_string((i * 7919) % 300));
    auto expected = values;
    std::sort(expected.begin(), expected.end());

    int total_calls = 0;
    // A sort of a copy counts the comparisons; the same input and answers repeat the same calls,
    // so the count locates the throw in the second sort.
    auto dry_run = values;
    stable_sort_by(dry_run, [&](const std::string& a, const std::string& b) {
        ++total_calls;
        return a < b;
    });
    // Late enough to fall inside the last merge, when the most elements sit in scratch.
    const int throw_at = total_calls - 50;
    int calls = 0;
    EXPECT_THROW(stable_sort_by(values,
                                [&](const std::string& a, const std::string& b) {
                                    if (++calls == throw_at) throw std::runtime_error("comparator");
                                    return a < b;
                                }),
                 std::runtime_error);
    // The interrupted list is only partly ordered, so it is sorted before comparing contents; a
    // string left behind in scratch would show up as a changed element.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, expected);
}

TEST(SortStrings, UsesUnsignedByteOrderWithPrefixesFirst) {
    // "/" is 0x2F and "0" is 0x30, so "a/b" precedes "a0"; as signed bytes, 0xC3 and 0xFF would
    // come before the letters.
    const std::vector<std::string> expected = {"", "Z", "a", "a/b", "a0", "ab", "\xC3\xA9", "\xFF"};
    std::vector<std::string> texts = {"\xFF", "ab", "a0", "\xC3\xA9", "a", "a/b", "Z", ""};
    sort_strings(texts);
    EXPECT_EQ(texts, expected);

    std::vector<std::string> storage = {"\xC3\xA9", "a0", "", "a/b", "\xFF", "Z", "ab", "a"};
    // The views point into storage, which must stay alive and unchanged until the last comparison.
    std::vector<std::string_view> views(storage.begin(), storage.end());
    sort_strings(views);
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), expected);
}

}  // namespace
}  // namespace vkr
