#include "json/writer.h"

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

void append_decimal(std::string& out, std::uint64_t number, bool negative) {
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

}  // namespace

void json_write_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* p = text.data();
    const char* end = p + text.size();
    const char* span = p;
    while (p != end) {
        const char escape = kEscapeTable[static_cast<unsigned char>(*p)];
        if (escape == 0) {
            ++p;
            continue;
        }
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

void json_write_u64(std::string& out, std::uint64_t number) { append_decimal(out, number, false); }

void json_write_i64(std::string& out, std::int64_t number) {
    // The magnitude of the smallest i64 does not fit an i64; negate in unsigned arithmetic.
    const bool negative = number < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    append_decimal(out, magnitude, negative);
}

void json_write_number(std::string& out, double number) {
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

namespace {

void write_scalar(const Value& value, std::string& out) {
    switch (value.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += *value.get_bool() ? "true" : "false"; break;
        case Kind::Number:
            switch (value.number_kind()) {
                case NumberKind::Unsigned: json_write_u64(out, value.unsigned_value()); break;
                case NumberKind::Negative: json_write_i64(out, value.negative_value()); break;
                case NumberKind::Float: json_write_number(out, value.float_value()); break;
            }
            break;
        case Kind::String: json_write_string(out, value.as_string()); break;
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

template <bool Pretty>
void write_value(const Value& root, std::string& out) {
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
                json_write_string(out, member.key);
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
