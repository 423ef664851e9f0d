#include "json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "json/reader.h"

namespace vkr::json {

namespace {

// 0: copied as is; otherwise the character after the backslash ('u' for \u00xx).
constexpr std::array<char, 256> kEscapeTable = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

// The writers' output: bytes stored through a cursor into a string grown ahead of it, and
// the string cut back to what was written when the sink closes. Each byte then costs a
// store instead of a library call (the push_back of a std::string is not inlined), which
// was a sixth of writing a large text. Offers the few members of std::string the
// writing code uses, so that the same code writes to either.
class Sink {
public:
    explicit Sink(std::string& out) noexcept : out_(out), cursor_(out.data() + out.size()), end_(cursor_) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { out_.resize(size()); }

    std::size_t size() const noexcept { return static_cast<std::size_t>(cursor_ - out_.data()); }
    void reserve(std::size_t total) {
        if (total > static_cast<std::size_t>(end_ - out_.data())) grow(total);
    }
    void push_back(char c) {
        if (cursor_ == end_) grow(size() + 1);
        *cursor_++ = c;
    }
    void append(const char* bytes, std::size_t count) {
        reserve(size() + count);
        std::memcpy(cursor_, bytes, count);
        cursor_ += count;
    }
    void append(std::size_t count, char c) {
        reserve(size() + count);
        std::memset(cursor_, c, count);
        cursor_ += count;
    }
    Sink& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }

private:
    // The string's length covers the room ahead of the cursor until the sink closes.
    void grow(std::size_t total) {
        const std::size_t used = size();
        const std::size_t room = std::max({total, out_.capacity(), std::size_t{64}});
        const std::size_t length = room > out_.capacity() ? std::max(room, 2 * out_.capacity()) : room;
        out_.resize_and_overwrite(length, [](char*, std::size_t n) noexcept { return n; });
        cursor_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    char* cursor_;
    char* end_;
};

template <typename Out>
void append_decimal(Out& out, std::uint64_t number, bool negative) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    if (negative) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
}

// True when any of the eight bytes is written escaped: a quote, a backslash or a byte
// below 0x20.
inline bool word_has_escape(std::uint64_t w) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    const std::uint64_t quote = has_zero(w ^ (kOnes * '"'));
    const std::uint64_t backslash = has_zero(w ^ (kOnes * '\\'));
    const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
    return (quote | backslash | control) != 0;
}

template <typename Out>
void write_string(Out& out, std::string_view text) {
    // Room for the text unescaped and its quotes; only escapes can make it grow again.
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    const char* span = p;
    for (;;) {
        // Runs of plain bytes are passed eight at a time, then the word that holds an
        // escaped byte (or the last few bytes) one at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word_has_escape(word)) break;
            p += 8;
        }
        const char* stop = end - p >= 8 ? p + 8 : end;
        while (p != stop && kEscapeTable[static_cast<unsigned char>(*p)] == 0) ++p;
        if (p == stop) {
            if (p == end) break;
            continue;
        }
        const char escape = kEscapeTable[static_cast<unsigned char>(*p)];
        out.append(span, static_cast<std::size_t>(p - span));
        if (escape == 'u') {
            static constexpr char kHex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(*p);
            const char unicode[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
            out.append(unicode, 6);
        } else {
            const char pair[2] = {'\\', escape};
            out.append(pair, 2);
        }
        span = ++p;
    }
    out.append(span, static_cast<std::size_t>(end - span));
    out.push_back('"');
}

template <typename Out>
void write_number(Out& out, double number);

}  // namespace

void json_write_string(std::string& out, std::string_view text) { write_string(out, text); }

void json_write_u64(std::string& out, std::uint64_t number) { append_decimal(out, number, false); }

void json_write_i64(std::string& out, std::int64_t number) {
    // The magnitude of the smallest i64 does not fit an i64; negate in unsigned arithmetic.
    const bool negative = number < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    append_decimal(out, magnitude, negative);
}

