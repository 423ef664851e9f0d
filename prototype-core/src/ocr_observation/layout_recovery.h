#pragma once
// Fields read straight from the layout text of one screenshot's passes, where the ordinary
// readings fall short: the model identifier when nothing else gave one (three rules against
// typical OCR damage of the product field, a reading counting only when two distinct OCR
// readings agree), and the iOS build printed under an explicit "OS" version line when every
// pass that read a version read the same one.
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "ocr_observation/pass_work.h"

namespace vkr::ocr {

inline constexpr std::string_view kNativeOcrEngine = "Windows.Media.Ocr";

inline constexpr std::string_view kProductPrefixNoisePattern =
    R"(["']?\bproduct["']?\s*:\s*["']?[nB]((?i:iphone)[0-9]{1,2},[0-9]{1,2})["'Ø])";
inline constexpr std::string_view kNativeProductPunctuationPattern =
    R"((?im)^[ \t]*["']product[ \t•:.;"']{1,14}(iPhone[0-9]{1,2},[0-9]{1,2})["'•])";
inline constexpr std::string_view kOsBuildLinePattern =
    R"((?m)^\s*OS[ \t]+([0-9]{1,2}(?:\.[0-9]{1,2}){1,2})[ \t]*\r?\n[ \t]*\(([0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?)\))";

// Adds what it accepts to `work` and writes `model_candidate`, `model_candidate_disagreement`
// and `model_reconciliation` of the observation's device facts.
Status recover_image_layout_fields(const json::Array& passes, std::size_t image_index, json::Value& observation,
                                   PassWork& work);

}  // namespace vkr::ocr
