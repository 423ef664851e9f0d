/*
 * Turns the bytes of a report file into UTF-8 text and sorts files into images and texts.
 * detect_input_mime takes the type from mime_type_of; a text then goes through decode_input_text,
 * whose error is passed up as it is, and through has_control_character. Decoding picks the
 * encoding by its mark, refuses NUL, and folds line ends last. No state is kept between calls.
 */
#include "input_runtime/input_text.h"

#include "input_runtime/limits.h"
#include "text/base64.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace vkr::input {
namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";

std::unexpected<Error> input_encoding(std::string detail) { return fail("INPUT_ENCODING", std::move(detail)); }

// C0 controls but TAB, LF and CR; DEL; the C1 controls (C2 80 to C2 9F in valid UTF-8).
bool has_control_character(std::string_view text) {
    // Needs valid UTF-8: there C2 can only be a lead byte, so C2 85 is U+0085 and refused, while
    // C2 A0 passes.
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return true;
        if (byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

std::string with_lf_line_ends(std::string text) {
    size_t write = 0;
    // Compacts in place: `write` never passes `read`, so no unread byte is overwritten. "a\r\nb"
    // skips the CR, writes three characters and is cut to size 3.
    for (size_t read = 0; read < text.size(); ++read) {
        if (text[read] == '\r' && read + 1 < text.size() && text[read + 1] == '\n') continue;
        text[write++] = text[read];
    }
    text.resize(write);
    return text;
}

std::string_view mime_type_of(std::string_view bytes) {
    if (bytes.starts_with(kPngSignature)) return kPngMime;
    if (bytes.starts_with(kJpegStart)) return kJpegMime;
    return kTextMime;
}

Result<DecodedText> decode_input_text(std::string_view bytes) {
    if (bytes.size() > kMaxTextBytes) return fail("INPUT_LIMIT", "input bytes");
    DecodedText decoded;
    if (bytes.starts_with(kUtf16LeMark) || bytes.starts_with(kUtf16BeMark)) {
        const bool little = bytes.starts_with(kUtf16LeMark);
        // Both UTF-16 marks are two bytes long; a file that is only a mark gives empty text.
        auto text = text::utf16_to_utf8(bytes.substr(2), little ? text::ByteOrder::LittleEndian
                                                                : text::ByteOrder::BigEndian);
        if (!text) return input_encoding(text.error().detail);
        decoded = {std::move(*text), little ? kUtf16Le : kUtf16Be};
    } else {
        const bool marked = bytes.starts_with(kUtf8Mark);
        // Moves only this function's view, so the caller's bytes still start with the mark.
        if (marked) bytes.remove_prefix(kUtf8Mark.size());
        if (auto valid = text::validate_utf8(bytes); !valid) return input_encoding(valid.error().detail);
        decoded = {std::string(bytes), marked ? kUtf8Bom : kUtf8};
    }
    // UTF-16 text without its mark lands here when it holds any ASCII character.
    if (decoded.text.find('\0') != std::string::npos) return input_encoding("NUL");
    // Measured before the line ends shrink it.
    if (decoded.text.size() > kMaxTextBytes) return fail("INPUT_LIMIT", "decoded text");
    decoded.text = with_lf_line_ends(std::move(decoded.text));
    return decoded;
}

Result<json::Value> detect_input_mime(std::string_view bytes, std::string_view name) {
    // Texts meet the lower limit in decode_input_text as well: 3 MiB of PNG passes, 3 MiB of text
    // does not.
    if (bytes.size() > kMaxFileBytes) return fail("INPUT_LIMIT", "file bytes");
    const std::string_view mime = mime_type_of(bytes);
    const bool image = mime != kTextMime;
    json::Object classified;
    if (!image) {
        DecodedText decoded = VKR_TRY(decode_input_text(bytes));
        if (has_control_character(decoded.text)) return fail("FILE_TYPE");
        classified.insert("text", json::Value(std::move(decoded.text)));
        classified.insert("encoding", json::Value(decoded.encoding));
    }
    // Encodes the bytes as received, with mark and CR LF, not the decoded text.
    classified.insert("artifact", json::Object{{"base64", text::base64_encode(bytes)},
                                               {"mime", mime},
                                               {"name", name}});
    classified.insert("image", image);
    return json::Value(std::move(classified));
}

}  // namespace vkr::input
