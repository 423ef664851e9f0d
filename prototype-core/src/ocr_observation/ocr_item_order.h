#pragma once
// The orderings in which the OCR pass runner reads the items of one pass into lines: top
// to bottom to group them, then left to right within a line.
#include <span>

#include "json/value.h"

namespace vkr::ocr {

// Stable orderings of OCR items (objects with "rect": {"x", "y", ...}) by one coordinate,
// compared as 64-bit floats in the total order (-0.0 before 0.0; the integer 3 and the
// float 3.0 are equal). An item without a numeric coordinate sorts after every item that
// has one, in input order.
void sort_ocr_items_by_rect_y(std::span<json::Value> items);
void sort_ocr_items_by_rect_x(std::span<json::Value> items);

}  // namespace vkr::ocr
