#include "json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "base/utf8_scan.h"
#include "json/key_order.h"
#include "json/writer.h"
#include "text/utf8.h"

namespace vkr::json {

namespace {

// Blanks as bits by byte value, for bytes up to the space.
constexpr std::uint64_t kBlankBits =
    (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') | (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\r');

// Bytes a string may hold without a closer look: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = true;
    table['"'] = table['\\'] = false;
    return table;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when any of the eight bytes needs a closer look in a string (a quote, a backslash,
// a control byte or a non-ASCII byte).
inline bool word_needs_attention(std::uint64_t w) noexcept {
    auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    const std::uint64_t quote = has_zero(w ^ (kOnes * '"'));
    const std::uint64_t backslash = has_zero(w ^ (kOnes * '\\'));
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
    return (quote | backslash | control | (w & kHighs)) != 0;
}

bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }

// The position of the first byte at or after `at` that is not a blank (or `size`). Every
// byte a value can start or end with lies above the space, so most calls stop at once. A
// line break is mostly followed by indentation: its spaces are passed eight at a time.
inline std::size_t skip_blanks(const unsigned char* bytes, std::size_t size, std::size_t at) noexcept {
    // The usual runs in one step: a single space (after a colon or a comma), or a line break
    // and under eight spaces of indentation.
    if (at + 9 <= size) {
        const unsigned char c = bytes[at];
        if (c > ' ') return at;
        if (c == ' ' && bytes[at + 1] > ' ') return at + 1;
        if constexpr (std::endian::native == std::endian::little) {
            if (c == '\n') {
                std::uint64_t word;
                std::memcpy(&word, bytes + at + 1, 8);
                const std::uint64_t other = word ^ (kOnes * ' ');
                if (other != 0) {
                    const std::size_t end = at + 1 + static_cast<std::size_t>(std::countr_zero(other)) / 8;
                    if (bytes[end] > ' ') return end;
                }
            }
        }
    }
    while (at < size) {
        const unsigned char c = bytes[at];
        if (c > ' ' || ((kBlankBits >> c) & 1) == 0) return at;
        ++at;
        if constexpr (std::endian::native == std::endian::little) {
            if (c != '\n') continue;
            while (at + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, bytes + at, 8);
                const std::uint64_t other = word ^ (kOnes * ' ');
                if (other != 0) {
                    at += static_cast<std::size_t>(std::countr_zero(other)) / 8;
                    break;
                }
                at += 8;
            }
        }
    }
    return at;
}

[[gnu::noinline]] std::size_t skip_blank_run(const unsigned char* bytes, std::size_t size, std::size_t at) noexcept {
    return skip_blanks(bytes, size, at);
}

// The byte of the next token, the cursor moved onto it past any blanks, or -1 at the end.
// InlineRuns: blank runs are passed in place rather than by a call.
template <bool InlineRuns = true>
[[gnu::always_inline]] inline int next_token(const char* data, std::size_t size, std::size_t& pos) noexcept {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t at = pos;
    if (at < size && bytes[at] > ' ') return bytes[at];
    at = InlineRuns ? skip_blanks(bytes, size, at) : skip_blank_run(bytes, size, at);
    pos = at;
    return at < size ? bytes[at] : -1;
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// from_chars reports both overflow and underflow as out of range. A literal whose leading
// significant digit has a negative decimal exponent underflowed (it reads as zero); any
// other overflowed.
bool literal_underflows(std::string_view literal) noexcept {
    std::size_t i = 0;
    if (i < literal.size() && literal[i] == '-') ++i;
    long long integer_digits = 0;
    long long first_significant = -1;  // index among all mantissa digits
    long long index = 0;
    for (; i < literal.size() && is_digit(literal[i]); ++i, ++index, ++integer_digits) {
        if (first_significant < 0 && literal[i] != '0') first_significant = index;
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && is_digit(literal[i]); ++i, ++index) {
            if (first_significant < 0 && literal[i] != '0') first_significant = index;
        }
    }
    long long exponent = 0;
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
        for (; i < literal.size() && is_digit(literal[i]); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    if (first_significant < 0) return true;
    return integer_digits - 1 - first_significant + exponent < 0;
}

// Integers up to 2^53 and powers of ten up to 10^22 are exact as doubles.
constexpr std::uint64_t kMaxExactSignificand = std::uint64_t{1} << 53;
constexpr long long kMaxExactPower = 22;
constexpr double kExactPowersOfTen[kMaxExactPower + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The raw bytes from `from` up to the closing quote at or after `at` (or the end of the
// text): an upper bound for what they decode to.
std::size_t raw_string_bytes(const char* data, std::size_t size, std::size_t from, std::size_t at) noexcept {
    std::size_t end = at;
    for (;;) {
        const void* quote = std::memchr(data + end, '"', size - end);
        if (quote == nullptr) {
            end = size;
            break;
        }
        end = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
        std::size_t backslashes = 0;
        while (end - backslashes > from && data[end - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
        ++end;
    }
    return end - from;
}

}  // namespace

// ---- errors --------------------------------------------------------------------------------

std::string ReadError::display() const {
    if (!line) return description;
    return description + " at line " + std::to_string(*line) + " column " + std::to_string(column);
}

Value NumberToken::to_value() const {
    switch (kind) {
        case NumberKind::Unsigned: return Value(unsigned_value);
        case NumberKind::Negative: return Value(negative_value);
        case NumberKind::Float: return Value(float_value);
    }
    return Value();
}

std::string describe_found(const Value& value) {
    std::string out;
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return *value.get_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Number:
            if (value.is_float()) {
                out = "floating point `";
                json_write_number(out, value.float_value());
            } else {
                out = "integer `";
                if (value.is_unsigned()) {
                    json_write_u64(out, value.unsigned_value());
                } else {
                    json_write_i64(out, value.negative_value());
                }
            }
            out.push_back('`');
            return out;
        case Kind::String:
            // Escaped as in written JSON, so that the description stays on one line.
            out = "string ";
            json_write_string(out, value.as_string());
            return out;
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
        case Kind::Written: return "written value";
    }
    return out;
}

std::string backquoted_list(std::span<const std::string_view> names) {
    std::string out;
    if (names.size() >= 3) out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out.push_back('`');
        out.append(names[i]);
        out.push_back('`');
    }
    return out;
}

TextReader::TextReader(std::string_view text) noexcept
    : data_(text.data()), size_(text.size()), arena_(text.size()) {}

bool TextReader::fail_at(std::size_t end, std::string description) {
    if (error_) return false;
    if (end > size_) end = size_;
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (data_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    error_ = ReadError{std::move(description), line, end - line_start};
    return false;
}

bool TextReader::fail(std::string description) { return fail_at(pos_, std::move(description)); }
bool TextReader::fail_here(std::string description) { return fail_at(pos_ + 1, std::move(description)); }
bool TextReader::fail_eof(std::string description) { return fail_at(size_, std::move(description)); }

bool TextReader::fail_over_allowance() {
    if (error_) return false;
    (void)fail("the values would take more memory than allowed");
    error_->over_allowance = true;
    return false;
}

bool TextReader::fail_invalid_value(std::string_view found, std::string_view expected) {
    std::string text = "invalid value: ";
    text.append(found);
    text += ", expected ";
    text.append(expected);
    return fail(std::move(text));
}

bool TextReader::fail_invalid_type(std::string_view expected) {
    std::string found;
    const int c = peek();
    if (c == '[' || c == '{') {
        // Containers are named without reading them through.
        ++pos_;
        found = c == '[' ? "sequence" : "map";
    } else {
        Value value;
        if (!parse_value(value)) return false;
        found = describe_found(value);
    }
    std::string text = "invalid type: ";
    text += found;
    text += ", expected ";
    text.append(expected);
    return fail(std::move(text));
}

// ---- sieves ---------------------------------------------------------------------------------

const ValueSieve& ValueSieve::member_sieve(std::string_view) const { return *this; }
const ValueSieve& ValueSieve::element_sieve() const { return *this; }

// ---- primitives ------------------------------------------------------------------------------

namespace {

// A failure at the byte under the cursor, or at the end of the text when the cursor is
// there (the position is the end either way). Built out of line: the usual path of the
// callers then needs no room for a failure's text.
[[gnu::cold, gnu::noinline]] bool failed_at_cursor(TextReader& reader, const char* description) {
    return reader.fail_here(description);
}

}  // namespace

// Small enough to be inlined where the reader itself peeks: blank runs are passed by a call.
int TextReader::peek() { return next_token<false>(data_, size_, pos_); }

bool TextReader::within_allowance(std::size_t more_waiting) {
    waiting_bytes_ += more_waiting;
    if (waiting_bytes_ + arena_.taken() <= allowance_) [[likely]] return true;
    return grow_allowance();
}

bool TextReader::grow_allowance() {
    const std::size_t needed = waiting_bytes_ + arena_.taken();
    if (more_memory_ != nullptr && !error_) {
        const std::size_t granted = more_memory_->more(needed - allowance_);
        // What was granted is held by the source whether or not it is enough.
        allowance_ = granted > static_cast<std::size_t>(-1) - allowance_ ? static_cast<std::size_t>(-1)
                                                                          : allowance_ + granted;
        if (needed <= allowance_) return true;
    }
    return fail_over_allowance();
}

bool TextReader::enter_nesting() {
    if (++depth_ > kMaxNesting) return fail("recursion limit exceeded");
    return true;
}

bool TextReader::scan_escape(char** out) {
    // The cursor is on the backslash.
    if (pos_ + 1 >= size_) return fail_eof("EOF while parsing a string");
    const char kind = data_[pos_ + 1];
    pos_ += 2;
    char simple = 0;
    switch (kind) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return fail("invalid escape");
    }
    if (simple != 0) {
        if (out) *(*out)++ = simple;
        return true;
    }
    auto read_hex4 = [this](std::uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= size_) return fail_eof("EOF while parsing a string");
            const int digit = hex_value(data_[pos_]);
            ++pos_;
            if (digit < 0) return fail("invalid escape");
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    };
    std::uint32_t unit;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A leading surrogate must be followed at once by a second \u escape.
        for (const char expected : {'\\', 'u'}) {
            if (pos_ >= size_) return fail_eof("EOF while parsing a string");
            if (data_[pos_] != expected) return fail_here("unexpected end of hex escape");
            ++pos_;
        }
        std::uint32_t trail;
        if (!read_hex4(trail)) return false;
        if (trail < 0xDC00 || trail > 0xDFFF) return fail("lone leading surrogate in hex escape");
        unit = 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00);
    }
    // Surrogates were paired or refused above, so `unit` is a scalar and is written as given.
    if (out) {
        std::string encoded;  // at most four bytes: never allocates
        text::encode_utf8(unit, encoded);
        std::memcpy(*out, encoded.data(), encoded.size());
        *out += encoded.size();
    }
    return true;
}

