/*
 * Finds pairs of sign-bearing lines with matching keys, grows each pair into two runs of matching
 * lines, and overwrites the run with less text, and the gap between the runs, with spaces. Runs
 * and gaps are counted in lines whose key is not empty, so blank lines neither break a run nor
 * widen a gap.
 */
#include "reader_analysis/repeated_lines.h"

#include <string_view>

#include "reader_analysis/read_text_match.h"

namespace vkr::dorer {
namespace {

struct Line {
    size_t begin = 0;
    size_t end = 0;  // before its line break
    std::string key;
    bool sign = false;
};

// The lines of `text` that hold anything, with their keys, marked where a report's sign
// starts on them.
std::vector<Line> lines_of(std::string_view text, const std::vector<Sign>& signs) {
    std::vector<Line> lines;
    size_t next_sign = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        Line line{.begin = begin, .end = end, .key = match_key(text.substr(begin, end - begin))};
        // Relies on signs in ascending order of `begin`, as each is passed once. With a line at
        // bytes 0 to 9 and its break at 10, a sign at 10 still belongs to it and one at 11 to the
        // next.
        while (next_sign < signs.size() && signs[next_sign].begin < end + 1) {
            line.sign = line.sign || signs[next_sign].begin >= begin;
            ++next_sign;
        }
        if (!line.key.empty()) lines.push_back(std::move(line));
        begin = end + 1;
    }
    return lines;
}

}  // namespace

bool blank_repeated_lines(std::string& text, const std::vector<Sign>& signs) {
    constexpr size_t kMostBetween = 6;
    constexpr size_t kMostSignLines = 64;
    if (signs.size() < 2) return false;
    std::vector<Line> lines = lines_of(text, signs);
    std::vector<size_t> sign_lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].sign) sign_lines.push_back(i);
    }
    if (sign_lines.size() < 2 || sign_lines.size() > kMostSignLines) return false;
    std::vector<bool> blanked(lines.size(), false);
    // A blanked line keeps its key, so it must be ruled out here or later pairs would match text
    // that is gone.
    const auto same = [&](size_t x, size_t y) { return !blanked[x] && !blanked[y] && lines_match(lines[x].key, lines[y].key); };
    bool any = false;
    for (size_t p = 0; p < sign_lines.size(); ++p) {
        for (size_t q = p + 1; q < sign_lines.size(); ++q) {
            size_t first = sign_lines[p];
            size_t second = sign_lines[q];
            if (!same(first, second)) continue;
            size_t first_end = first + 1;
            size_t second_end = second + 1;
            while (first > 0 && second - 1 >= first_end && same(first - 1, second - 1)) {
                --first;
                --second;
            }
            // The allowance grows with the run: one mismatched line up to three lines, two from
            // four on. The lines after a mismatch must match, so a run never ends on one.
            size_t passed_over = 0;
            while (first_end < second && second_end < lines.size()) {
                if (same(first_end, second_end)) {
                    ++first_end;
                    ++second_end;
                } else if (passed_over < 1 + (first_end - first) / 4 && !lines[first_end].sign &&
                           !lines[second_end].sign && first_end + 1 < second && second_end + 1 < lines.size() &&
                           same(first_end + 1, second_end + 1)) {
                    ++passed_over;
                    first_end += 2;
                    second_end += 2;
                } else {
                    break;
                }
            }
            if (second - first_end > kMostBetween) continue;
            bool sign_between = false;
            for (size_t i = first_end; i < second; ++i) sign_between = sign_between || lines[i].sign;
            if (sign_between) continue;
            size_t first_bytes = 0;
            size_t second_bytes = 0;
            for (size_t i = first; i < first_end; ++i) first_bytes += lines[i].key.size();
            for (size_t i = second; i < second_end; ++i) second_bytes += lines[i].key.size();
            // With runs 2 to 4 and 7 to 9, this blanks 2 to 6 if the second holds more key text,
            // otherwise 5 to 9; a tie keeps the first.
            const size_t from = second_bytes > first_bytes ? first : first_end;
            const size_t to = second_bytes > first_bytes ? second : second_end;
            for (size_t i = from; i < to; ++i) {
                blanked[i] = true;
                // Line breaks and carriage returns stay, so byte offsets into the text still hold.
                for (size_t at = lines[i].begin; at < lines[i].end; ++at) {
                    if (text[at] != '\r') text[at] = ' ';
                }
            }
            any = true;
        }
    }
    return any;
}

}  // namespace vkr::dorer
