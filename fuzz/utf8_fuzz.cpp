// Fuzzes the text helpers against each other and against ICU run over the whole text:
// validation, lossy decoding, scalar iteration and offsets, full lower-casing, trimming and
// the Base64 round trip. Any disagreement aborts.
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/base64.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace {

using namespace vkr::text;

// Names the failed comparison on stderr before aborting, because many checks share this one exit
// and the abort alone would not tell them apart.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// The reference lower-casing: ICU over the whole text at once, through UTF-16.
std::string lower_whole_text_with_icu(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length16 = 0;
    // With no buffer ICU only counts the UTF-16 units and reports an overflow status for any
    // non-empty text. That status counts as a failure, and ICU calls return at once when handed
    // one, so it is reset before the real conversion. The way back to UTF-8 below uses the same
    // two passes.
    u_strFromUTF8(nullptr, 0, &length16, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    std::u16string source(static_cast<size_t>(length16), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(source.data(), length16, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    check(U_SUCCESS(status), "utf-16 conversion");
    // Lower-casing can lengthen a text: U+0130 is one UTF-16 unit and becomes two, an i and a
    // combining dot. Three units for each source unit leave room for that, and the extra one keeps
    // the buffer non-empty for empty input.
    std::u16string lowered(source.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t lowered_length =
        u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), source.data(), length16, "", &status);
    check(U_SUCCESS(status), "icu lower");
    int32_t length8 = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &length8, lowered.data(), lowered_length, &status);
    std::string out(static_cast<size_t>(length8), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length8, nullptr, lowered.data(), lowered_length, &status);
    check(U_SUCCESS(status), "utf-8 conversion");
    return out;
}

// Takes the first bad offset as the reference and holds the other validators and the lossy decoder
// to it. For the bytes 61 62 FF the offset is 2, so "ab" must be valid alone and must open the
// lossy text unchanged.
void check_decoding(std::string_view input, const std::string& lossy) {
    const auto bad = first_invalid_utf8_offset(input);
    check(is_valid_utf8(input) == !bad, "is_valid_utf8 agrees with the offset");
    check(validate_utf8(input).has_value() == !bad, "validate_utf8 agrees");
    check(is_valid_utf8(lossy), "lossy output is valid");
    if (!bad) {
        check(lossy == input, "valid input is kept");
    } else {
        check(is_valid_utf8(input.substr(0, *bad)), "prefix before the first bad byte is valid");
        check(std::string_view(lossy).starts_with(input.substr(0, *bad)), "valid prefix is kept");
    }

    // Iteration covers every byte once and agrees with the lossy decoder.
    std::string reencoded;
    size_t expected_offset = 0;
    for (auto [offset, value, length] : Utf8Scalars(input)) {
        // A bad sequence must still report a length of 1 to 4. A zero length would stall the walk,
        // and a gap or overlap would break the running sum that has to end at the input size.
        check(offset == expected_offset && length >= 1 && length <= 4, "iteration is contiguous");
        auto strict = next_scalar(input, offset);
        // The strict reader may refuse a bad sequence, so the two are compared only where it
        // returns a scalar.
        if (strict) check(strict->value == value && strict->length == length, "next_scalar agrees");
        expected_offset += length;
        encode_utf8(value, reencoded);
    }
    check(expected_offset == input.size(), "iteration reaches the end");
    // Holds for bad input only if the iterator yields the same replacements, and as many of them,
    // as the lossy decoder writes.
    check(reencoded == lossy, "iteration matches lossy decoding");
}

// Expects valid UTF-8, which is why the caller passes the lossy text. For "aé" the count is 2,
// scalar 2 maps to byte 3 (the size, accepted as an end position) and scalar 3 maps to nothing.
void check_offsets(std::string_view text) {
    const size_t count = scalar_count(text);
    check(byte_offset_of_scalar(text, count) == text.size(), "last scalar offset is the size");
    check(!byte_offset_of_scalar(text, count + 1), "no scalar past the end");
    size_t index = 0;
    for (auto item : Utf8Scalars(text)) {
        if (index > 64) break;  // the per-index helpers are linear; keep each run short
        // Each pair of helpers must undo the other at this position: index to byte and back, then
        // one scalar forward and one back.
        check(byte_offset_of_scalar(text, index) == item.offset, "byte offset of scalar");
        check(scalar_index_of_byte(text, item.offset) == index, "scalar index of byte");
        check(advance_scalars(text, item.offset, 1) == item.offset + item.length, "advance one");
        check(retreat_scalars(text, item.offset + item.length, 1) == item.offset, "retreat one");
        // Runs only for scalars of two bytes or more. An "é" at byte 1 has length 2, so byte 2
        // must not count as a boundary.
        for (size_t inner = 1; inner < item.length; ++inner)
            check(!is_char_boundary(text, item.offset + inner), "inside a scalar is no boundary");
        ++index;
    }
}

void check_unicode(std::string_view input, const std::string& lossy) {
    const std::string lowered = to_lower_full(lossy);
    // The whole text matters because some mappings depend on their neighbours: a capital sigma
    // becomes one letter at the end of a word and another inside it. Lower-casing done piece by
    // piece would differ from ICU here.
    check(lowered == lower_whole_text_with_icu(lossy), "lower-casing agrees with ICU on the whole text");
    check(to_lower_full(input) == lowered, "invalid input is lower-cased as its lossy decoding");

    const std::string_view text = lossy;
    const std::string_view both = trim_white_space(text);
    check(both == trim_end_white_space(trim_start_white_space(text)), "trim is start then end");
    // The trimmed view must point into the same buffer, since the last loop subtracts the two data
    // pointers to find what was cut from the start.
    check(both.data() >= text.data() && both.data() + both.size() <= text.data() + text.size(), "trim is a view");
    if (!both.empty()) {
        auto first = next_scalar(both, 0);
        check(first && !is_white_space(first->value), "no leading white space left");
        // Steps back a whole scalar, not a byte, because white space such as U+3000 takes three
        // bytes and its last byte alone cannot be read.
        const size_t last_start = retreat_scalars(both, both.size(), 1);
        auto last = next_scalar(both, last_start);
        check(last && !is_white_space(last->value), "no trailing white space left");
    }
    // Everything trimmed away was white space.
    for (auto item : Utf8Scalars(text.substr(0, static_cast<size_t>(both.data() - text.data()))))
        check(is_white_space(item.value), "only white space trimmed at the start");
}

void check_base64(std::string_view input) {
    auto round_trip = base64_decode(base64_encode(input));
    check(round_trip.has_value() && *round_trip == input, "encode then decode");
    // Text the decoder accepts must be the one spelling the encoder would write. "QR==" carries
    // the same byte as "QQ==" but has stray bits set, so accepting it would fail here.
    if (auto decoded = base64_decode(input)) check(base64_encode(*decoded) == input, "accepted text is canonical");
}

}  // namespace

// Decoding and Base64 get the raw bytes, the offset helpers only the lossy text, and lower-casing
// both, so that its handling of bad bytes is compared too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string lossy = decode_utf8_lossy(input);
    check_decoding(input, lossy);
    check_offsets(lossy);
    check_unicode(input, lossy);
    check_base64(input);
    return 0;
}