// The cursor is just after the opening quote. With Keep, the decoded text becomes *out;
// without, the string is only checked. A string without escapes is copied once, when its
// end is found; at the first escape, room for the rest of the raw text is taken once (an
// escape only ever shortens the text) and the string is decoded into it.
template <bool Keep>
bool TextReader::scan_string(String* out) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data_);
    const std::size_t start = pos_;
    std::size_t span = pos_;
    // The room decoded into, once an escape was met; given back when the read fails.
    struct Decoding {
        detail::BlockArena& arena;
        detail::BlockArena::StringRoom room{nullptr, 0, nullptr};
        char* to = nullptr;
        ~Decoding() {
            if (room.chars != nullptr) arena.drop_string_room(room);
        }
    } decoding{arena_};
    for (;;) {
        // A local cursor, as in read_key.
        std::size_t at = pos_;
        while (at + 8 <= size_) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if (word_needs_attention(word)) break;
            at += 8;
        }
        while (at < size_ && kPlainStringByte[bytes[at]]) ++at;
        pos_ = at;
        if (pos_ >= size_) return fail_eof("EOF while parsing a string");
        const unsigned char c = bytes[pos_];
        if (c >= 0x80) {
            // The one definition of well-formed UTF-8 (no overlong forms, no surrogates,
            // nothing above U+10FFFF); a sequence cut short by the end is not one either.
            const utf8_scan::Decoded sequence = utf8_scan::decode_at(std::string_view(data_, size_), pos_);
            if (!sequence.valid) return fail_here("invalid unicode code point");
            pos_ += sequence.length;
            continue;
        }
        if constexpr (Keep) {
            if (decoding.room.chars == nullptr && c == '\\') {
                decoding.room = arena_.string_room(raw_string_bytes(data_, size_, start, pos_));
                decoding.to = decoding.room.chars;
            }
            if (decoding.room.chars != nullptr) {
                std::memcpy(decoding.to, data_ + span, pos_ - span);
                decoding.to += pos_ - span;
            }
        }
        if (c == '"') {
            if constexpr (Keep) {
                if (decoding.room.chars == nullptr) {
                    const std::size_t size = pos_ - start;
                    if (size <= String::kShortMax) {
                        *out = std::string_view(data_ + start, size);  // in place
                        ++pos_;
                        return true;
                    }
                    decoding.room = arena_.string_room(size);
                    std::memcpy(decoding.room.chars, data_ + start, size);
                    decoding.to = decoding.room.chars + size;
                }
                // Made where it stands rather than moved in: a move would read the string
                // back while its stores are still on their way.
                const std::size_t size = static_cast<std::size_t>(decoding.to - decoding.room.chars);
                out->clear();
                ::new (static_cast<void*>(out)) String(arena_.finish_string(decoding.room, size));
                decoding.room.chars = nullptr;
            }
            ++pos_;
            return true;
        }
        if (c == '\\') {
            if (!scan_escape(Keep ? &decoding.to : nullptr)) return false;
            span = pos_;
            continue;
        }
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

