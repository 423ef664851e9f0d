/*
 * Feeds handmade line objects to the layout builder and compares the exact text that comes back.
 * The helpers turn short word lists into well-formed input; the later tests then add malformed
 * lines and words to that input by hand.
 */
#include "input_ocr/reading_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vkr::input_ocr {
namespace {

struct Word {
    std::string text;
    double x, y, height;
};

json::Value word_value(const Word& w) {
    // The width is fixed because no case varies it; grouping into rows depends on y and height
    // alone.
    return json::Object{{"text", w.text},
                        {"rect", json::Object{{"x", w.x}, {"y", w.y}, {"width", 10.0}, {"height", w.height}}}};
}

// One engine line per list, its text the words' texts joined by a space.
json::Array engine_lines(const std::vector<std::vector<Word>>& lines) {
    json::Array out;
    for (const auto& words : lines) {
        std::string text;
        json::Array values;
        for (const Word& w : words) {
            text += (text.empty() ? "" : " ") + w.text;
            values.push_back(word_value(w));
        }
        out.push_back(json::Object{{"text", text}, {"words", std::move(values)}});
    }
    return out;
}

TEST(ReadingOrder, RowsFromTopToBottomAndWordsFromLeftToRight) {
    // In the two-column case the centres are 5 and 6 for L1 and R1, and 25 and 26 for L2 and R2,
    // so each pair shares a row although it comes from different lines. In the case that fits two
    // rows, `x` has centre 17 and the rows have 10 and 25: both lie within 10, and the newer wins
    // although the older is nearer.
    struct Case {
        const char* behaviour;
        std::vector<std::vector<Word>> lines;
        const char* layout;
    } cases[] = {
        {"no lines", {}, ""},
        {"two columns read as rows", {{{"L1", 0, 0, 10}, {"L2", 0, 20, 10}}, {{"R1", 50, 1, 10}, {"R2", 50, 21, 10}}},
         "L1 R1\nL2 R2"},
        // centre 100, height 20 opens; centre 109, height 10 joins (10 > 9); centre 110 does not.
        {"a word joins while within half the larger height", {{{"a", 0, 90, 20}, {"b", 10, 104, 10}}}, "a b"},
        {"a word exactly half the larger height away opens a row", {{{"a", 0, 90, 20}, {"c", 10, 105, 10}}}, "a\nc"},
        // Each word sits 4 lower than the one before; the row keeps its first word's centre.
        {"a row keeps the centre of its first word",
         {{{"w1", 0, 0, 10}, {"w2", 10, 4, 10}, {"w3", 20, 8, 10}}},
         "w1 w2\nw3"},
        {"a word that fits two rows joins the newer",
         {{{"old", 0, 0, 20}, {"new", 0, 15, 20}, {"x", 50, 16, 2}}},
         "old\nnew x"},
        {"two words of height 0 at one centre open two rows, in the order opened",
         {{{"first", 5, 10, 0}, {"second", 0, 10, 0}}},
         "first\nsecond"},
        {"a word of height 0 joins a row whose height covers it", {{{"tall", 0, 0, 20}, {"flat", 10, 9, 0}}}, "tall flat"},
        {"equal x keeps the order of joining", {{{"one", 5, 0, 10}, {"two", 5, 1, 10}}}, "one two"},
        {"-0.0 sorts before +0.0", {{{"plus", 0.0, 0, 10}, {"minus", -0.0, 0, 10}}}, "minus plus"},
        {"an empty word gives two spaces", {{{"a", 0, 0, 10}, {"", 10, 0, 10}, {"b", 20, 0, 10}}}, "a  b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_ocr_layout_text(engine_lines(c.lines)).layout_text, c.layout) << c.behaviour;
    }
}

// B's centre is 55 and A's is 5, so the two texts must disagree on their order. The lines without
// words add to the raw text but open no row.
TEST(ReadingOrder, RawTextKeepsTheEngineLinesEvenWithoutWords) {
    json::Array lines = engine_lines({{{"B", 0, 50, 10}}, {{"A", 0, 0, 10}}});
    lines.push_back(json::Object{{"text", "no words"}, {"words", json::Array{}}});
    lines.push_back(json::Object{{"text", "not even a list"}});
    const OcrLayoutTexts texts = build_ocr_layout_text(lines);
    EXPECT_EQ(texts.raw_text, "B\nA\nno words\nnot even a list");
    EXPECT_EQ(texts.layout_text, "A\nB");
}

TEST(ReadingOrder, WordsWithoutNumericBoxesComeLastInRowsOfTheirOwn) {
    json::Array lines = engine_lines({{{"top", 0, 0, 10}}});
    // The height is a number here, yet the null y alone makes the centre NaN.
    lines[0].as_object()["words"].as_array().push_back(
        json::Object{{"text", "lost"}, {"rect", json::Object{{"x", 0.0}, {"y", nullptr}, {"height", 10.0}}}});
    // Put in front of "top", so that coming after it in the result cannot be mere input order.
    lines[0].as_object()["words"].as_array().insert(lines[0].as_object()["words"].as_array().begin(),
                                                     json::Object{{"text", 7}, {"rect", "none"}});
    // The empty middle row is the word whose text is the number 7. Both NaN rows keep the order in
    // which they were opened.
    EXPECT_EQ(build_ocr_layout_text(lines).layout_text, "top\n\nlost");
}

}  // namespace
}  // namespace vkr::input_ocr
