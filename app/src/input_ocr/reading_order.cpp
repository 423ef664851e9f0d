/*
 * Joins the lines' own texts into the raw text, then pools the words of all lines, sorts them by
 * y, gathers them into rows and writes each row from left to right. Texts travel as views into
 * JSON values, so a container must be in its final order before views into it are taken.
 */
#include "input_ocr/reading_order.h"

#include <cmath>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "base/ordering.h"
#include "ocr_observation/ocr_item_order.h"

namespace vkr::input_ocr {
namespace {

std::string_view text_of(const json::Value& item) {
    const json::Value* text = item.get("text");
    return text && text->is_string() ? std::string_view(*text->if_string()) : std::string_view();
}

double rect_member(const json::Value& word, std::string_view key) {
    const json::Value* rect = word.get("rect");
    const json::Value* member = rect ? rect->get(key) : nullptr;
    const std::optional<double> value = member ? member->get_f64() : std::nullopt;
    return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

// One visual row: the centre and height of the word that opened it never change.
struct Row {
    double centre = 0;
    double height = 0;
    std::vector<json::Value> words;
};

void append_joined(std::string& out, std::span<const std::string_view> parts, char separator) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Tests the index rather than `out`, which already holds the earlier rows when the next
        // one is appended.
        if (i != 0) out += separator;
        out += parts[i];
    }
}

}  // namespace

OcrLayoutTexts build_ocr_layout_text(const json::Array& lines) {
    OcrLayoutTexts texts;
    std::vector<std::string_view> line_texts;
    std::vector<json::Value> words;
    for (const json::Value& line : lines) {
        line_texts.push_back(text_of(line));
        const json::Value* line_words = line.get("words");
        if (line_words && line_words->is_array()) {
            // Copies each word, so the moves below leave the caller's lines intact.
            for (const json::Value& word : line_words->as_array()) words.push_back(word);
        }
    }
    append_joined(texts.raw_text, line_texts, '\n');

    ocr::sort_ocr_items_by_rect_y(words);

    // A word joins the newest row whose centre lies within half the larger of the two
    // heights, searching from the newest row back; otherwise it opens a row.
    std::vector<Row> rows;
    for (json::Value& word : words) {
        const double height = rect_member(word, "height");
        const double centre = rect_member(word, "y") + height * 0.5;
        Row* home = nullptr;
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            // Heights 30 and 12 allow a distance under 15: centres 50 and 64 share a row, 50 and
            // 65 do not. A NaN centre fails this comparison against every row.
            if (std::max(row->height, height) * 0.5 > std::abs(row->centre - centre)) {
                home = &*row;
                break;
            }
        }
        // The pointer is used before another row is added, because growing `rows` would invalidate
        // it.
        if (home == nullptr) home = &rows.emplace_back(Row{centre, height, {}});
        home->words.push_back(std::move(word));
    }
    stable_sort_by(rows, [](const Row& a, const Row& b) { return float_total_less(a.centre, b.centre); });

    std::vector<std::string_view> row_words;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Sorting has to come before the views are taken, since it may move the strings they point
        // into.
        ocr::sort_ocr_items_by_rect_x(rows[r].words);
        row_words.clear();
        for (const json::Value& word : rows[r].words) row_words.push_back(text_of(word));
        if (r != 0) texts.layout_text += '\n';
        append_joined(texts.layout_text, row_words, ' ');
    }
    return texts;
}

}  // namespace vkr::input_ocr
