#pragma once
// The strings of a text of JSON containers one after another (one document, or JSON Lines),
// found as the text is read, without building its values: a document of 2 MiB may hold half
// a million strings, and a reader that looks for the few that matter need not hold a node for
// each, nor pay for more than one look at each byte. What the strict reader refuses of a
// text's structure (a cut text, a line break inside a string, a missing comma or colon, an
// unknown escape, nesting past its limit) ends the walk as no containers; a number is taken
// as far as a number's glyphs go.
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"

namespace vkr::json {

struct ContainerString {
    std::string_view key;     // the member's key, decoded; empty for an element of an array
    std::string_view quoted;  // the string as the text writes it, its quotes and escapes kept
    std::size_t depth = 0;    // 1 inside a container at the top, 2 inside one within it ...
    std::size_t value = 0;    // which container at the top holds it: 0 for the first
    bool escaped = false;     // it holds an escape: its text differs from what it stands for
};

enum class WalkEnd {
    whole,           // every string was handed out
    stopped,         // the taker asked to stop
    not_containers,  // the text is no JSON containers one after another
};

namespace detail {

inline bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline std::size_t after_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && is_json_blank(text[at])) ++at;
    return at;
}
// The bytes a string holds as they are: no quote, no escape, no control character.
inline constexpr std::array<bool, 256> kPlainStringByte = [] {
    std::array<bool, 256> plain{};
    for (std::size_t c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();
// Past an escape at `at` (its backslash); none where no escape reads.
std::optional<std::size_t> escape_end(std::string_view text, std::size_t at);
// From the opening quote at `at`: past the closing one; none where no string reads. Most
// strings hold no escape: their bytes are passed here, at once. `escaped` tells whether it
// held one.
inline std::optional<std::size_t> string_end(std::string_view text, std::size_t at, bool& escaped) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    escaped = false;
    for (++at;;) {
        while (at < text.size() && kPlainStringByte[bytes[at]]) ++at;
        if (at == text.size() || bytes[at] < 0x20) return std::nullopt;
        if (bytes[at] == '"') return at + 1;
        escaped = true;
        const std::optional<std::size_t> end = escape_end(text, at);
        if (!end) return std::nullopt;
        at = *end;
    }
}
// A number (as far as a number's glyphs go) or a literal from `at`: past it.
std::optional<std::size_t> scalar_end(std::string_view text, std::size_t at);
// The key between the quotes at [begin, end), decoded into `scratch` when it held an escape.
std::optional<std::string_view> key_at(std::string_view text, std::size_t begin, std::size_t end, bool escaped,
                                       std::string& scratch);

}  // namespace detail

// How the walk of one container at the top ended.
struct ContainerWalk {
    enum class End {
        closed,   // it closed: `at` is past it
        stopped,  // the taker asked to stop
        broken,   // the strict reader refuses it from some byte on (or the text ends in it)
    };
    End end = End::closed;
    std::size_t at = 0;
};

