#pragma once
// Orderings shared by the whole program: a total order over 64-bit floats, and a stable
// sort that stays memory-safe whatever its comparator answers.
//
// Comparators here are often built on floats (where NaN compares "equal" to everything)
// or on outside data, so they need not be strict weak orders. std::stable_sort makes such
// a comparator undefined behaviour; stable_sort_by only ever moves elements within the
// list, so a bad comparator gives a strange order, never a lost, duplicated or
// out-of-bounds element.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vkr {

// The float's bit pattern as a signed integer, with the 63 low bits flipped for negative
// patterns. Comparing keys orders: negative NaNs, -inf, negatives ascending, -0.0, +0.0,
// positives ascending, +inf, positive NaNs. A NaN equals only a NaN with the same bits.
constexpr std::int64_t float_total_order_key(double value) {
    std::int64_t key = std::bit_cast<std::int64_t>(value);
    if (key < 0) key ^= INT64_C(0x7FFFFFFFFFFFFFFF);
    return key;
}

constexpr bool float_total_less(double a, double b) {
    return float_total_order_key(a) < float_total_order_key(b);
}

namespace ordering_detail {

// Lists up to this length are sorted by insertion, in place, without extra memory.
inline constexpr std::size_t kInsertionSortMax = 20;

// Each element from the second on moves left while it is "less" than its left neighbour.
// Only neighbours are swapped and the index never passes the front, so any comparator is
// safe; equal elements never pass each other, so the sort is stable.
template <typename T, typename Less>
void insertion_sort(std::span<T> items, Less& less) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        for (std::size_t j = i; j > 0 && less(std::as_const(items[j]), std::as_const(items[j - 1])); --j) {
            std::swap(items[j], items[j - 1]);
        }
    }
}

// Merges the sorted neighbours items[lo, mid) and items[mid, hi). The left run moves into
// `scratch`; the output index stays below the right run's read index while scratch holds
// elements, so no unread element is overwritten. The tail of scratch is moved back by a
// guard, which also keeps every element in the list if the comparator throws.
template <typename T, typename Less>
void merge_neighbours(std::span<T> items, std::size_t lo, std::size_t mid, std::size_t hi,
                      std::vector<T>& scratch, Less& less) {
    scratch.clear();
    for (std::size_t k = lo; k < mid; ++k) scratch.push_back(std::move(items[k]));

    struct PutBackRest {
        std::span<T> items;
        std::vector<T>& scratch;
        std::size_t next_scratch = 0;
        std::size_t out = 0;
        ~PutBackRest() {
            while (next_scratch < scratch.size()) items[out++] = std::move(scratch[next_scratch++]);
        }
    } rest{items, scratch, 0, lo};

    std::size_t right = mid;
    while (rest.next_scratch < scratch.size() && right < hi) {
        // Ties take the left element first: that is what keeps the sort stable.
        if (less(std::as_const(items[right]), std::as_const(scratch[rest.next_scratch]))) {
            items[rest.out++] = std::move(items[right++]);
        } else {
            items[rest.out++] = std::move(scratch[rest.next_scratch++]);
        }
    }
    // Whatever stays of the right run is already in place; the guard moves the rest of
    // the left run into the gap before it.
}

}  // namespace ordering_detail

// Sorts ascending by `less(a, b)` ("a before b"), stable: elements that are not "less"
// than each other keep their input order. Fewer than two elements: untouched; up to 20:
// insertion sort in place; longer: bottom-up merge sort with one scratch buffer reused by
// every merge. T must be movable.
template <typename T, typename Less>
void stable_sort_by(std::span<T> items, Less less) {
    using namespace ordering_detail;
    const std::size_t n = items.size();
    if (n < 2) return;
    if (n <= kInsertionSortMax) {
        insertion_sort(items, less);
        return;
    }
    // Runs of kInsertionSortMax / 2 are insertion-sorted first, then merged pairwise with
    // doubling width.
    constexpr std::size_t kRun = kInsertionSortMax / 2;
    for (std::size_t lo = 0; lo < n; lo += kRun) {
        insertion_sort(items.subspan(lo, std::min(kRun, n - lo)), less);
    }
    std::vector<T> scratch;
    scratch.reserve(n / 2 + 1);
    for (std::size_t width = kRun; width < n; width *= 2) {
        for (std::size_t lo = 0; lo + width < n; lo += 2 * width) {
            const std::size_t mid = lo + width;
            const std::size_t hi = std::min(mid + width, n);
            // Already in order across the seam: nothing to merge.
            if (!less(std::as_const(items[mid]), std::as_const(items[mid - 1]))) continue;
            merge_neighbours(items, lo, mid, hi, scratch, less);
        }
    }
}

template <typename T, typename Less>
void stable_sort_by(std::vector<T>& items, Less less) {
    stable_sort_by(std::span<T>(items), std::move(less));
}

// Byte order: bytes compared one by one as unsigned values; a prefix comes first.
void sort_strings(std::vector<std::string>& texts);
void sort_strings(std::vector<std::string_view>& texts);

}  // namespace vkr