bool TextReader::read_string(String& out) {
    ++pos_;  // the opening quote
    return scan_string<true>(&out);
}

bool TextReader::read_string(std::string& out) {
    String text;
    if (!read_string(text)) return false;
    out.assign(text.view());
    return true;
}

bool TextReader::read_key(std::string_view& key) {
    // Most keys hold no escape: hand out a view of the text itself.
    // The cursor is kept in a local: the text is read as bytes, which may alias the reader,
    // so a member cursor would be stored back on every byte.
    const std::size_t start = pos_ + 1;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data_);
    std::size_t at = start;
    while (at < size_ && kPlainStringByte[bytes[at]]) ++at;
    if (at < size_ && bytes[at] == '"') {
        key = std::string_view(data_ + start, at - start);
        pos_ = at + 1;
        return true;
    }
    pos_ = start;
    if (!scan_string<true>(&key_scratch_)) return false;
    key = key_scratch_;
    return true;
}

bool TextReader::scan_number(NumberToken* out) {
    // A local cursor, as in read_key.
    const std::size_t start = pos_;
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(data_);
    const std::size_t size = size_;
    // The digit value of the byte at `i`; above 9 for any other byte.
    const auto digit_at = [bytes](std::size_t i) { return static_cast<unsigned>(bytes[i]) - unsigned{'0'}; };
    std::size_t at = start;
    const bool negative = bytes[at] == '-';
    if (negative) ++at;
    if (at >= size) return (pos_ = at, failed_at_cursor(*this, "EOF while parsing a value"));
    std::uint64_t magnitude = 0;
    bool overflow = false;
    unsigned digit = digit_at(at);
    if (digit == 0) {
        ++at;
        if (at < size && digit_at(at) <= 9) return (pos_ = at, failed_at_cursor(*this, "invalid number"));
    } else if (digit <= 9) {
        // Nineteen digits stay below 2^64, so only the digits after them are checked for
        // overflow.
        const std::size_t unchecked_end = std::min(size, at + 19);
        do {
            magnitude = magnitude * 10 + digit;
            ++at;
        } while (at < unchecked_end && (digit = digit_at(at)) <= 9);
        while (at < size && (digit = digit_at(at)) <= 9) {
            overflow |= __builtin_mul_overflow(magnitude, 10, &magnitude);
            overflow |= __builtin_add_overflow(magnitude, std::uint64_t{digit}, &magnitude);
            ++at;
        }
    } else {
        return (pos_ = at, failed_at_cursor(*this, "invalid number"));
    }
    // A plain integer, the usual number, is done here unless it is -0 or beyond the 64-bit
    // ranges (those read as floats).
    constexpr std::uint64_t kMinNegativeMagnitude = std::uint64_t{1} << 63;
    if (!overflow && (at >= size || (bytes[at] != '.' && (bytes[at] | 0x20) != 'e')) &&
        (!negative || (magnitude != 0 && magnitude <= kMinNegativeMagnitude))) {
        pos_ = at;
        if (out == nullptr) return true;
        if (negative) {
            out->kind = NumberKind::Negative;
            out->negative_value = static_cast<std::int64_t>(0 - magnitude);
        } else {
            out->kind = NumberKind::Unsigned;
            out->unsigned_value = magnitude;
        }
        return true;
    }
    // All the digits as one integer and the power of ten that scales it, while that integer
    // stays exact in a double (see below).
    std::uint64_t significand = magnitude;
    long long scale = 0;
    bool exact = !overflow && magnitude <= kMaxExactSignificand;
    if (at < size && bytes[at] == '.') {
        ++at;
        if (at >= size) return (pos_ = at, failed_at_cursor(*this, "EOF while parsing a value"));
        if (digit_at(at) > 9) return (pos_ = at, failed_at_cursor(*this, "invalid number"));
        while (at < size && (digit = digit_at(at)) <= 9) {
            if (significand <= (kMaxExactSignificand - 9) / 10) {
                significand = significand * 10 + digit;
                --scale;
            } else {
                exact = false;
            }
            ++at;
        }
    }
    if (at < size && (bytes[at] | 0x20) == 'e') {
        ++at;
        bool negative_exponent = false;
        if (at < size && (bytes[at] == '+' || bytes[at] == '-')) negative_exponent = bytes[at++] == '-';
        if (at >= size) return (pos_ = at, failed_at_cursor(*this, "EOF while parsing a value"));
        if (digit_at(at) > 9) return (pos_ = at, failed_at_cursor(*this, "invalid number"));
        long long exponent = 0;
        while (at < size && (digit = digit_at(at)) <= 9) {
            if (exponent < 1'000'000) exponent = exponent * 10 + digit;
            ++at;
        }
        scale += negative_exponent ? -exponent : exponent;
    }
    pos_ = at;
    if (out == nullptr) return true;

    // Here the number is a float: written with a fraction or an exponent, or an integer
    // that is -0 (the float -0.0) or beyond the 64-bit ranges (the nearest float).
    double number = 0.0;
    if (exact && scale >= -kMaxExactPower && scale <= kMaxExactPower) {
        // The significand and the power of ten are both exact doubles, so one multiplication
        // or division rounds once, to the same nearest double as reading the text would.
        const double whole = static_cast<double>(significand);
        number = scale < 0 ? whole / kExactPowersOfTen[-scale] : whole * kExactPowersOfTen[scale];
        out->kind = NumberKind::Float;
        out->float_value = negative ? -number : number;
        return true;
    }
    const auto result = std::from_chars(data_ + start, data_ + pos_, number);
    if (result.ec == std::errc::result_out_of_range) {
        if (!literal_underflows(std::string_view(data_ + start, pos_ - start))) {
            return fail("number out of range");
        }
        number = negative ? -0.0 : 0.0;
    }
    out->kind = NumberKind::Float;
    out->float_value = number;
    return true;
}

