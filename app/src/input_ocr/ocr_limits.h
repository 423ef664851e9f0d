#pragma once
// Sizes that both ends of the OCR worker protocol hold to (bytes; each limit itself is
// still accepted).
#include <cstddef>
#include <cstdint>

namespace vkr::input_ocr {

inline constexpr std::size_t kBase64TextLimit = 14'680'064;    // the parent refuses more
inline constexpr std::size_t kDecodedImageLimit = 10'485'760;  // both ends refuse more
inline constexpr std::size_t kWorkerRequestLimit = 15'728'640; // the worker reads no more
inline constexpr std::size_t kWorkerReplyLimit = 2'097'152;    // the parent accepts no more

// The worker process's address space, set by the worker itself when it starts, so that a
// picture that would take more memory than a phone screenshot ever needs fails that worker
// alone and never the program (two jobs' workers may run at once). A job on a phone
// screenshot stays under 200 MiB, with its engine instances for the passes it runs at once.
inline constexpr std::uint64_t kWorkerAddressSpaceLimit = std::uint64_t{1} << 30;

// Of that, what decoding the picture may take (judged from its header before a pixel is
// decoded; a larger one is refused with "IMAGE_LIMIT"): the rest holds the program, its
// engine instances and the passes' bitmaps. Every picture within the frame-size limit
// (24,000,000 pixels) fits it, a CMYK or progressive JPEG included.
inline constexpr std::uint64_t kPictureDecodeBudget = std::uint64_t{512} << 20;

}  // namespace vkr::input_ocr
