/*
 * Sorts OCR items in place by one rect coordinate: keys and items are moved into a temporary list,
 * stable-sorted there and moved back into the caller's span. Both public orderings take this path
 * and differ only in the axis.
 */
#include "ocr_observation/ocr_item_order.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ordering.h"

namespace vkr::ocr {
namespace {

std::optional<double> rect_coordinate(const json::Value& item, std::string_view axis) {
    const json::Value* rect = item.get("rect");
    const json::Value* coordinate = rect ? rect->get(axis) : nullptr;
    return coordinate ? coordinate->get_f64() : std::nullopt;
}

void sort_by_rect(std::span<json::Value> items, std::string_view axis) {
    // Keys are read once per item rather than once per comparison.
    struct Keyed {
        std::optional<double> key;
        json::Value item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (json::Value& item : items) {
        // The key has to be read before the next line moves the item away.
        const std::optional<double> key = rect_coordinate(item, axis);
        keyed.push_back(Keyed{key, std::move(item)});
    }
    stable_sort_by(keyed, [](const Keyed& a, const Keyed& b) {
        // An item without a key is never less than another, so two such items count as equal and
        // keep their order.
        if (!a.key) return false;
        if (!b.key) return true;
        return float_total_less(*a.key, *b.key);
    });
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = std::move(keyed[i].item);
}

}  // namespace

void sort_ocr_items_by_rect_y(std::span<json::Value> items) { sort_by_rect(items, "y"); }
void sort_ocr_items_by_rect_x(std::span<json::Value> items) { sort_by_rect(items, "x"); }

}  // namespace vkr::ocr
