#include "smc_observation/smc_observation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dorer_core/dorer_log.h"
#include "record_lists/capped_list.h"
#include "smc_observation/smc_glyphs.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::smc {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr std::string_view kAmbiguous = "AMBIGUOUS_NO_CHARACTER_REPAIR";
constexpr std::string_view kReconciled = "OCR_RECONCILED_NOT_HARDWARE_VERIFIED";
constexpr std::string_view kConfusionReason = "CLOSED_CONFUSION_SET_NUMERIC_CONTEXT";

// The sensor-array lines end where the panic message gives way to its trailing sections.
constexpr std::array<std::string_view, 5> kWindowMarkers{"debugger message:", "faulting task", "backtrace",
                                                         "loaded kexts:", "aslr slide:"};

// A label may follow a line break or tab escaped in JSON text (backslash and n, r or t);
// the match then begins at the backslash.
const text::FixedRegex kLabel{
    R"((?i)(?:\\[nrt]|\b)([SF])\s*\.\s*sensor\s*(array\s*)?([0-9OIl|]+)(?:(\s*-\s*|[ \t]+)([0-9OIl|]{1,2}))?\s*is\s*:?\s*)"};

std::size_t window_end(std::string_view text) {
    std::size_t end = text.size();
    for (std::string_view marker : kWindowMarkers) {
        const std::size_t at = text::find_ascii_ci(text, marker);
        if (at != std::string_view::npos) end = std::min(end, at);
    }
    return end;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool all_ascii_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_digit); }
bool starts_value(char c) { return is_ascii_digit(c) || c == 'O' || c == 'o'; }

std::optional<text::Utf8Scalar> scalar_at(std::string_view text, std::size_t offset) {
    return text::next_scalar(text, offset);
}

std::size_t skip_white_space(std::string_view text, std::size_t at) {
    while (const auto scalar = scalar_at(text, at)) {
        if (!text::is_white_space(scalar->value)) break;
        at += scalar->length;
    }
    return at;
}

// The longest run of characters other than comma, white space, backslash and semicolon;
// the scan stops once the run is past the longest value token we read.
std::size_t token_end(std::string_view text, std::size_t at) {
    const std::size_t start = at;
    while (const auto scalar = scalar_at(text, at)) {
        if (at - start > kMaxValueTokenBytes) break;
        const char32_t c = scalar->value;
        if (c == U',' || c == U'\\' || c == U';' || text::is_white_space(c)) break;
        at += scalar->length;
    }
    return at;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

void insert_number_fields(Object& record, std::optional<std::uint64_t> number) {
    if (!number) {
        for (std::string_view key : {"decimal", "hex", "set_bit_positions", "value"}) record.insert(std::string(key), Value());
        return;
    }
    char hex[17];
    const auto hex_end = std::to_chars(hex, hex + sizeof hex, *number, 16).ptr;
    std::string hex_text = "0x";
    for (const char* p = hex; p != hex_end; ++p) hex_text.push_back(text::ascii_upper(*p));
    Array bits;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if ((*number >> bit) & 1u) bits.push_back(Value(bit));
    }
    record.insert("decimal", std::to_string(*number));
    record.insert("hex", std::move(hex_text));
    record.insert("set_bit_positions", Value(std::move(bits)));
    record.insert("value", *number);
}

Value value_reconciliation(std::string_view token) {
    NormalizedGlyphs normalized = smc_normalize_numeric_glyphs(token);
    if (normalized.substitutions.empty()) return Value();
    const std::optional<std::uint64_t> number = smc_parse_numeric_token(normalized.token);
    if (!number) return Value();
    Object record;
    insert_number_fields(record, number);
    record.insert("normalized", std::move(normalized.token));
    record.insert("reason", std::string(kConfusionReason));
    record.insert("rule", std::string(kGlyphRule));
    record.insert("status", std::string(kReconciled));
    record.insert("substitutions", Value(std::move(normalized.substitutions)));
    return Value(std::move(record));
}

Value value_record(std::size_t index, std::string_view token, std::size_t start, bool period_as_comma) {
    Object record;
    const std::optional<std::uint64_t> number = smc_parse_numeric_token(token);
    insert_number_fields(record, number);
    if (number) {
        record.insert("composite", (*number & (*number - 1)) != 0);
        record.insert("ocr_reconciliation", Value());
        record.insert("status", "EXACT_NUMERIC_SYNTAX_NOT_HARDWARE_VERIFIED");
    } else {
        record.insert("composite", Value());
        record.insert("ocr_reconciliation", value_reconciliation(token));
        record.insert("status", std::string(kAmbiguous));
    }
    record.insert("element_index", index);
    record.insert("end_byte", start + token.size());
    record.insert("raw", std::string(token));
    record.insert("relative_to", std::string(dorer::kRelativeToDorerString));
    record.insert("separator_after", period_as_comma ? Value("PERIOD_READ_AS_COMMA") : Value());
    record.insert("start_byte", start);
    return Value(std::move(record));
}

struct ValueList {
    Array values;
    std::size_t stop = 0;
};

