#pragma once
// What a technician hands over, before it becomes a report: the bytes of a report file
// turned into text (four encodings, nothing guessed, nothing repaired), and a dropped or
// chosen file recognised as a screenshot or a text by its first bytes.
//
// Codes: "INPUT_LIMIT" (too large, before or after decoding), "INPUT_ENCODING" (not one of
// the four encodings, or a NUL character), "FILE_TYPE" (a text file with control characters).
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::input {

// The encoding names as the page receives them.
inline constexpr std::string_view kUtf8 = "UTF-8";
inline constexpr std::string_view kUtf8Bom = "UTF-8-BOM";
inline constexpr std::string_view kUtf16Le = "UTF-16LE";
inline constexpr std::string_view kUtf16Be = "UTF-16BE";

struct DecodedText {
    std::string text;  // UTF-8, no NUL, CR LF made LF, no byte order mark
    std::string_view encoding;
};

// Every CR LF pair made one LF, in one pass: a CR that no LF follows stays, so CR CR LF
// becomes CR LF.
std::string with_lf_line_ends(std::string text);

// UTF-16 only with its byte order mark; otherwise UTF-8 with or without one. At most
// 2 MiB in and 2 MiB of text out.
Result<DecodedText> decode_input_text(std::string_view bytes);

inline constexpr std::string_view kPngMime = "image/png";
inline constexpr std::string_view kJpegMime = "image/jpeg";
inline constexpr std::string_view kTextMime = "text/plain";

// The type by the first bytes alone: the PNG signature, the JPEG start, else text.
std::string_view mime_type_of(std::string_view bytes);

// The file as an artifact: {"artifact": {"base64", "mime", "name"}, "image": bool}, and for
// text files its decoded "text" and "encoding". Only the first bytes decide the type; the
// name is never looked at. At most 10 MiB.
Result<json::Value> detect_input_mime(std::string_view bytes, std::string_view name);

}  // namespace vkr::input
