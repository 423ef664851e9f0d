/*
 * Checks the two orderings by joining the ids of the sorted items into one string, first on five
 * items with awkward coordinates and then on a hundred with many equal keys.
 */
#include "ocr_observation/ocr_item_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"

namespace vkr::ocr {
namespace {

// The rect is given as JSON text so that a coordinate can be an integer, a float or a string.
json::Value ocr_item(std::string_view id, std::string_view rect_json) {
    return json::Value(json::Object{{"id", json::Value(id)}, {"rect", *json::json_value_from_str(rect_json)}});
}

std::string ids_of(const std::vector<json::Value>& items) {
    std::string ids;
    for (const json::Value& item : items) ids += item.get("id")->as_string();
    return ids;
}

TEST(OcrItemOrder, OrderingsAreStableInTheFloatTotalOrder) {
    std::vector<json::Value> items = {
        ocr_item("a", R"({"x":0,"y":3})"),      ocr_item("b", R"({"x":-0.0,"y":1})"),
        ocr_item("c", R"({"x":0.0,"y":3.0})"), ocr_item("d", R"({"x":-1,"y":"top"})"),
        ocr_item("e", R"({"x":2.5,"y":-2})"),
    };
    sort_ocr_items_by_rect_y(items);
    // The integer 3 and the float 3.0 are equal keys; an item without a number goes last.
    EXPECT_EQ(ids_of(items), "ebacd");
    // This sort starts from the y order ebacd, which is why a comes before c.
    sort_ocr_items_by_rect_x(items);
    // -0.0 sorts before 0 and 0.0, which keep their input order.
    EXPECT_EQ(ids_of(items), "dbace");

    std::vector<json::Value> many;
    for (int i = 0; i < 100; ++i) {
        // Item 0 gets y 9 and item 99 gets y 0, ten items to each y, with ids 0 to 9 in input
        // order inside each group.
        many.push_back(ocr_item(std::string(1, static_cast<char>('0' + i % 10)),
                                R"({"x":0,"y":)" + std::to_string((99 - i) / 10) + "}"));
    }
    sort_ocr_items_by_rect_y(many);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "0123456789";
    EXPECT_EQ(ids_of(many), expected);
    // The unsorted list spells the same id string, so this check is what shows that the groups
    // were really reversed.
    EXPECT_EQ(many.front().get("rect")->get("y")->get_u64(), 0u);
}

}  // namespace
}  // namespace vkr::ocr
