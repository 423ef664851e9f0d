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

// The end of the longest run of characters other than comma, white space, backslash and
// semicolon. Labels glued into one run all start their first value inside the same run, so
// the end of the last run found is kept: a start inside it ends where it ends, and the
// window is walked once however many labels share a run.
class TokenEnds {
public:
    explicit TokenEnds(std::string_view text) : text_(text) {}

    std::size_t from(std::size_t at) {
        if (at >= run_start_ && at < run_end_) return run_end_;
        run_start_ = at;
        while (const auto scalar = scalar_at(text_, at)) {
            const char32_t c = scalar->value;
            if (c == U',' || c == U'\\' || c == U';' || text::is_white_space(c)) break;
            at += scalar->length;
        }
        run_end_ = at;
        return at;
    }

private:
    std::string_view text_;
    std::size_t run_start_ = 0;
    std::size_t run_end_ = 0;
};

// Whether every byte could belong to a token that reads as a number once its look-alikes
// are replaced; stops at the first that cannot, so a token running through later labels
// costs only its first few bytes.
bool could_reconcile(std::string_view token) {
    return std::all_of(token.begin(), token.end(), [](char c) {
        return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X' ||
               c == 'O' || c == 'o' || c == 'I' || c == 'l' || c == '|';
    });
}

// The first `kMaxValueTokenBytes` bytes of a token, never cutting a character.
std::string_view kept_raw(std::string_view token) {
    if (token.size() <= kMaxValueTokenBytes) return token;
    std::size_t size = kMaxValueTokenBytes;
    while (size > 0 && (static_cast<unsigned char>(token[size]) & 0xC0) == 0x80) --size;
    return token.substr(0, size);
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
    if (!could_reconcile(token)) return Value();
    NormalizedGlyphs normalized = smc_normalize_numeric_glyphs(token);
    if (normalized.substitutions.empty()) return Value();
    const std::optional<std::uint64_t> number = smc_parse_numeric_token(normalized.token);
    if (!number) return Value();
    // One substitution per replaced character: a long run of look-alikes keeps the first
    // ones and says so.
    json::Array substitutions = std::move(normalized.substitutions);
    const bool capped = substitutions.size() > kMaxArrayValues;
    if (capped) substitutions.resize(kMaxArrayValues);
    Object record;
    insert_number_fields(record, number);
    record.insert("normalized", std::move(normalized.token));
    record.insert("reason", std::string(kConfusionReason));
    record.insert("rule", std::string(kGlyphRule));
    record.insert("status", std::string(kReconciled));
    records::insert_capped(record, "substitutions", std::move(substitutions), capped);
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
    // The token's text is kept up to a bound: a token can run on for megabytes, through
    // the labels after it, and each of those labels would keep it again. Its span says
    // how long it was.
    const std::string_view raw = kept_raw(token);
    record.insert("raw", std::string(raw));
    if (raw.size() < token.size()) record.insert(records::limit_reached_key("raw"), true);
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
ValueList read_values(std::string_view window, TokenEnds& token_ends, std::size_t at) {
    ValueList list;
    for (std::size_t index = 0;;) {
        const std::size_t start = skip_white_space(window, at);
        std::size_t end = token_ends.from(start);
        if (end == start || !starts_value(window[start])) {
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

Value sensor_array(std::string_view window, TokenEnds& token_ends, const text::Match& label) {
    const std::string_view start = label.group(3);
    std::optional<std::string_view> end;
    if (label.has_group(5)) end = label.group(5);

    Array repairs;
    if (!label.has_group(2)) repairs.push_back(Value("ARRAY_WORD_MISSING"));
    if (label.has_group(4) && label.group(4).find('-') == std::string_view::npos) {
        repairs.push_back(Value("RANGE_DASH_MISSING"));
    }
    const bool exact = repairs.empty() && all_ascii_digits(start) && (!end || all_ascii_digits(*end));

    ValueList list = read_values(window, token_ends, label.end());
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
    TokenEnds token_ends(window);
    text::MatchIterator labels = label_pattern->matches(subject);
    while (std::optional<text::Match> label = VKR_TRY(labels.next())) {
        if (!arrays.admits()) break;
        arrays.push_back(sensor_array(window, token_ends, *label));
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
