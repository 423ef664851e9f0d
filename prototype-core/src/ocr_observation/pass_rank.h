#pragma once
// Which OCR pass of a screenshot reads best. The key ranks first whether a panic family
// was recognised at all, then whether a watchdog service was read, then how many
// identifying fields and structured findings were read, then whether the text holds the
// start of a panic line, and last how much text there is (capped, so sheer length never
// outweighs content).
#include <compare>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::ocr {

inline constexpr std::string_view kBusControllerPattern = R"((?i)\bi2c[0-9]+(?:\s*::\s*_|_)check(?:BusStatus|Interrupts)\b)";
inline constexpr std::uint64_t kRankTextLengthCap = 1500;

// Members compare in declaration order, false before true, smaller before larger.
struct OcrPassRankKey {
    bool family_known = false;
    bool watchdog_service_found = false;
    std::uint32_t evidence_score = 0;  // 0 to 15
    bool has_dorer_cpu = false;
    std::uint64_t text_length = 0;
    friend auto operator<=>(const OcrPassRankKey&, const OcrPassRankKey&) = default;
};

// `pass`: one OCR pass; `observation`: the text observation of its layout text.
Result<OcrPassRankKey> ocr_pass_rank_key(const json::Value& pass, const json::Value& observation);

}  // namespace vkr::ocr