bool TextReader::read_number(NumberToken& out) { return scan_number(&out); }

bool TextReader::read_literal(Value& out) {
    std::string_view word;
    const char c = data_[pos_];
    if (c == 'n') word = "null";
    else if (c == 't') word = "true";
    else word = "false";
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
        if (pos_ >= size_) return fail_eof("EOF while parsing a value");
        if (data_[pos_] != word[i]) return fail_here("expected ident");
    }
    if (c == 'n') out = Value();
    else out = Value(c == 't');
    return true;
}

bool TextReader::begin_list() {
    ++pos_;
    return enter_nesting();
}

bool TextReader::next_element(bool first) {
    int c = next_token(data_, size_, pos_);
    if (!first) {
        if (c == ',') {
            ++pos_;
            if (next_token(data_, size_, pos_) == ']') return failed_at_cursor(*this, "trailing comma");
            return true;
        }
        if (c == ']') {
            ++pos_;
            leave_nesting();
            return false;
        }
        if (c < 0) return failed_at_cursor(*this, "EOF while parsing a list");
        return failed_at_cursor(*this, "expected `,` or `]`");
    }
    if (c == ']') {
        ++pos_;
        leave_nesting();
        return false;
    }
    if (c < 0) return failed_at_cursor(*this, "EOF while parsing a list");
    return true;
}

bool TextReader::begin_map() {
    ++pos_;
    return enter_nesting();
}

bool TextReader::next_key(bool first, std::string_view& key) {
    int c = next_token(data_, size_, pos_);
    if (!first) {
        if (c == '}') {
            ++pos_;
            leave_nesting();
            return false;
        }
        if (c < 0) return failed_at_cursor(*this, "EOF while parsing an object");
        if (c != ',') return failed_at_cursor(*this, "expected `,` or `}`");
        ++pos_;
        c = next_token(data_, size_, pos_);
        if (c == '}') return failed_at_cursor(*this, "trailing comma");
        if (c < 0) return failed_at_cursor(*this, "EOF while parsing a value");
    } else {
        if (c == '}') {
            ++pos_;
            leave_nesting();
            return false;
        }
        if (c < 0) return failed_at_cursor(*this, "EOF while parsing an object");
    }
    if (c != '"') return failed_at_cursor(*this, "key must be a string");
    return read_key(key);
}

bool TextReader::read_colon() {
    const int c = next_token(data_, size_, pos_);
    if (c == ':') {
        // The blanks before the value go too: its reader then finds it at once.
        pos_ = skip_blanks(reinterpret_cast<const unsigned char*>(data_), size_, pos_ + 1);
        return true;
    }
    if (c < 0) return failed_at_cursor(*this, "EOF while parsing an object");
    return failed_at_cursor(*this, "expected `:`");
}

// ---- values --------------------------------------------------------------------------------

bool TextReader::parse_value(Value& out) {
    const int c = next_token(data_, size_, pos_);
    switch (c) {
        case -1: return failed_at_cursor(*this, "EOF while parsing a value");
        case '"': {
            // Decoded straight into the value that keeps it; a null value (a fresh member or
            // element) is made a string where it stands.
            ++pos_;
            if (out.is_null()) {
                std::construct_at(&out, String());
            } else {
                out = Value(String());
            }
            return scan_string<true>(out.if_string());
        }
        case '[': return parse_array(out);
        case '{': return parse_object(out);
        case 'n':
        case 't':
        case 'f': return read_literal(out);
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            NumberToken number;
            if (!scan_number(&number)) return false;
            if (!out.is_null()) {
                out = number.to_value();
                return true;
            }
            switch (number.kind) {
                case NumberKind::Unsigned: std::construct_at(&out, number.unsigned_value); break;
                case NumberKind::Negative: std::construct_at(&out, number.negative_value); break;
                case NumberKind::Float: std::construct_at(&out, number.float_value); break;
            }
            return true;
        }
        default: return failed_at_cursor(*this, "expected value");
    }
}

