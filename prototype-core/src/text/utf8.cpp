/*
 * UTF-8 checking, decoding, encoding and position arithmetic, plus case-blind ASCII comparison and
 * search. Validation and decoding rest on the utf8_scan helpers, which report a value, a length
 * and a validity flag for the sequence at an offset. The counting and stepping functions don't
 * decode: they only tell continuation bytes from others, so their results are true character
 * positions only in valid text.
 */
#include "text/utf8.h"

#include "base/utf8_scan.h"
#include "text/ascii_words.h"

#include <cstdint>
#include <cstring>

namespace vkr::text {
namespace {

using utf8_scan::byte_at;
using utf8_scan::decode_at;
using utf8_scan::Decoded;
using utf8_scan::is_continuation;
using utf8_scan::skip_ascii;

}  // namespace

std::optional<size_t> first_invalid_utf8_offset(std::string_view bytes) {
    return utf8_scan::first_invalid_offset(bytes);
}

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8_offset(bytes); }

Status validate_utf8(std::string_view bytes) {
    if (auto bad = first_invalid_utf8_offset(bytes)) return fail("INVALID_UTF8", std::to_string(*bad));
    return ok();
}

std::string decode_utf8_lossy(std::string_view bytes) {
    auto bad = first_invalid_utf8_offset(bytes);
    if (!bad) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    // Bytes from here up to i are valid but not yet copied; they are appended in one piece when an
    // invalid sequence or the end is reached. The first piece also takes in everything before the
    // first bad byte.
    size_t copied_until = 0;
    size_t i = *bad;
    while (i < bytes.size()) {
        i = skip_ascii(bytes, i);
        if (i >= bytes.size()) break;
        const Decoded d = decode_at(bytes, i);
        if (!d.valid) {
            out.append(bytes.substr(copied_until, i - copied_until));
            encode_utf8(kReplacementCharacter, out);
            // Resume after the bad sequence: for "AB", C3, "(" the output gets "AB", then U+FFFD,
            // and the tail append adds "(".
            copied_until = i + d.length;
        }
        i += d.length;
    }
    out.append(bytes.substr(copied_until));
    return out;
}

std::optional<Utf8Scalar> next_scalar(std::string_view text, size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    const Decoded d = decode_at(text, offset);
    if (!d.valid) return std::nullopt;
    return Utf8Scalar{d.value, d.length};
}

Utf8Scalars::Iterator::Iterator(std::string_view text, size_t offset) : text_(text) {
    current_.offset = offset;
    load();
}

// An offset at or past the end becomes the one end state, with length 0, so incrementing a
// finished iterator leaves it where it is.
void Utf8Scalars::Iterator::load() {
    if (current_.offset >= text_.size()) {
        current_ = {text_.size(), 0, 0};
        return;
    }
    const Decoded d = decode_at(text_, current_.offset);
    current_.value = d.value;
    current_.length = d.length;
}

Utf8Scalars::Iterator& Utf8Scalars::Iterator::operator++() {
    current_.offset += current_.length;
    load();
    return *this;
}

// Surrogates and values above 0x10FFFF are written as U+FFFD and reported by returning false, so
// something is appended in either case. Example for three bytes: U+20AC splits into 2, 02 and 2C,
// giving E2 82 AC.
bool encode_utf8(char32_t scalar, std::string& out) {
    const bool is_scalar = scalar <= 0x10FFFF && !(scalar >= 0xD800 && scalar <= 0xDFFF);
    const char32_t c = is_scalar ? scalar : kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return is_scalar;
}

bool is_char_boundary(std::string_view text, size_t offset) {
    // The end counts as a boundary and has to be settled here, since there is no byte to read at
    // that offset.
    if (offset == 0 || offset == text.size()) return true;
    if (offset > text.size()) return false;
    return !is_continuation(byte_at(text, offset));
}

size_t scalar_count(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += !is_continuation(static_cast<std::uint8_t>(c));
    return count;
}

// For "a" followed by C3 A9, index 1 gives 1, index 2 gives 3 (the end, one past the last
// character) and index 3 gives nothing.
std::optional<size_t> byte_offset_of_scalar(std::string_view text, size_t index) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(byte_at(text, i))) continue;
        if (seen == index) return i;
        ++seen;
    }
    if (seen == index) return text.size();
    return std::nullopt;
}

// The inverse of byte_offset_of_scalar; an offset inside a character has no index.
std::optional<size_t> scalar_index_of_byte(std::string_view text, size_t offset) {
    if (!is_char_boundary(text, offset)) return std::nullopt;
    return scalar_count(text.substr(0, offset));
}

// Stops at the end when fewer characters remain. From inside a character, the first step only
// reaches that character's end.
size_t advance_scalars(std::string_view text, size_t offset, size_t count) {
    size_t i = offset < text.size() ? offset : text.size();
    for (; count > 0 && i < text.size(); --count) {
        ++i;
        while (i < text.size() && is_continuation(byte_at(text, i))) ++i;
    }
    return i;
}

// From inside a character, the first step goes to its own lead byte. Stray continuation bytes are
// skipped along with whatever precedes them, so a caller with unchecked text must test what it
// landed on, as trim_end_white_space does.
size_t retreat_scalars(std::string_view text, size_t offset, size_t count) {
    size_t i = offset < text.size() ? offset : text.size();
    for (; count > 0 && i > 0; --count) {
        --i;
        while (i > 0 && is_continuation(byte_at(text, i))) --i;
    }
    return i;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ascii_ci(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    // The size test must come first: with a longer suffix the subtraction would wrap round and
    // substr would throw.
    return text.size() >= suffix.size() &&
           equals_ascii_ci(text.substr(text.size() - suffix.size()), suffix);
}

size_t find_ascii_ci(std::string_view text, std::string_view needle, size_t from) {
    // Testing from first keeps the subtraction from wrapping. Past this line the needle fits
    // between from and the end.
    if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
    if (needle.empty()) return from;
    // A long text is searched by memchr for the needle's letter it holds least often, which a
    // look at its start tells: a byte-wise pass costs many times memchr's.
    constexpr size_t kLongText = 64 * 1024;
    const std::string_view rest = text.substr(from);
    if (rest.size() >= kLongText) {
        size_t found = std::string_view::npos;
        each_place_ascii_ci(rest, needle, ByteCounts(rest).rarest_letter(needle), [&](size_t at) {
            // Places are relative to rest, so from is added back; only the first place is wanted,
            // hence the false.
            found = from + at;
            return false;
        });
        return found;
    }
    const char first = ascii_lower(needle[0]);
    // The last place where the needle still fits: 10 bytes of text and a needle of 3 give 7.
    const size_t last_start = text.size() - needle.size();
    for (size_t i = from; i <= last_start; ++i) {
        // Comparing the first letter alone spares most places the full comparison.
        if (ascii_lower(text[i]) == first && equals_ascii_ci(text.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

}  // namespace vkr::text
