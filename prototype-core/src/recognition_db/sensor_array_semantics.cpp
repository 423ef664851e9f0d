#include "recognition_db/sensor_array_semantics.h"

#include <cstdint>
#include <optional>
#include <string>

#include "text/regex.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::recognition_db {
namespace {

// "sensor array", up to 60 characters of the array's name on the same line, a word "is",
// an optional colon and all the white space after it (so a first value may stand on the
// next line).
const text::FixedRegex kLabel{R"((?i)sensor\s+array[^\r\n\\]{0,60}?\bis\s*:?\s+)"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of a token written wholly as "0x"/"0X" plus hex digits or as decimal digits,
// when it fits 64 bits; anything else has no value. Leading zeros never overflow.
std::optional<std::uint64_t> exact_number_value(std::string_view token) {
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
    const std::string_view digits = hex ? token.substr(2) : token;
    const std::uint64_t base = hex ? 16 : 10;
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        const int digit = hex ? hex_digit_value(c) : (is_ascii_digit(c) ? c - '0' : -1);
        if (digit < 0) return std::nullopt;
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / base) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string canonical_hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

json::Value set_bit_positions(std::uint64_t value) {
    json::Array positions;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if ((value >> bit) & 1U) positions.emplace_back(bit);
    }
    return json::Value(std::move(positions));
}

json::Value value_record(std::string_view token, std::size_t start_byte, std::optional<std::uint64_t> value) {
    // Built in one go: a report may hold many arrays, and member-by-member inserts grew
    // each record several times.
    return json::Object{
        {"component_meaning", nullptr},
        {"end_byte", start_byte + token.size()},
        {"hex", value ? json::Value(canonical_hex(*value)) : json::Value()},
        {"raw", std::string(token)},
        {"set_bit_positions_arithmetic_only", value ? set_bit_positions(*value) : json::Value()},
        {"start_byte", start_byte},
        {"status", value ? "EXACT_SYNTAX_NOT_VERIFIED" : "AMBIGUOUS"},
        {"value", value ? json::Value(*value) : json::Value()},
    };
}

// Reads the comma-separated values after a label, from byte `at`. A list ends at the first
// token that is no number at all, at anything after a token but white space and the comma,
// and after the first value whose comma-separated piece holds a line break or backslash.
// The scan never looks past what it consumes, so many labels in a long text stay linear.
records::CappedArray read_values(std::string_view text, std::size_t at) {
    records::CappedArray values(kMaxSensorArrayLabelValues);
    const auto white_space_at = [&](std::size_t offset) -> std::size_t {
        const std::optional<text::Utf8Scalar> scalar = text::next_scalar(text, offset);
        return scalar && text::is_white_space(scalar->value) ? scalar->length : 0;
    };
    for (;;) {
        bool line_break_in_piece = false;
        while (at < text.size()) {
            const std::size_t length = white_space_at(at);
            if (length == 0) break;
            if (text[at] == '\n' || text[at] == '\r') line_break_in_piece = true;
            at += length;
        }
        const std::size_t token_start = at;
        while (at < text.size() && text[at] != ',' && text[at] != '\\' && white_space_at(at) == 0) {
            const std::optional<text::Utf8Scalar> scalar = text::next_scalar(text, at);
            at += scalar ? scalar->length : 1;
        }
        const std::string_view token = text.substr(token_start, at - token_start);
        if (token.empty()) break;
        const std::optional<std::uint64_t> value = exact_number_value(token);
        if (!value && !is_ascii_digit(token[0]) && token[0] != 'O') break;
        if (!values.admits()) break;
        values.push_back(value_record(token, token_start, value));

        while (at < text.size()) {
            const std::size_t length = white_space_at(at);
            if (length == 0) break;
            if (text[at] == '\n' || text[at] == '\r') line_break_in_piece = true;
            at += length;
        }
        if (at >= text.size() || text[at] != ',') break;  // end of text, or more in the piece
        if (line_break_in_piece) break;
        ++at;  // the comma
    }
    return values;
}

}  // namespace

records::CappedArray sensor_array_numeric_semantics(std::string_view text) {
    records::CappedArray observations(kMaxSensorArrayLabels);
    const Result<text::Subject> subject = text::Subject::from(text);
    const Result<const text::Regex*> label = kLabel.get();
    if (!subject || !label) return observations;
    std::size_t from = 0;
    while (from <= text.size()) {
        Result<std::optional<text::Match>> found = (*label)->find(*subject, from);
        if (!found || !*found) break;
        if (!observations.admits()) break;
        const text::Match& match = **found;
        json::Object observation;
        observation.reserve(2);
        observation.insert("raw", std::string(match.text()));
        records::insert_capped(observation, "values", read_values(text, match.end()));
        observations.push_back(json::Value(std::move(observation)));
        from = match.end();
    }
    return observations;
}

void insert_numeric_observations(json::Object& record, std::string_view text) {
    records::insert_capped(record, kNumericObservationsKey, sensor_array_numeric_semantics(text));
}

}  // namespace vkr::recognition_db