namespace {

// Puts a container read into `out`. A null value (a fresh member or element, as nearly
// every one is) is made the container where it stands, without a move in between.
template <typename Container>
void place(Value& out, Container&& container) {
    if (out.is_null()) {
        std::construct_at(&out, std::forward<Container>(container));
    } else {
        out = Value(std::forward<Container>(container));
    }
}

// A member's place among the members of its object, with its key's prefix (key_prefix).
struct RankedKey {
    std::uint64_t prefix;
    std::uint32_t at;
};

// A stack of the values or members being read. Its entries move as their bytes, as
// values do (nothing a value holds points into the value itself): growing copies them,
// and a container that closes takes its entries over as one run of bytes, after which
// the stack forgets them without destroying them.
template <typename T>
class StagingStack {
public:
    StagingStack() = default;
    StagingStack(const StagingStack&) = delete;
    StagingStack& operator=(const StagingStack&) = delete;
    ~StagingStack() {
        shrink_to(0);
        ::operator delete(data_);
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    T* data() noexcept { return data_; }
    T& operator[](std::size_t index) noexcept { return data_[index]; }
    T& back() noexcept { return data_[size_ - 1]; }

    // Where the next entry goes: the caller makes it there, then adds it with push().
    // Growing moves the entries, so nothing made from an entry may be made there.
    T* room() {
        if (size_ == capacity_) grow();
        return data_ + size_;
    }
    void push() noexcept { ++size_; }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        T* made = std::construct_at(room(), std::forward<Args>(args)...);
        push();
        return *made;
    }
    void pop_back() noexcept { std::destroy_at(data_ + --size_); }
    // Drops the entries above `height`.
    void shrink_to(std::size_t height) noexcept {
        std::destroy(data_ + height, data_ + size_);
        size_ = height;
    }
    // Forgets the entries above `height` without destroying them: they were taken over
    // as their bytes.
    void forget_above(std::size_t height) noexcept { size_ = height; }
    void release() noexcept {
        shrink_to(0);
        ::operator delete(std::exchange(data_, nullptr));
        capacity_ = 0;
    }
    // Room for `count` entries (at least the entries held), in fresh storage.
    void keep_room(std::size_t count) { move_to(std::max(count, size_)); }

private:
    void grow() { move_to(capacity_ == 0 ? 64 : 2 * capacity_); }
    void move_to(std::size_t count) {
        T* fresh = static_cast<T*>(::operator new(count * sizeof(T)));
        if (size_ != 0) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data_), size_ * sizeof(T));
        ::operator delete(data_);
        data_ = fresh;
        capacity_ = count;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The elements and members of the containers being read on this thread, innermost last.
// A container is built once, at its exact size, when it closes: no growing vectors, no
// moving of children on the way. Readers on one thread nest (a sieve may read), so each
// container works above the height it found and leaves the stacks as it found them.
struct ReadStacks {
    StagingStack<Value> elements;
    StagingStack<Member> members;
    std::vector<RankedKey> order;  // an object's members in key order
};

ReadStacks& read_stacks() {
    thread_local ReadStacks stacks;
    return stacks;
}

// Takes a stack back to the height a container found, whether its read ended or failed.
// A stack that grew very large for it gives its room back down to what the entries below
// need (all of it when the outermost container is done), so that a reader that counts the
// entries waiting on it counts what it holds.
template <typename T>
class StackMark {
public:
    explicit StackMark(StagingStack<T>& stack) noexcept : stack_(stack), base_(stack.size()) {}
    StackMark(const StackMark&) = delete;
    StackMark& operator=(const StackMark&) = delete;
    ~StackMark() {
        constexpr std::size_t kKeptEntries = 1 << 16;
        stack_.shrink_to(base_);
        if (stack_.capacity() <= kKeptEntries || stack_.capacity() <= 4 * base_) return;
        if (base_ == 0) {
            stack_.release();
        } else {
            stack_.keep_room(std::max(2 * base_, kKeptEntries));
        }
    }
    std::size_t base() const noexcept { return base_; }

private:
    StagingStack<T>& stack_;
    std::size_t base_;
};

// Objects of one shape (the records of a list) mostly give their keys in one order, so
// the order found for the last object of each size up to this one is tried first: checking
// it takes one comparison per member, where sorting takes several.
constexpr std::size_t kRememberedSizes = 32;

std::vector<std::uint32_t>* remembered_key_order(std::size_t count) {
    thread_local std::array<std::vector<std::uint32_t>, kRememberedSizes + 1> orders;
    return count <= kRememberedSizes ? &orders[count] : nullptr;
}

}  // namespace

// Hands the reader's members to an object without checking their order again: the reader
// has just put them in strictly ascending key order.
struct SortedMembers {
    static Object adopt(NodeVector<Member>&& members) noexcept {
        Object object;
        object.members_ = std::move(members);
        return object;
    }
};

// Moves entries of a staging stack into a container's room as their bytes; the stack
// then forgets them (StagingStack::forget_above).
struct RelocatedNodes {
    template <typename T>
    static void append(NodeVector<T>& into, const T* from, std::size_t count) noexcept {
        if (count == 0) return;
        std::memcpy(static_cast<void*>(into.data_ + into.size_), static_cast<const void*>(from), count * sizeof(T));
        into.size_ += static_cast<std::uint32_t>(count);
    }
};

