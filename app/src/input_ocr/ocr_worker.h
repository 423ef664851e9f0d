#pragma once
// The worker end of an OCR job: one JSON request on standard input, one JSON reply on
// standard output, then the process ends. The request's `base64` is the image file and its
// `rotation` the technician's quarter turns; the reply is the run's result object, or
// {"error": code}.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "platform/ocr/imaging.h"

namespace vkr::input_ocr {

// Runs the passes over one image with one rotation: the run's result object or its code.
using ImageRun = std::function<Result<json::Value>(std::span<const std::uint8_t> image, std::uint32_t rotation)>;

// The reply text for a request (read whole, or cut at the request limit); `read_failed`
// when reading the request failed. Compact JSON without a line end.
std::string ocr_worker_reply(std::string_view request, bool read_failed, const ImageRun& run);

// Runs `run` unless decoding the picture would take more than `budget` bytes, judged from
// its header ("IMAGE_LIMIT" then, before a pixel is decoded). A file whose header cannot
// be read, or whose frame is refused for its size, is left to the run, which answers it
// with its own code.
Result<json::Value> run_within_decode_budget(const platform::Imaging& imaging, std::span<const std::uint8_t> image,
                                             std::uint32_t rotation, std::uint64_t budget, const ImageRun& run);

// The whole worker mode on the real picture and recognition layers, within the worker's
// address-space limit: reads `in_fd` to its
// end (at most the request limit), answers on `out_fd`. Returns when the reply is written.
void run_ocr_worker_mode(int in_fd, int out_fd);

// Writes all of `bytes`, retrying short and interrupted writes; false on a write failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace vkr::input_ocr

namespace vkr {

// The "--vkr-ocr-worker" mode of the program: the worker mode on standard input and output.
void ocr_worker_main();

}  // namespace vkr
