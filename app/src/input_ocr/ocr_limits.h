#pragma once
// Sizes that both ends of the OCR worker protocol hold to (bytes; each limit itself is
// still accepted).
#include <cstddef>

namespace vkr::input_ocr {

inline constexpr std::size_t kBase64TextLimit = 14'680'064;    // the parent refuses more
inline constexpr std::size_t kDecodedImageLimit = 10'485'760;  // both ends refuse more
inline constexpr std::size_t kWorkerRequestLimit = 15'728'640; // the worker reads no more
inline constexpr std::size_t kWorkerReplyLimit = 2'097'152;    // the parent accepts no more

}  // namespace vkr::input_ocr
