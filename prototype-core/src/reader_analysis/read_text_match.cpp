#include "reader_analysis/read_text_match.h"

#include <algorithm>
#include <vector>

#include "text/report_wording.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

// A line longer than this is compared byte for byte: the engine reads a screen's line, far
// shorter, and a pasted report's one-line JSON is pasted again as it was.
constexpr size_t kLooselyComparedBytes = 512;
constexpr size_t kShortestCutLine = 8;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string match_key(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    for (const auto [offset, value, length] : text::Utf8Scalars(text)) {
        if (value < 0x80) {
            const char c = static_cast<char>(value);
            if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
            key += text::ascii_lower(c);
        } else if (value == U'\u201C' || value == U'\u201D' || value == U'\u201E' || value == U'\u2018' ||
                   value == U'\u2019') {
            key += '"';
        } else if (!text::is_white_space(value) && value != U'\uFFFD') {
            key.append(text.substr(offset, length));
        }
    }
    // One wording, then the glyphs the engine takes for digits as those digits.
    key = text::panic_wording(key);
    for (char& c : key) {
        if (c == '\'') {
            c = '"';
        } else if (c == 'o') {
            c = '0';
        } else if (c == 'l' || c == 'i' || c == '|') {
            c = '1';
        }
    }
    return key;
}

bool keys_agree_where_both_stand(std::string_view a, std::string_view b) {
    const std::string_view shorter = a.size() <= b.size() ? a : b;
    const std::string_view longer = a.size() <= b.size() ? b : a;
    const size_t n = shorter.size();
    if (n == 0) return true;
    // An edit costs one; a digit is never read in place of another, nor lost or added.
    const int budget = static_cast<int>(1 + n / 12);
    const int never = budget + 1;
    const auto indel = [&](char c) { return is_digit(c) ? never : 1; };
    const auto substitution = [&](char x, char y) {
        if (x == y) return 0;
        return is_digit(x) && is_digit(y) ? never : 1;
    };
    // Every byte of the shorter key against a start of the longer one, in a band of
    // `budget` around the diagonal.
    const size_t width = std::min(longer.size(), n + static_cast<size_t>(budget));
    std::vector<int> row(width + 1, never);
    std::vector<int> next(width + 1, never);
    row[0] = 0;
    for (size_t j = 1; j <= width && j <= static_cast<size_t>(budget); ++j) {
        row[j] = std::min(never, row[j - 1] + indel(longer[j - 1]));
    }
    for (size_t i = 1; i <= n; ++i) {
        std::fill(next.begin(), next.end(), never);
        const size_t from = i > static_cast<size_t>(budget) ? i - budget : 0;
        const size_t to = std::min(width, i + budget);
        if (from == 0) next[0] = std::min(never, row[0] + indel(shorter[i - 1]));
        for (size_t j = std::max<size_t>(from, 1); j <= to; ++j) {
            int cost = row[j - 1] + substitution(shorter[i - 1], longer[j - 1]);
            cost = std::min(cost, row[j] + indel(shorter[i - 1]));
            cost = std::min(cost, next[j - 1] + indel(longer[j - 1]));
            next[j] = std::min(cost, never);
        }
        std::swap(row, next);
    }
    const size_t last_from = n > static_cast<size_t>(budget) ? n - budget : 0;
    for (size_t j = last_from; j <= width; ++j) {
        if (row[j] <= budget) return true;
    }
    return false;
}

bool lines_match(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::string_view shorter = a.size() <= b.size() ? a : b;
    const std::string_view longer = a.size() <= b.size() ? b : a;
    if (shorter.size() < kShortestCutLine || shorter.size() * 3 < longer.size()) return false;
    if (longer.size() > kLooselyComparedBytes) return longer.starts_with(shorter);
    return keys_agree_where_both_stand(shorter, longer);
}

}  // namespace vkr::dorer
