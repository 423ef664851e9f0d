#pragma once
// Looking for a few ASCII words in a text, their letters in either case, at about the pace the
// text can be passed: a long text is searched by memchr for the letter of a word it holds least
// often, a short one tried at each place once for all the words.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/utf8.h"

namespace vkr::text {

// Whether `word` stands at `at` (at most the text's size) in `text`, ASCII letters folded. Inline:
// it is asked at every place memchr stops.
inline bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (word.size() > text.size() - at) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (ascii_lower(text[at + i]) != ascii_lower(word[i])) return false;
    }
    return true;
}

// Words looked for as one set, each place of a text tried once for all of them.
template <std::size_t N>
class AsciiWords {
  public:
    explicit constexpr AsciiWords(std::array<std::string_view, N> words) : words_(words) {
        for (const std::string_view word : words_) {
            first_[static_cast<unsigned char>(ascii_lower(word[0]))] = true;
            first_[static_cast<unsigned char>(ascii_upper(word[0]))] = true;
        }
    }
    constexpr const std::array<std::string_view, N>& words() const { return words_; }
    // Whether `text` holds one of the words; a text is passed as far as the first.
    bool found_in(std::string_view text) const {
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (!first_[static_cast<unsigned char>(text[at])]) continue;
            for (const std::string_view word : words_) {
                if (word_at(text, at, word)) return true;
            }
        }
        return false;
    }

  private:
    std::array<std::string_view, N> words_;
    std::array<bool, 256> first_{};
};

// Whether `text` holds a letter a caseless (Unicode) pattern takes for an ASCII one: the long s
// for an s, the Kelvin sign for a k. Where one stands, a text without the words a pattern needs,
// as ASCII writes them, may still match it.
bool holds_caseless_look_alike(std::string_view text);

// How often each byte stands in a text's first bytes: which letter of a word memchr looks for.
class ByteCounts {
  public:
    explicit ByteCounts(std::string_view text);
    // The place in `word` of its letter the text holds least often, in either case.
    std::size_t rarest_letter(std::string_view word) const;

  private:
    std::array<std::uint32_t, 256> counts_{};
};

// Each place `word` (not empty) stands in `text`, ASCII letters folded, in order: `take(at)`
// answers whether to go on. memchr looks for the word's byte at `probe`, a letter in either case.
template <typename Take>
void each_place_ascii_ci(std::string_view text, std::string_view word, std::size_t probe, Take&& take) {
    if (word.size() > text.size()) return;
    // The places of the probe's letter at which the word may stand: from `probe` to the last.
    const std::size_t last = text.size() - word.size() + probe;
    const auto next = [&](char letter, std::size_t from) {
        const void* found = from <= last ? std::memchr(text.data() + from, letter, last + 1 - from) : nullptr;
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    };
    const char lower = ascii_lower(word[probe]);
    const char upper = ascii_upper(word[probe]);
    std::size_t lower_at = next(lower, probe);
    std::size_t upper_at = upper == lower ? text.size() : next(upper, probe);
    while (std::min(lower_at, upper_at) < text.size()) {
        std::size_t& at = lower_at < upper_at ? lower_at : upper_at;
        if (word_at(text, at - probe, word) && !take(at - probe)) return;
        at = next(text[at], at + 1);
    }
}

}  // namespace vkr::text
