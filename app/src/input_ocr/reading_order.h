#pragma once
// The two texts of one recognition pass. The engine answers lines in an order of its own;
// `raw_text` keeps that order, `layout_text` rebuilds the reading order from the words'
// boxes alone: rows from top to bottom, words from left to right within a row. No
// character is changed, added or dropped; only word order and separators are decided here.
#include <string>

#include "json/value.h"

namespace vkr::input_ocr {

struct OcrLayoutTexts {
    std::string raw_text;
    std::string layout_text;
};

// `lines`: the pass's line objects ({"text", "words": [{"text", "rect": {x, y, width,
// height}}]}). Pure. Input outside that shape is read leniently: a missing `words` array
// adds no words, a text that is not a string reads as empty, and a rect member that is not
// a number reads as NaN (such a word opens a row of its own, and those rows come last).
OcrLayoutTexts build_ocr_layout_text(const json::Array& lines);

}  // namespace vkr::input_ocr
