#pragma once
// UTF-8 checks, decoding and offsets, and ASCII-only case folding.
//
// Outside text is validated once where it enters (`is_valid_utf8` / `validate_utf8`) or
// decoded lossily (`decode_utf8_lossy`); the offset helpers below then count on it being
// valid and do not validate again, because re-checking a 2 MiB text per step is quadratic.
// They stay memory-safe on any input: nothing reads past the end of the view.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Strict UTF-8: shortest forms only, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The byte offset of the first byte that does not begin or continue a valid sequence, or
// std::nullopt when the whole text is valid.
std::optional<size_t> first_invalid_utf8_offset(std::string_view bytes);

// As `is_valid_utf8`; on failure the code is "INVALID_UTF8" and the detail is the byte
// offset (decimal) of the first invalid byte.
Status validate_utf8(std::string_view bytes);

// Valid text with every maximal invalid subpart replaced by one U+FFFD: a broken sequence
// costs one replacement, a byte that can never start or continue a sequence costs one each.
std::string decode_utf8_lossy(std::string_view bytes);

struct Utf8Scalar {
    char32_t value = 0;
    size_t length = 0;  // bytes, 1..4
};

// The scalar that starts at byte `offset`, or std::nullopt at the end of the text, off a
// character boundary or on an invalid sequence.
std::optional<Utf8Scalar> next_scalar(std::string_view text, size_t offset);

// Forward iteration over the scalars of a text: for (auto [offset, value, length] : Utf8Scalars(t)).
// An invalid subpart comes out as one U+FFFD spanning its bytes, the same way the lossy
// decoder sees it, so iteration always moves forward and covers every byte.
class Utf8Scalars {
public:
    struct Item {
        size_t offset = 0;
        char32_t value = 0;
        size_t length = 0;
    };

    class Iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        Iterator(std::string_view text, size_t offset);
        Item operator*() const { return current_; }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.current_.offset == b.current_.offset;
        }

    private:
        void load();
        std::string_view text_;
        Item current_;
    };

    explicit Utf8Scalars(std::string_view text) : text_(text) {}
    Iterator begin() const { return Iterator(text_, 0); }
    Iterator end() const { return Iterator(text_, text_.size()); }

private:
    std::string_view text_;
};

// Appends the UTF-8 form of `scalar`. A surrogate or a value above U+10FFFF is not a
// scalar and is written as U+FFFD, so the output stays valid; the result says whether the
// value was written as given.
bool encode_utf8(char32_t scalar, std::string& out);

// Offsets in valid UTF-8. A character boundary is 0, the text's size, or an offset whose
// byte is not a continuation byte.
bool is_char_boundary(std::string_view text, size_t offset);
size_t scalar_count(std::string_view text);
// Byte offset where scalar number `index` starts; `index == scalar_count` gives the size;
// std::nullopt beyond that.
std::optional<size_t> byte_offset_of_scalar(std::string_view text, size_t index);
// Number of scalars before byte `offset`; std::nullopt off a boundary or past the end.
std::optional<size_t> scalar_index_of_byte(std::string_view text, size_t offset);
// Moves `count` scalars forward / back from a boundary, stopping at the ends of the text.
size_t advance_scalars(std::string_view text, size_t offset, size_t count);
size_t retreat_scalars(std::string_view text, size_t offset, size_t count);

// ASCII case folding: only A-Z and a-z change; every other byte, UTF-8 included, is kept.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equals_ascii_ci(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);
// Byte offset of the first occurrence at or after `from`, or std::string_view::npos. An
// empty needle is found at `from` when `from <= text.size()`.
size_t find_ascii_ci(std::string_view text, std::string_view needle, size_t from = 0);

}  // namespace vkr::text