namespace {

// Whether key `a` sorts strictly before key `b`. The keys of a record mostly differ in
// their first byte, which decides without the whole comparison.
bool key_sorts_before(std::string_view a, std::string_view b) noexcept {
    if (!a.empty() && !b.empty() && a.front() != b.front()) {
        return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    }
    return key_before(a, b);
}

// Whether member `a` goes before member `b` in the sorted order: by key, equal keys by
// position, so that the last member of a run of one key is the one given last.
bool ranked_before(const RankedKey& a, const RankedKey& b, const Member* given) noexcept {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int compared = compare_keys(given[a.at].key, given[b.at].key);
    return compared != 0 ? compared < 0 : a.at < b.at;
}

// Records hold a few keys: up to this many, sorting by insertion does the fewest
// comparisons and moves.
constexpr std::size_t kInsertionSortLimit = 24;

// Positions of the members `given[0, count)` in key order, equal keys by position.
void sort_key_order(const Member* given, std::size_t count, std::vector<RankedKey>& ranked) {
    ranked.resize(count);
    for (std::size_t i = 0; i < count; ++i) ranked[i] = RankedKey{key_prefix(given[i].key), static_cast<std::uint32_t>(i)};
    const auto before = [given](const RankedKey& a, const RankedKey& b) { return ranked_before(a, b, given); };
    if (count > kInsertionSortLimit) {
        std::sort(ranked.begin(), ranked.end(), before);
        return;
    }
    for (std::size_t i = 1; i < count; ++i) {
        const RankedKey moving = ranked[i];
        std::size_t j = i;
        for (; j != 0 && before(moving, ranked[j - 1]); --j) ranked[j] = ranked[j - 1];
        ranked[j] = moving;
    }
}

// Moves the members `given[0, count)` into `sorted` in key order, the last of a repeated key
// winning, each member once, as its bytes; the earlier members of a repeated key are
// destroyed where they lie.
void take_in_key_order(Member* given, std::size_t count, std::vector<RankedKey>& ranked, NodeVector<Member>& sorted) {
    std::size_t ascending = 1;
    while (ascending < count && key_sorts_before(given[ascending - 1].key, given[ascending].key)) ++ascending;
    if (ascending >= count) {
        RelocatedNodes::append(sorted, given, count);
        return;
    }
    std::vector<std::uint32_t>* remembered = remembered_key_order(count);
    if (remembered != nullptr && remembered->size() == count) {
        // The keys came in the order of the last object of this size: when that order
        // leaves them strictly ascending, it sorts them and none repeats.
        const std::uint32_t* order = remembered->data();
        std::size_t i = 1;
        while (i < count && key_sorts_before(given[order[i - 1]].key, given[order[i]].key)) ++i;
        if (i >= count) {
            for (i = 0; i < count; ++i) RelocatedNodes::append(sorted, given + order[i], 1);
            return;
        }
    }
    sort_key_order(given, count, ranked);
    if (remembered != nullptr) {
        remembered->resize(count);
        for (std::size_t i = 0; i < count; ++i) (*remembered)[i] = ranked[i].at;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const RankedKey& at = ranked[i];
        if (i + 1 < count && ranked[i + 1].prefix == at.prefix &&
            compare_keys(given[ranked[i + 1].at].key, given[at.at].key) == 0) {
            std::destroy_at(given + at.at);  // a later member has this key
            continue;
        }
        RelocatedNodes::append(sorted, given + at.at, 1);
    }
}

// The members above `base` as an object in `out` (take_in_key_order), made in `out` rather
// than handed back, so that the object is not read back from a temporary whose stores are
// still on their way. The stack is left at `base`.
void sorted_members(StagingStack<Member>& members, std::size_t base, std::vector<RankedKey>& ranked,
                    detail::BlockArena& arena, Value& out) {
    const std::size_t count = members.size() - base;
    NodeVector<Member> sorted = arena.room_for<Member>(count);
    take_in_key_order(members.data() + base, count, ranked, sorted);
    members.forget_above(base);
    place(out, SortedMembers::adopt(std::move(sorted)));
}

// An object of many members is sifted whenever it has doubled since the last time, so that
// what it holds stays near what it keeps.
constexpr std::size_t kFirstSift = 64;

// What a value or member waiting for its container to close counts against a reader's
// allowance: its entry, and the room it is copied into (a grown stack's, or its
// container's).
template <typename T>
constexpr std::size_t kWaitingBytes = 2 * sizeof(T);

// Unique first, the last of a key winning as in a whole read; then the sieve's choice.
void sift_members(const ValueSieve& sieve, std::vector<Member>& members) {
    members = Object::from_members(std::move(members)).take_members();
    std::erase_if(members, [&](const Member& member) { return !sieve.keep_member(member.key, member.value); });
}

}  // namespace

// Recursion here is bounded by the nesting limit (127 levels).
bool TextReader::parse_array(Value& out) {
    if (!begin_list()) return false;
    const ValueSieve* sieve = sieve_;
    StagingStack<Value>& elements = read_stacks().elements;
    const StackMark<Value> mark(elements);
    std::size_t counted = 0;
    for (bool first = true;; first = false) {
        if (!next_element(first)) {
            if (!ok()) return false;
            break;
        }
        if (sieve != nullptr) sieve_ = &sieve->element_sieve();
        // A container is read into a value of its own and moved in after: reading it
        // pushes onto the same stack, which may move the elements.
        bool read = false;
        const int c = next_token(data_, size_, pos_);
        if (c == '[' || c == '{') {
            Value child;
            read = c == '[' ? parse_array(child) : parse_object(child);
            if (read) elements.emplace_back(std::move(child));
        } else if (c == '"') {
            ++pos_;
            read = scan_string<true>(elements.emplace_back(String()).if_string());
        } else {
            read = parse_value(elements.emplace_back());
        }
        sieve_ = sieve;
        if (!read || !within_allowance(kWaitingBytes<Value>)) return false;
        if (sieve == nullptr) continue;
        switch (sieve->sift_element(elements.back(), counted)) {
            case ValueSieve::Sift::Drop:
                elements.pop_back();
                waiting_bytes_ -= kWaitingBytes<Value>;
                break;
            case ValueSieve::Sift::KeepCounted: ++counted; break;
            case ValueSieve::Sift::Keep: break;
        }
    }
    // The room they were counted for is taken now.
    const std::size_t count = elements.size() - mark.base();
    waiting_bytes_ -= count * kWaitingBytes<Value>;
    Array read = arena_.room_for<Value>(count);
    RelocatedNodes::append(read, elements.data() + mark.base(), count);
    elements.forget_above(mark.base());
    place(out, std::move(read));
    return within_allowance(0);
}