void json_write_number(std::string& out, double number) { write_number(out, number); }

namespace {

template <typename Out>
void write_number(Out& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    // The shortest round-trip digits come from to_chars in scientific form ("-1.25e+16");
    // the notation is then rebuilt from the digits and the exponent.
    char sci[40];
    const auto result = std::to_chars(sci, sci + sizeof sci, number, std::chars_format::scientific);
    const char* p = sci;
    const char* end = result.ptr;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[24];
    std::size_t count = 0;
    while (p != end && *p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, count);
        } else if (count > static_cast<std::size_t>(exponent) + 1) {
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            out.append(digits, whole);
            out.push_back('.');
            out.append(digits + whole, count - whole);
        } else {
            out.append(digits, count);
            out.append(static_cast<std::size_t>(exponent) + 1 - count, '0');
            out += ".0";
        }
        return;
    }
    out.push_back(digits[0]);
    if (count > 1) {
        out.push_back('.');
        out.append(digits + 1, count - 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    append_decimal(out, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent), false);
}

void write_scalar(const Value& value, Sink& out) {
    switch (value.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += *value.get_bool() ? "true" : "false"; break;
        case Kind::Number:
            switch (value.number_kind()) {
                case NumberKind::Unsigned: append_decimal(out, value.unsigned_value(), false); break;
                case NumberKind::Negative: {
                    // The magnitude of the smallest i64 does not fit an i64; negate in
                    // unsigned arithmetic.
                    const std::int64_t number = value.negative_value();
                    append_decimal(out, 0 - static_cast<std::uint64_t>(number), number < 0);
                    break;
                }
                case NumberKind::Float: write_number(out, value.float_value()); break;
            }
            break;
        case Kind::String: write_string(out, value.as_string()); break;
        case Kind::Written: out += value.written_text(); break;
        case Kind::Array:
        case Kind::Object: break;
    }
}

// Both writers walk the value with a stack of open containers instead of recursing.
struct OpenContainer {
    const Value* container;
    std::size_t next;
};

// With `Drain`, each string and written text is let go of once it is written; the caller
// hands over a value it owns and no longer needs.
template <bool Pretty, bool Drain = false>
void write_value(const Value& root, std::string& text) {
    Sink out(text);
    std::vector<OpenContainer> open;
    auto newline = [&] {
        if constexpr (Pretty) {
            out.push_back('\n');
            out.append(open.size() * 2, ' ');
        }
    };
    // The pretty form of a written value is laid out from its tree; the trees live here
    // until the end, since the stack may point into them.
    std::deque<Value> read_back;
    const Value* current = &root;
    for (;;) {
        if constexpr (Pretty) {
            if (current->is_written()) {
                if (Result<Value> tree = json_value_from_str(current->written_text())) {
                    current = &read_back.emplace_back(std::move(*tree));
                }
            }
        }
        // Write `current`: a scalar whole, a container's opening (or all of it when empty).
        if (const Array* array = current->if_array()) {
            if (array->empty()) {
                out += "[]";
            } else {
                out.push_back('[');
                open.push_back({current, 0});
            }
        } else if (const Object* object = current->if_object()) {
            if (object->empty()) {
                out += "{}";
            } else {
                out.push_back('{');
                open.push_back({current, 0});
            }
        } else {
            write_scalar(*current, out);
            if constexpr (Drain) {
                if (current->is_string() || current->is_written()) const_cast<Value&>(*current) = Value();
            }
        }
        // Find the next value to write, closing every container that is done.
        current = nullptr;
        while (!open.empty()) {
            OpenContainer& top = open.back();
            const bool is_array = top.container->is_array();
            const std::size_t size =
                is_array ? top.container->as_array().size() : top.container->as_object().size();
            if (top.next == size) {
                open.pop_back();
                newline();
                out.push_back(is_array ? ']' : '}');
                continue;
            }
            if (top.next > 0) out.push_back(',');
            newline();
            if (is_array) {
                current = &top.container->as_array()[top.next];
            } else {
                const Member& member = top.container->as_object().member_at(top.next);
                write_string(out, member.key);
                if constexpr (Pretty) {
                    out += ": ";
                } else {
                    out.push_back(':');
                }
                current = &member.value;
            }
            ++top.next;
            break;
        }
        if (current == nullptr) return;
    }
}

}  // namespace

