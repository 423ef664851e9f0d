#pragma once
// The OCR of one screenshot: several recognition passes (scale 1; an x2 pair, colour and
// Otsu, beside it where the machine has the processors; x3 for small pictures;
// recovery passes where the first readings lack the panic header or the device fields),
// raw-text variants of the passes, the best pass by the observations' rank key, the device
// fields the passes disagree on, and the run's timing: one `OcrImageResult` object.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/error.h"
#include "input_ocr/ocr_pass.h"
#include "input_ocr/ocr_pass_request.h"
#include "json/value.h"

namespace vkr::input_ocr {

inline constexpr std::string_view kSelectionPolicy = "STRUCTURED_LITERAL_COMPLETENESS_NOT_CONFIDENCE";
inline constexpr std::string_view kEngineLineOrderNormalization = "WINDOWS_LINE_ORDER_UNEDITED_NO_CHARACTER_CORRECTION";

// The processors this process may run on, or none when the system cannot say.
std::optional<unsigned> available_processor_count();

// `processors`: the count that decides whether independent passes run at the same time
// (more than three: the first pass beside the x2 pair, the passes of each recovery step
// together) or one after the other (three or fewer, or none). `warm_up` runs first on each
// thread the run adds. Fails only when the first pass fails (its code), or on a fault of
// the observations.
Result<json::Value> ocr_run_passes(const PassRecognizer& recognize, std::optional<unsigned> processors,
                                   const recognition_db::PackSource& packs, std::function<void()> warm_up = {});

// The run over real image bytes on this machine's processors: every pass is
// `ocr_recognize_image` on `platform`.
Result<json::Value> ocr_run_passes(const PassPlatform& platform, std::span<const std::uint8_t> image,
                                   std::uint32_t rotation);

}  // namespace vkr::input_ocr