bool TextReader::parse_object(Value& out) {
    if (broken_ == nullptr || depth_ != 0) return parse_object_keeping(out, nullptr);
    // Only the outermost object keeps what it read; the objects inside it are read as ever.
    BrokenObject* broken = std::exchange(broken_, nullptr);
    const bool read = parse_object_keeping(out, broken);
    broken_ = broken;
    return read;
}

namespace {

constexpr std::size_t kNoOpenValue = static_cast<std::size_t>(-1);

// The member whose value was being read when the object broke off goes to `broken` by its
// key and where its value starts, not among the members read whole.
template <typename Stack>
void keep_open_member(BrokenObject& broken, Stack& members, std::size_t open_value) {
    broken.open_key = std::move(members.back().key);
    broken.open_value_offset = open_value;
    members.pop_back();
}

}  // namespace

bool TextReader::parse_object_keeping(Value& out, BrokenObject* broken) {
    if (!begin_map()) return false;
    // Where the value of the member being read starts, while one is being read.
    std::size_t open_value = kNoOpenValue;
    const ValueSieve* sieve = sieve_;
    if (sieve == nullptr) {
        ReadStacks& stacks = read_stacks();
        StagingStack<Member>& members = stacks.members;
        const StackMark<Member> mark(members);
        std::string_view key;
        // A failed read leaves the members read so far in `broken`, the open one apart.
        const auto keep_broken = [&](bool member_open) {
            if (broken == nullptr) return false;
            if (member_open) keep_open_member(*broken, members, open_value);
            Value kept;
            sorted_members(members, mark.base(), stacks.order, arena_, kept);
            broken->members = std::move(kept.as_object());
            return false;
        };
        for (bool first = true;; first = false) {
            if (!next_key(first, key)) {
                if (!ok()) return keep_broken(false);
                break;
            }
            // The key may be a view of the reader's scratch text: it is copied before the
            // value is read, straight into the member's key.
            ::new (static_cast<void*>(members.room())) Member{arena_.string_of(key), Value()};
            members.push();
            if (!within_allowance(kWaitingBytes<Member>) || !read_colon()) {
                members.pop_back();
                return keep_broken(false);
            }
            const int c = peek();
            if (broken != nullptr) open_value = pos_;
            if (c == '[' || c == '{') {
                // Reading a container pushes members, which may move this one.
                const std::size_t index = members.size() - 1;
                Value child;
                if (!(c == '[' ? parse_array(child) : parse_object(child))) return keep_broken(true);
                members[index].value = std::move(child);
            } else if (!parse_value(members.back().value)) {
                return keep_broken(true);
            }
        }
        // The room they were counted for is taken now.
        waiting_bytes_ -= (members.size() - mark.base()) * kWaitingBytes<Member>;
        sorted_members(members, mark.base(), stacks.order, arena_, out);
        return within_allowance(0);
    }
    std::size_t sift_at = kFirstSift;
    std::vector<Member> members;
    // A failed read leaves the members read so far in `broken`, the open one apart.
    const auto keep_broken = [&](bool member_open) {
        if (broken == nullptr) return false;
        if (member_open) keep_open_member(*broken, members, open_value);
        sift_members(*sieve, members);
        broken->members = Object::from_members(std::move(members));
        return false;
    };
    for (bool first = true;; first = false) {
        const int c = peek();
        // The key is decoded straight into its member (next_key would hand out a view).
        if (!first) {
            if (c == '}') {
                ++pos_;
                leave_nesting();
                break;
            }
            if (c < 0) return keep_broken(fail_eof("EOF while parsing an object"));
            if (c != ',') return keep_broken(fail_here("expected `,` or `}`"));
            ++pos_;
            const int after = peek();
            if (after == '}') return keep_broken(fail_here("trailing comma"));
            if (after < 0) return keep_broken(fail_eof("EOF while parsing a value"));
            if (after != '"') return keep_broken(fail_here("key must be a string"));
        } else {
            if (c == '}') {
                ++pos_;
                leave_nesting();
                break;
            }
            if (c < 0) return keep_broken(fail_eof("EOF while parsing an object"));
            if (c != '"') return keep_broken(fail_here("key must be a string"));
        }
        // Counted as waiting for good: the object's own storage takes the members kept.
        members.emplace_back();
        if (!within_allowance(kWaitingBytes<Member>) || !read_string(members.back().key) || !read_colon()) {
            members.pop_back();
            return keep_broken(false);
        }
        sieve_ = &sieve->member_sieve(members.back().key);
        if (broken != nullptr) {
            (void)peek();
            open_value = pos_;
        }
        const bool read = parse_value(members.back().value);
        sieve_ = sieve;
        if (!read) return keep_broken(true);
        if (members.size() >= sift_at) {
            sift_members(*sieve, members);
            sift_at = std::max(kFirstSift, 2 * members.size());
        }
    }
    sift_members(*sieve, members);
    out = Value(Object::from_members(std::move(members)));
    return true;
}

bool TextReader::read_value(Value& out) { return parse_value(out) && within_allowance(0); }

bool TextReader::skip_value() {
    return skip_value_within(std::numeric_limits<std::size_t>::max(), false);
}

bool TextReader::check_value() { return skip_value_within(kMaxNesting - depth_, true); }

