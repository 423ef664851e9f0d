#include "text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "text/utf8.h"

namespace vkr::text {
namespace {

// A stretch of ASCII at least this long after the last non-ASCII byte ends the stretch that
// goes to ICU, at the first barrier in it. Shorter gaps stay inside one ICU call: calling ICU
// once per word of Vietnamese text costs more than letting it map the ASCII between words.
constexpr size_t kAsciiGapForFastPath = 24;

// ICU takes int32 lengths; longer stretches are mapped in chunks cut at character boundaries.
constexpr size_t kMaxIcuChunk = size_t{1} << 28;

struct AsciiTables {
    std::array<bool, 128> white_space{};
    // Cased or case-ignorable characters: the final-sigma rule looks across them, so a
    // stretch handed to ICU must not begin or end next to one. Every other ASCII character
    // is a barrier that the rule never looks past.
    std::array<bool, 128> sigma_context{};
};

const AsciiTables& ascii_tables() {
    static const AsciiTables tables = [] {
        AsciiTables t;
        for (int c = 0; c < 128; ++c) {
            t.white_space[c] = u_isUWhiteSpace(c);
            t.sigma_context[c] = u_hasBinaryProperty(c, UCHAR_CASED) ||
                                 u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE);
        }
        return t;
    }();
    return tables;
}

const UCaseMap* root_case_map() {
    static const UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", 0, &status);
        if (U_FAILURE(status) || opened == nullptr) throw std::bad_alloc();
        return opened;  // kept for the life of the process; reused by every thread (read-only)
    }();
    return map;
}

void append_icu_lower_chunk(std::string_view chunk, std::string& out) {
    const size_t old_size = out.size();
    const auto source_length = static_cast<int32_t>(chunk.size());
    // Lower-casing grows UTF-8 by at most half in practice (two bytes become three); a rare
    // larger result is handled by ICU reporting the size it needs.
    int32_t capacity = static_cast<int32_t>(chunk.size() + chunk.size() / 2 + 16);
    out.resize(old_size + static_cast<size_t>(capacity));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(root_case_map(), out.data() + old_size, capacity,
                                          chunk.data(), source_length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        capacity = length;
        out.resize(old_size + static_cast<size_t>(capacity));
        status = U_ZERO_ERROR;
        length = ucasemap_utf8ToLower(root_case_map(), out.data() + old_size, capacity,
                                      chunk.data(), source_length, &status);
    }
    if (U_FAILURE(status)) throw std::bad_alloc();
    out.resize(old_size + static_cast<size_t>(length));
}

void append_icu_lower(std::string_view stretch, std::string& out) {
    while (stretch.size() > kMaxIcuChunk) {
        size_t cut = kMaxIcuChunk;
        while (!is_char_boundary(stretch, cut)) --cut;
        append_icu_lower_chunk(stretch.substr(0, cut), out);
        stretch.remove_prefix(cut);
    }
    append_icu_lower_chunk(stretch, out);
}

// Where the stretch that starts with the non-ASCII byte at `from` ends: at a barrier that is
// followed by enough ASCII, or at the end of the text.
size_t icu_stretch_end(std::string_view s, size_t from, const AsciiTables& t) {
    size_t after_non_ascii = from;
    size_t first_barrier = std::string_view::npos;
    for (size_t i = from; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80) {
            after_non_ascii = i + 1;
            first_barrier = std::string_view::npos;
            continue;
        }
        if (!t.sigma_context[b] && first_barrier == std::string_view::npos) first_barrier = i;
        if (first_barrier != std::string_view::npos && i + 1 - after_non_ascii >= kAsciiGapForFastPath)
            return first_barrier;
    }
    return first_barrier != std::string_view::npos ? first_barrier : s.size();
}

// Eight ASCII bytes at a time: adding 0x3F sets a byte's high bit from 'A' up, adding 0x25
// from '[' up, so the XOR marks exactly A-Z; the mark shifted to 0x20 lower-cases them.
// No byte carries into the next because every byte is below 0x80.
inline std::uint64_t lower_ascii_word(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t upper = ((word + kOnes * 0x3F) ^ (word + kOnes * 0x25)) & (kOnes * 0x80);
    return word | (upper >> 2);
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Appends the lower-cased ASCII run that starts at `from` and returns where it ends.
size_t append_lower_ascii_run(std::string_view s, size_t from, std::string& out) {
    size_t i = from;
    while (i + 8 <= s.size()) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & kHighBits) break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    const size_t old_size = out.size();
    out.resize(old_size + (i - from));
    char* dst = out.data() + old_size;
    size_t k = from;
    for (; k + 8 <= i; k += 8, dst += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + k, 8);
        word = lower_ascii_word(word);
        std::memcpy(dst, &word, 8);
    }
    for (; k < i; ++k) *dst++ = ascii_lower(s[k]);
    return i;
}

std::string lower_valid(std::string_view s) {
    const AsciiTables& t = ascii_tables();
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    size_t i = 0;
    while (i < s.size()) {
        const size_t run_end = append_lower_ascii_run(s, i, out);
        if (run_end == s.size()) break;
        // The cased / case-ignorable ASCII just before the non-ASCII byte is taken back and
        // handed to ICU with it, so the final-sigma rule sees the same neighbours it would
        // see in the whole text. The run never reaches back past `i`: a stretch handed to
        // ICU ends at a barrier, which is where the next run starts.
        size_t context_start = run_end;
        while (context_start > i && t.sigma_context[static_cast<unsigned char>(s[context_start - 1])]) --context_start;
        out.resize(out.size() - (run_end - context_start));
        const size_t end = icu_stretch_end(s, run_end, t);
        append_icu_lower(s.substr(context_start, end - context_start), out);
        i = end;
    }
    return out;
}

}  // namespace

std::string to_lower_full(std::string_view text) {
    if (!is_valid_utf8(text)) return lower_valid(decode_utf8_lossy(text));
    return lower_valid(text);
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return ascii_tables().white_space[c];
    return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_start_white_space(std::string_view text) {
    const AsciiTables& t = ascii_tables();
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (!t.white_space[b]) break;
            ++i;
            continue;
        }
        const auto scalar = next_scalar(text, i);
        if (!scalar || !is_white_space(scalar->value)) break;
        i += scalar->length;
    }
    return text.substr(i);
}

std::string_view trim_end_white_space(std::string_view text) {
    const AsciiTables& t = ascii_tables();
    size_t end = text.size();
    while (end > 0) {
        const auto b = static_cast<unsigned char>(text[end - 1]);
        if (b < 0x80) {
            if (!t.white_space[b]) break;
            --end;
            continue;
        }
        const size_t start = retreat_scalars(text, end, 1);
        const auto scalar = next_scalar(text, start);
        // A sequence that does not end exactly here is broken, so not white space.
        if (!scalar || start + scalar->length != end || !is_white_space(scalar->value)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_end_white_space(trim_start_white_space(text));
}

bool is_decimal_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace vkr::text
