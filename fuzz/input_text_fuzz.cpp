// Any bytes as a file a technician hands over: the text decoding either refuses with its
// code or gives UTF-8 text without NUL or byte order mark, in one of the four
// encodings and within the text limit; the file typing agrees with the first bytes; and the
// decoded text, read as a report or as OCR output (the first byte chooses), is classified
// as one of the classes its reading allows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input_runtime/classification.h"
#include "input_runtime/input_text.h"
#include "text/utf8.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::size_t kTextLimit = 2 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    namespace input = vkr::input;

    const std::string_view mime = input::mime_type_of(bytes);
    check(mime == input::kPngMime || mime == input::kJpegMime || mime == input::kTextMime);
    if (auto detected = input::detect_input_mime(bytes, "report.ips")) {
        const vkr::json::Value* artifact = detected->get("artifact");
        check(artifact != nullptr && artifact->get("mime") != nullptr);
        check(*artifact->get("mime") == vkr::json::Value(mime));
    }

    auto decoded = input::decode_input_text(bytes);
    if (!decoded) {
        const std::string& code = decoded.error().code;
        check(code == "INPUT_LIMIT" || code == "INPUT_ENCODING" || code == "FILE_TYPE");
        return 0;
    }
    const std::string& text = decoded->text;
    check(vkr::text::is_valid_utf8(text));
    check(text.size() <= kTextLimit);
    check(text.find('\0') == std::string::npos);
    // The byte order mark is never part of the text; a second U+FEFF right after it is a
    // character of the text, and stays.
    const std::string_view after_mark = bytes.substr(decoded->encoding == input::kUtf8Bom   ? 3
                                                     : decoded->encoding == input::kUtf8 ? 0
                                                                                         : 2);
    const bool second_mark = (decoded->encoding == input::kUtf8Bom && after_mark.starts_with("\xEF\xBB\xBF")) ||
                             (decoded->encoding == input::kUtf16Le && after_mark.starts_with("\xFF\xFE")) ||
                             (decoded->encoding == input::kUtf16Be && after_mark.starts_with("\xFE\xFF"));
    check(!text.starts_with("\xEF\xBB\xBF") || second_mark);
    check(decoded->encoding == input::kUtf8 || decoded->encoding == input::kUtf8Bom ||
          decoded->encoding == input::kUtf16Le || decoded->encoding == input::kUtf16Be);

    const bool as_image = !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1) != 0;
    auto classified = input::classify_log_input(text, as_image ? "IMAGE" : "PASTE",
                                                vkr::recognition_db::PackSource::compiled_in_only());
    if (!classified) return 0;  // only a fault of our own (a regex limit) fails here
    const vkr::json::Value* found = classified->get("classification");
    check(found != nullptr && found->is_string());
    const std::string& name = found->as_string();
    if (as_image) {
        check(name == "OCR_REQUIRES_REVIEW" || name == "NO_DORER");
    } else {
        check(name == "FULL_LOG" || name == "EXCERPT" || name == "NO_DORER");
    }
    return 0;
}