// Walks one value with a stack of open containers (one bit each) instead of recursion, so
// any depth that fits in memory is fine. `levels` bounds the nesting when the caller wants
// the usual limit; `check_ranges` also refuses numbers beyond the double range.
bool TextReader::skip_value_within(std::size_t levels, bool check_ranges) {
    std::vector<bool> open;  // true: object
    for (;;) {
        // A value is expected here.
        int c = peek();
        if (c == '[' || c == '{') {
            ++pos_;
            if (open.size() >= levels) return fail("recursion limit exceeded");
            const bool object = c == '{';
            open.push_back(object);
            const int next = peek();
            if (object) {
                if (next == '}') {
                    ++pos_;
                    open.pop_back();
                } else if (next == '"') {
                    ++pos_;
                    if (!scan_string<false>(nullptr) || !read_colon()) return false;
                    continue;
                } else if (next < 0) {
                    return fail_eof("EOF while parsing an object");
                } else {
                    return fail_here("key must be a string");
                }
            } else {
                if (next == ']') {
                    ++pos_;
                    open.pop_back();
                } else {
                    if (next < 0) return fail_eof("EOF while parsing a list");
                    continue;
                }
            }
        } else if (c == '"') {
            ++pos_;
            if (!scan_string<false>(nullptr)) return false;
        } else if (c == 'n' || c == 't' || c == 'f') {
            Value ignored;
            if (!read_literal(ignored)) return false;
        } else if (c == '-' || is_digit(c)) {
            NumberToken number;
            if (!scan_number(check_ranges ? &number : nullptr)) return false;
        } else if (c < 0) {
            return fail_eof("EOF while parsing a value");
        } else {
            return fail_here("expected value");
        }
        // After a value: close finished containers until another value is due.
        for (;;) {
            if (open.empty()) return true;
            c = peek();
            if (open.back()) {
                if (c == '}') {
                    ++pos_;
                    open.pop_back();
                    continue;
                }
                if (c < 0) return fail_eof("EOF while parsing an object");
                if (c != ',') return fail_here("expected `,` or `}`");
                ++pos_;
                c = peek();
                if (c == '}') return fail_here("trailing comma");
                if (c < 0) return fail_eof("EOF while parsing a value");
                if (c != '"') return fail_here("key must be a string");
                ++pos_;
                if (!scan_string<false>(nullptr) || !read_colon()) return false;
                break;
            }
            if (c == ']') {
                ++pos_;
                open.pop_back();
                continue;
            }
            if (c < 0) return fail_eof("EOF while parsing a list");
            if (c != ',') return fail_here("expected `,` or `]`");
            ++pos_;
            if (peek() == ']') return fail_here("trailing comma");
            break;
        }
    }
}

bool TextReader::finish() {
    if (peek() >= 0) return fail_here("trailing characters");
    return true;
}

TextReader::StreamStep TextReader::read_stream_value(Value* out) {
    const int c = peek();
    if (c < 0) return StreamStep::End;
    const bool scalar = c != '[' && c != '{' && c != '"';
    const bool read = out ? parse_value(*out) && within_allowance(0) : check_value();
    if (!read) return StreamStep::Failed;
    if (scalar && pos_ < size_) {
        switch (data_[pos_]) {
            case ' ': case '\t': case '\n': case '\r':
            case '"': case '[': case ']': case '{': case '}': case ',': case ':': break;
            default: (void)fail_here("trailing characters"); return StreamStep::Failed;  // kept as the error
        }
    }
    return StreamStep::Value;
}

TextReader::StreamStep TextReader::pass_over_scalars(std::size_t& passed) {
    for (bool after_scalar = false;; after_scalar = true) {
        const int c = peek();
        if (c < 0) return StreamStep::End;
        if (c == '{' || c == '[') return StreamStep::Value;
        if (read_stream_value(nullptr) == StreamStep::Failed) return after_scalar ? StreamStep::End : StreamStep::Failed;
        ++passed;
    }
}

// ---- entry points --------------------------------------------------------------------------

Result<Value> json_value_from_str(std::string_view text) {
    TextReader reader(text);
    Value value;
    if (!reader.read_value(value) || !reader.finish()) return std::unexpected(reader.to_error());
    return value;
}

namespace {

ValueStream read_stream(std::string_view text, std::size_t keep, const ValueSieve* sieve,
                        std::optional<BrokenObject>* broken, StreamScalars scalars) {
    ValueStream stream;
    TextReader reader(text);
    reader.set_sieve(sieve);
    BrokenObject broken_object;
    for (;;) {
        if (scalars == StreamScalars::passed_over) {
            const auto ahead = reader.pass_over_scalars(stream.passed_over);
            if (ahead == TextReader::StreamStep::End) break;
            if (ahead == TextReader::StreamStep::Failed) {
                stream.error = reader.error();
                break;
            }
        }
        Value value;
        const bool kept = stream.count < keep;
        // Only a kept value is built, so only a kept object can leave what it read.
        reader.keep_broken_object(kept && broken != nullptr ? &broken_object : nullptr);
        const bool object = reader.peek() == '{';
        const auto step = reader.read_stream_value(kept ? &value : nullptr);
        if (step == TextReader::StreamStep::End) break;
        if (step == TextReader::StreamStep::Failed) {
            stream.error = reader.error();
            if (kept && object && broken != nullptr) *broken = std::move(broken_object);
            break;
        }
        ++stream.count;
        if (kept) stream.values.push_back(std::move(value));
    }
    return stream;
}

}  // namespace

ValueStream read_json_value_stream(std::string_view text, std::size_t keep, const ValueSieve* sieve,
                                   StreamScalars scalars) {
    return read_stream(text, keep, sieve, nullptr, scalars);
}

ValueStream read_json_value_stream(std::string_view text, std::size_t keep, const ValueSieve* sieve,
                                   std::optional<BrokenObject>& broken, StreamScalars scalars) {
    broken.reset();
    return read_stream(text, keep, sieve, &broken, scalars);
}

}  // namespace vkr::json
