// Any text gives a complete recognition result over the compiled-in pack, with every span
// inside the text it names; the literal sensor-array reading and the pack-file readers
// take the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"
#include "record_lists/capped_list.h"
#include "recognition_db/pack_in_force.h"
#include "recognition_db/pack_records.h"
#include "recognition_db/sensor_array_semantics.h"
#include "recognition_db/signature_matching.h"
#include "text/utf8.h"

namespace {

void check_span(const vkr::json::Value& span, std::string_view panic_text, std::string_view reset_text) {
    const std::string_view text = *span.get("relative_to") == vkr::json::Value("RESET_TEXT") ? reset_text : panic_text;
    const std::uint64_t start = *span.get("start_byte")->get_u64();
    const std::uint64_t end = *span.get("end_byte")->get_u64();
    if (start > end || end > text.size() || text.substr(start, end - start) != *span.get("text")->get_string()) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The readers must cope with any bytes; whether they accept them does not matter here.
    (void)vkr::recognition_db::manifest_from_text(bytes);
    (void)vkr::recognition_db::signatures_from_text(bytes);
    if (!vkr::text::is_valid_utf8(bytes)) return 0;

    static const vkr::recognition_db::RecognitionPackHandle pack =
        *vkr::recognition_db::active_recognition_pack(vkr::recognition_db::PackSource::compiled_in_only());
    // The text is both the panic text and, from its middle on, the reset text.
    const std::string_view reset = bytes.substr(vkr::text::advance_scalars(bytes, 0, vkr::text::scalar_count(bytes) / 2));
    const vkr::json::Value device = vkr::json::Object{{"conflicts", vkr::json::Array{}}};
    const vkr::json::Value result = vkr::recognition_db::recognize_dorer(*pack, bytes, reset, device, std::nullopt);
    if (!result.is_object() || result.as_object().size() != 17) __builtin_trap();
    if (*result.get("preamble_end_byte")->get_u64() > bytes.size()) __builtin_trap();
    for (const vkr::json::Value& match : result.get("matches")->as_array()) check_span(*match.get("evidence"), bytes, reset);
    for (const vkr::json::Value& item : result.get("aop_observation")->get("items")->as_array()) check_span(item, bytes, reset);

    const vkr::records::CappedArray arrays = vkr::recognition_db::sensor_array_numeric_semantics(bytes);
    for (const vkr::json::Value& observation : arrays.entries()) {
        for (const vkr::json::Value& value : observation.get("values")->as_array()) {
            if (*value.get("end_byte")->get_u64() > bytes.size()) __builtin_trap();
        }
    }
    return 0;
}