// Reads the comma-separated values that follow a label, from `at`, inside `window`.
ValueList read_values(std::string_view window, std::size_t at) {
    ValueList list;
    for (std::size_t index = 0;;) {
        const std::size_t start = skip_white_space(window, at);
        std::size_t end = token_end(window, start);
        if (end == start || end - start > kMaxValueTokenBytes || !starts_value(window[start])) {
            list.stop = start;
            return list;
        }
        bool period_as_comma = false;
        if (end - start >= 2 && window[end - 1] == '.') {
            const std::size_t after = skip_blanks(window, end);
            if (after > end && after < window.size() && starts_value(window[after])) {
                period_as_comma = true;
                --end;
            }
        }
        list.values.push_back(value_record(index, window.substr(start, end - start), start, period_as_comma));
        if (period_as_comma) {
            at = end + 1;
        } else {
            const std::size_t next = skip_blanks(window, end);
            if (next >= window.size() || window[next] != ',') {
                list.stop = next;
                return list;
            }
            at = next + 1;
        }
        if (++index == kMaxArrayValues) {
            list.stop = at;
            return list;
        }
    }
}

Value label_reconciliation(std::string_view start, std::optional<std::string_view> end, Array repairs) {
    NormalizedGlyphs start_glyphs = smc_normalize_numeric_glyphs(start);
    std::optional<NormalizedGlyphs> end_glyphs;
    if (end) end_glyphs = smc_normalize_numeric_glyphs(*end);
    if (!all_ascii_digits(start_glyphs.token) || (end_glyphs && !all_ascii_digits(end_glyphs->token))) return Value();
    Object record;
    record.insert("range_end_normalized", end_glyphs ? Value(end_glyphs->token) : Value());
    record.insert("range_start_normalized", std::move(start_glyphs.token));
    record.insert("reason", std::string(kConfusionReason));
    record.insert("rule", std::string(kGlyphRule));
    record.insert("status", std::string(kReconciled));
    record.insert("structural_repairs", Value(std::move(repairs)));
    record.insert("substitutions_end", end_glyphs ? Value(std::move(end_glyphs->substitutions)) : Value());
    record.insert("substitutions_start", Value(std::move(start_glyphs.substitutions)));
    return Value(std::move(record));
}

Value sensor_array(std::string_view window, const text::Match& label) {
    const std::string_view start = label.group(3);
    std::optional<std::string_view> end;
    if (label.has_group(5)) end = label.group(5);

    Array repairs;
    if (!label.has_group(2)) repairs.push_back(Value("ARRAY_WORD_MISSING"));
    if (label.has_group(4) && label.group(4).find('-') == std::string_view::npos) {
        repairs.push_back(Value("RANGE_DASH_MISSING"));
    }
    const bool exact = repairs.empty() && all_ascii_digits(start) && (!end || all_ascii_digits(*end));

    ValueList list = read_values(window, label.end());
    Object record;
    record.insert("end_byte", list.stop);
    // Case folding lets a non-ASCII letter (the long s) match the kind; it is kept whole,
    // since copying one byte of it would leave broken UTF-8 in the record.
    record.insert("kind", text::ascii_upper(label.group(1)));
    record.insert("label_raw", std::string(label.text()));
    record.insert("label_status", std::string(exact ? kExactRangeSyntax : kAmbiguous));
    record.insert("ocr_reconciliation", exact ? Value() : label_reconciliation(start, end, std::move(repairs)));
    record.insert("range_end_literal", end ? Value(*end) : Value());
    record.insert("range_semantics", "PRESERVED_NOT_ASSUMED_INCLUSIVE");
    record.insert("range_start_literal", std::string(start));
    record.insert("start_byte", label.begin());
    record.insert("values", Value(std::move(list.values)));
    return Value(std::move(record));
}

Object observation_frame() {
    Object observation;
    observation.insert("component_mapping", false);
    observation.insert("l3_authorized", false);
    observation.insert("l4_authorized", false);
    observation.insert("physical_cause_confirmed", false);
    observation.insert("version", std::string(kSmcObservationVersion));
    return observation;
}

}  // namespace

Result<json::Value> smc_numeric_observe_checked(std::string_view text) {
    const std::string_view window = text.substr(0, window_end(text));
    const text::Subject subject = VKR_TRY(text::Subject::from(window));
    const text::Regex* label_pattern = VKR_TRY(kLabel.get());
    records::CappedArray arrays(kMaxSensorArrays);
    text::MatchIterator labels = label_pattern->matches(subject);
    while (std::optional<text::Match> label = VKR_TRY(labels.next())) {
        if (!arrays.admits()) break;
        arrays.push_back(sensor_array(window, *label));
    }
    Object observation = observation_frame();
    records::insert_capped(observation, "arrays", std::move(arrays));
    return Value(std::move(observation));
}

json::Value smc_numeric_observe(std::string_view text) {
    Result<json::Value> observation = smc_numeric_observe_checked(text);
    if (observation) return std::move(*observation);
    Object failed = observation_frame();
    failed.insert("arrays", Value::empty_array());
    failed.insert("error", observation.error().code);
    return Value(std::move(failed));
}

}  // namespace vkr::smc