// Hands each string value of the container that opens at `at` (a brace or a bracket) to
// `take`, as walk_container_strings does, `value` being which container at the top it is;
// where it ends, and how. The open containers are one flag each, as deep as the strict
// reader allows.
template <typename Take>
ContainerWalk walk_container(std::string_view text, std::size_t at, std::size_t value, Take&& take) {
    using detail::after_blanks;
    std::array<bool, kMaxNesting> object{};  // the open containers: true for an object
    std::size_t depth = 0;
    std::string_view key;
    std::string scratch;
    ContainerWalk walk;
    const auto broken = [&] {
        walk.end = ContainerWalk::End::broken;
        walk.at = at;
        return walk;
    };
    // A member's key and its colon, from `at`: then its value is due.
    bool escaped = false;
    const auto read_key = [&] {
        const std::optional<std::size_t> end =
            at < text.size() && text[at] == '"' ? detail::string_end(text, at, escaped) : std::nullopt;
        const std::optional<std::string_view> read =
            end ? detail::key_at(text, at, *end, escaped, scratch) : std::nullopt;
        at = end ? after_blanks(text, *end) : text.size();
        if (!read || at == text.size() || text[at] != ':') return false;
        key = *read;
        ++at;
        return true;
    };
    at = after_blanks(text, at);
    if (at == text.size() || (text[at] != '{' && text[at] != '[')) return broken();
    for (;;) {
        // A value is due here (at first: the container itself).
        at = after_blanks(text, at);
        if (at == text.size()) return broken();
        const char c = text[at];
        if (c == '{' || c == '[') {
            if (depth == object.size()) return broken();
            object[depth++] = c == '{';
            at = after_blanks(text, at + 1);
            if (at < text.size() && text[at] == (c == '{' ? '}' : ']')) {
                ++at;
                --depth;
            } else if (c == '[' || read_key()) {
                continue;  // its first value is due
            } else {
                return broken();
            }
        } else if (c == '"') {
            const std::optional<std::size_t> end = detail::string_end(text, at, escaped);
            if (!end) return broken();
            if (!take(ContainerString{.key = object[depth - 1] ? key : std::string_view(),
                                      .quoted = text.substr(at, *end - at),
                                      .depth = depth,
                                      .value = value,
                                      .escaped = escaped})) {
                walk.end = ContainerWalk::End::stopped;
                walk.at = *end;
                return walk;
            }
            at = *end;
        } else {
            const std::optional<std::size_t> end = detail::scalar_end(text, at);
            if (!end) return broken();
            at = *end;
        }
        // After a value: close the containers it ends, until another value is due.
        bool due = false;
        while (depth > 0 && !due) {
            at = after_blanks(text, at);
            if (at == text.size()) return broken();
            if (text[at] == (object[depth - 1] ? '}' : ']')) {
                ++at;
                --depth;
                continue;
            }
            if (text[at] != ',') return broken();
            at = after_blanks(text, at + 1);
            due = true;
            if (object[depth - 1] && !read_key()) return broken();
        }
        if (!due) break;  // the container at the top closed
    }
    walk.at = at;
    return walk;
}

// Hands each string value of `text` (keys are not values) to `take`, in the order they stand;
// `take` answers whether to go on. The views it gets live as long as `text`, but a key that
// held an escape only until the next call.
template <typename Take>
WalkEnd walk_container_strings(std::string_view text, Take&& take) {
    std::size_t values = 0;
    for (std::size_t at = detail::after_blanks(text, 0); at < text.size();) {
        if (text[at] != '{' && text[at] != '[') return WalkEnd::not_containers;
        const ContainerWalk walk = walk_container(text, at, values++, take);
        if (walk.end == ContainerWalk::End::stopped) return WalkEnd::stopped;
        if (walk.end == ContainerWalk::End::broken) return WalkEnd::not_containers;
        at = detail::after_blanks(text, walk.at);
    }
    return WalkEnd::whole;
}

// Where the container that opens at `at` ends, and how, its strings read past.
inline ContainerWalk skim_container(std::string_view text, std::size_t at) {
    return walk_container(text, at, 0, [](const ContainerString&) { return true; });
}

// Where a string of JSON text around a byte stands, as the text writes it (its escapes kept,
// its quotes left out): from past the nearest quote before the byte that no backslash escapes,
// to the nearest such quote from the byte on. In JSON containers every quote inside a string is
// escaped and none outside is, so for a byte of a string this is that string, found without
// reading the text before it.
struct StringSpan {
    std::size_t begin = 0;
    std::size_t end = 0;  // the closing quote, or the text's end
};
namespace detail {
// Whether the byte at `at` is a quote that opens or closes a string: no odd run of backslashes
// (back to `floor`) escapes it.
inline bool is_string_quote(std::string_view text, std::size_t at, std::size_t floor) {
    if (text[at] != '"') return false;
    std::size_t run = 0;
    while (at > floor + run && text[at - 1 - run] == '\\') ++run;
    return run % 2 == 0;
}
}  // namespace detail

// The look back goes no further than `floor`: the closing quote of a string before, or the
// text's start.
inline StringSpan string_around(std::string_view text, std::size_t at, std::size_t floor = 0) {
    StringSpan span{.begin = floor, .end = text.size()};
    for (std::size_t quote = at; quote > floor;) {
        if (detail::is_string_quote(text, --quote, floor)) {
            span.begin = quote + 1;
            break;
        }
    }
    for (std::size_t from = at; from < text.size();) {
        const void* found = std::memchr(text.data() + from, '"', text.size() - from);
        if (found == nullptr) break;
        const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        if (detail::is_string_quote(text, quote, floor)) {
            span.end = quote;
            break;
        }
        from = quote + 1;
    }
    return span;
}

// The string a quoted JSON string (as ContainerString::quoted holds it) stands for; none when
// it does not read as one.
std::optional<std::string> decoded_string(std::string_view quoted);

}  // namespace vkr::json
