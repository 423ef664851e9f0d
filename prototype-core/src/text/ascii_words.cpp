#include "text/ascii_words.h"

namespace vkr::text {

namespace {
// Enough of a text to tell its common letters from its rare ones, and little beside a long
// text's pass: a search of 64 KiB and more asks it each time.
constexpr std::size_t kSampleBytes = 1024;
}  // namespace

bool holds_caseless_look_alike(std::string_view text) {
    return text.find("\u017F") != std::string_view::npos || text.find("\u212A") != std::string_view::npos;
}

ByteCounts::ByteCounts(std::string_view text) {
    for (const char c : text.substr(0, kSampleBytes)) ++counts_[static_cast<unsigned char>(c)];
}

std::size_t ByteCounts::rarest_letter(std::string_view word) const {
    const auto count = [&](char c) {
        return counts_[static_cast<unsigned char>(ascii_lower(c))] + counts_[static_cast<unsigned char>(ascii_upper(c))];
    };
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (count(word[i]) < count(word[rarest])) rarest = i;
    }
    return rarest;
}

}  // namespace vkr::text
