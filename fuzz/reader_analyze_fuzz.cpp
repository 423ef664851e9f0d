// Any bytes give a complete analysis object; the OCR rules of the watchdog reader and the
// literal details, which the analysis itself does not reach, are driven over the same text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"
#include "literal_details/literal_details.h"
#include "reader_analysis/reader_analysis.h"
#include "text/utf8.h"
#include "watchdog/watchdog_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks how the text arrives: with a report file name, a text file name
    // or none.
    constexpr std::string_view kNames[] = {"crash.ips", "notes.txt", ""};
    const std::uint8_t selector = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::optional<std::string_view> filename =
        selector % 3 == 2 ? std::nullopt : std::optional<std::string_view>(kNames[selector % 3]);

    const vkr::json::Value result = vkr::dorer::reader_analyze(text, filename);
    // 18 keys; a text read literally as a fragment adds the fragment observation and the
    // strict result beside it.
    if (!result.is_object()) __builtin_trap();
    const bool fragment = result.get("partial_input_observation") != nullptr;
    // Keys that only a cut panic text or a capped list adds are left out of the count.
    std::size_t counted = 0;
    for (const auto& member : result.as_object()) {
        if (member.key != "dorer_string_cut" && !member.key.ends_with("_limit_reached")) ++counted;
    }
    if (counted != (fragment ? 20u : 18u)) __builtin_trap();
    if (fragment && result.get("strict_parser_result") == nullptr) __builtin_trap();
    const vkr::json::Value* watchdog = result.get("watchdog");
    const vkr::json::Value* recognition = result.get("recognition");
    if (watchdog == nullptr || recognition == nullptr || recognition->get("watchdog") == nullptr) __builtin_trap();
    if (!(*recognition->get("watchdog") == *watchdog)) __builtin_trap();

    if (vkr::text::is_valid_utf8(text)) {
        const auto model = (selector & 4) != 0 ? std::optional<std::string_view>("iPhone14,2") : std::nullopt;
        const vkr::json::Value ocr = vkr::dorer::extract_watchdog_fields(text, "OCR", model, text);
        if (!ocr.is_object()) __builtin_trap();
        const vkr::json::Value literals = vkr::dorer::extract_literal_details(text);
        if (literals.get("observations")->as_array().size() > vkr::dorer::kMaxLiteralObservations) __builtin_trap();
    }
    return 0;
}