namespace {

// A new text is written into a per-thread buffer that keeps its capacity, then copied out
// at its exact size: growing a fresh string by doubling costs a fresh allocation (and, for
// large texts, fresh pages) at every step, which made writing a 2 MiB text several times
// slower than the writing itself. Buffers that grew very large are released again.
template <bool Pretty>
std::string text_of(const Value& value) {
    constexpr std::size_t kKeptCapacity = std::size_t{8} << 20;
    thread_local std::string scratch;
    scratch.clear();
    write_value<Pretty>(value, scratch);
    std::string text(scratch);
    if (scratch.capacity() > kKeptCapacity) std::string().swap(scratch);
    return text;
}

}  // namespace

void write_json_compact(const Value& value, std::string& out) { write_value<false>(value, out); }

std::string compact_json_text(const Value& value) { return text_of<false>(value); }

std::size_t json_written_string_size(std::string_view text) {
    std::size_t size = text.size() + 2;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (!word_has_escape(word)) {
                p += 8;
                continue;
            }
        }
        const char escape = kEscapeTable[static_cast<unsigned char>(*p++)];
        if (escape != 0) size += escape == 'u' ? 5 : 1;
    }
    return size;
}

std::size_t json_compact_size(const Value& root) {
    std::size_t size = 0;
    std::vector<const Value*> pending{&root};
    std::string scalar;
    while (!pending.empty()) {
        const Value& value = *pending.back();
        pending.pop_back();
        if (const Array* array = value.if_array()) {
            size += array->empty() ? 2 : 1 + array->size();
            for (const Value& element : *array) pending.push_back(&element);
        } else if (const Object* object = value.if_object()) {
            size += object->empty() ? 2 : 1 + 2 * object->size();
            for (std::size_t i = 0; i < object->size(); ++i) {
                const Member& member = object->member_at(i);
                size += json_written_string_size(member.key);
                pending.push_back(&member.value);
            }
        } else if (value.is_string()) {
            size += json_written_string_size(value.as_string());
        } else if (value.is_written()) {
            size += value.written_text().size();
        } else {
            scalar.clear();
            {
                Sink out(scalar);
                write_scalar(value, out);
            }
            size += scalar.size();
        }
    }
    return size;
}

void write_json_compact_draining(Value&& value, std::string& out) {
    // Sized once: a text grown by doubling holds its old and its new storage side by side
    // at each step, which for a reply of several MB was the largest memory of the call.
    // The room to spare is for what the caller puts around the text.
    constexpr std::size_t kRoomAround = 64;
    out.reserve(out.size() + json_compact_size(value) + kRoomAround);
    write_value<false, true>(value, out);
}

void write_json_pretty(const Value& value, std::string& out) { write_value<true>(value, out); }

std::string pretty_json_text(const Value& value) { return text_of<true>(value); }

void json_write_map_entry(std::string& out, bool first, std::string_view key, const Value& value) {
    if (!first) out.push_back(',');
    json_write_string(out, key);
    out.push_back(':');
    write_json_compact(value, out);
}

void json_write_value_array(std::string& out, std::span<const Value> values) {
    out.push_back('[');
    bool first = true;
    for (const Value& value : values) {
        if (!first) out.push_back(',');
        first = false;
        write_json_compact(value, out);
    }
    out.push_back(']');
}

void json_write_string_set(std::string& out, const std::set<std::string>& strings) {
    out.push_back('[');
    bool first = true;
    for (const std::string& text : strings) {
        if (!first) out.push_back(',');
        first = false;
        json_write_string(out, text);
    }
    out.push_back(']');
}

}  // namespace vkr::json
