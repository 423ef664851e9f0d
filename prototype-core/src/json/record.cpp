/*
 * Builds the failure sentences that the record and enumeration codecs report, and decides whether
 * a parsed number fits an integer width. The text and value readers go through the same fit check,
 * so both sort a number into the same outcome. They differ in delivery: the text path hands its
 * message to the reader, while the value path stores it in `why`.
 */
#include "json/record.h"

#include <limits>

namespace vkr::json::detail {

namespace {

std::string backquoted(std::string_view text) {
    std::string out = "`";
    out.append(text);
    out.push_back('`');
    return out;
}

// `what` must bring its own separator, as in "invalid type: "; only the ", expected " part is
// added here.
std::string invalid(std::string_view what, std::string_view found, std::string_view expected) {
    std::string out(what);
    out.append(found);
    out += ", expected ";
    out.append(expected);
    return out;
}

// Empty when the number fits the width; otherwise whether the failure is a wrong kind.
enum class IntegerFit { Fits, WrongType, OutOfRange };

// A negative number for an unsigned width counts as out of range, not as a wrong type. For
// example, 4294967296 is OutOfRange for U32 but Fits for U64, and -1 is OutOfRange for both.
IntegerFit fit_integer(NumberKind kind, std::uint64_t unsigned_value, IntegerWidth width) {
    if (kind == NumberKind::Float) return IntegerFit::WrongType;
    switch (width) {
        case IntegerWidth::U32:
            return kind == NumberKind::Unsigned &&
                           unsigned_value <= std::numeric_limits<std::uint32_t>::max()
                       ? IntegerFit::Fits
                       : IntegerFit::OutOfRange;
        case IntegerWidth::U64:
            return kind == NumberKind::Unsigned ? IntegerFit::Fits : IntegerFit::OutOfRange;
        case IntegerWidth::I64:
            // Negatives pass without a range check, so this relies on the Negative kind holding
            // only values an int64 can represent. An unsigned 9223372036854775808 is one past the
            // maximum and is refused.
            return kind == NumberKind::Negative ||
                           unsigned_value <= static_cast<std::uint64_t>(
                                                 std::numeric_limits<std::int64_t>::max())
                       ? IntegerFit::Fits
                       : IntegerFit::OutOfRange;
    }
    // Reached only if `width` holds none of the listed enumerators.
    return IntegerFit::WrongType;
}

}  // namespace

std::string missing_field(std::string_view name) { return "missing field " + backquoted(name); }

std::string duplicate_field(std::string_view name) { return "duplicate field " + backquoted(name); }

std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
    std::string out = "unknown field " + backquoted(key);
    if (names.empty()) return out + ", there are no fields";
    return out + ", expected " + backquoted_list(names);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string out = "unknown variant " + backquoted(name);
    if (names.empty()) return out + ", there are no variants";
    return out + ", expected " + backquoted_list(names);
}

std::string invalid_type(const Value& found, std::string_view expected) {
    return invalid("invalid type: ", describe_found(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
    return invalid("invalid value: ", describe_found(found), expected);
}

std::string struct_expectation(std::string_view name) {
    std::string out = "struct ";
    out.append(name);
    return out;
}

// `count` is the index of the first field left without an element, and `fields` is the full
// declared total, even if trailing fields may be left out: 2 and 5 give "invalid length 2, ...
// with 5 elements".
std::string too_few_elements(std::size_t count, std::string_view name, std::size_t fields) {
    return "invalid length " + std::to_string(count) + ", expected " + struct_expectation(name) +
           " with " + std::to_string(fields) + " elements";
}

std::string too_many_elements(std::size_t count) {
    return "invalid length " + std::to_string(count) + ", expected fewer elements in array";
}

bool read_integer_text(TextReader& reader, IntegerWidth width, std::string_view expected,
                       NumberToken& out) {
    const int c = reader.peek();
    // Checked before parsing so that a string or bracket is reported as a wrong type naming
    // `expected`.
    if (c != '-' && (c < '0' || c > '9')) return reader.fail_invalid_type(expected);
    if (!reader.read_number(out)) return false;
    switch (fit_integer(out.kind, out.unsigned_value, width)) {
        case IntegerFit::Fits: return true;
        case IntegerFit::WrongType:
            return reader.fail(invalid_type(out.to_value(), expected));
        case IntegerFit::OutOfRange:
            return reader.fail(invalid_value(out.to_value(), expected));
    }
    return false;
}

// `why` is written only on failure. The kind test comes first because the fit check needs a
// number's kind and magnitude.
bool read_integer_value(const Value& value, IntegerWidth width, std::string_view expected,
                        std::string& why) {
    if (!value.is_number()) {
        why = invalid_type(value, expected);
        return false;
    }
    switch (fit_integer(value.number_kind(), value.unsigned_value(), width)) {
        case IntegerFit::Fits: return true;
        case IntegerFit::WrongType: why = invalid_type(value, expected); return false;
        case IntegerFit::OutOfRange: why = invalid_value(value, expected); return false;
    }
    return false;
}

}  // namespace vkr::json::detail
