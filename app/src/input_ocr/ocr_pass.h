#pragma once
// One recognition pass over one screenshot: decode, turn upright (Exif orientation, then
// the technician's quarter turns), scale so the area read fits the engine's limit, cut out
// a region or a fixed band when asked, optionally clean the pixels up, recognise, and
// report the engine's lines and words with the two texts, the geometry used, fixed review
// labels and the time of each stage, as one `OcrPass` object.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "input_ocr/ocr_pass_request.h"
#include "json/value.h"
#include "platform/ocr/imaging.h"
#include "platform/ocr/ocr_engine.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::input_ocr {

// The four codes a pass fails with, one per stage: a failure of the picture or engine layer
// is answered with the code of the stage it happened in, and its own detail is dropped.
inline constexpr std::string_view kImageDecodeFailed = "IMAGE_DECODE_FAILED";
inline constexpr std::string_view kOcrEngineUnavailable = "OCR_ENGINE_UNAVAILABLE";
inline constexpr std::string_view kImageTransformFailed = "IMAGE_TRANSFORM_FAILED";
inline constexpr std::string_view kOcrExecutionFailed = "OCR_EXECUTION_FAILED";

// A frame of more pixels than this (or with a side of 0) is refused with the value
// {"error": "IMAGE_DIMENSION_LIMIT"}, before any pixel is decoded.
inline constexpr std::uint64_t kMaxFramePixels = 24'000'000;
inline constexpr std::string_view kImageDimensionLimit = "IMAGE_DIMENSION_LIMIT";

// Labels a pass carries: what the page and the observations expect to read, kept as the
// platform recogniser names them wherever our engine stands in for it.
inline constexpr std::string_view kEngineLabel = "Windows.Media.Ocr";
inline constexpr std::string_view kLanguageLabel = "en-US";
inline constexpr std::string_view kUnknownLabel = "UNKNOWN";
inline constexpr std::string_view kReadingOrderNormalization = "WORD_BOUNDS_READING_ORDER_ONLY_NO_CHARACTER_CORRECTION";
inline constexpr std::string_view kUnreadableRegions = "NOT_DETERMINABLE_BY_ENGINE";

// The picture of one run, read once for all its passes: every pass reads the same file, and
// decoding it again for each (or holding one decoded copy per pass running at once) costs
// time and memory for nothing. Passes on several threads may ask at once; the first decodes.
class SharedPicture {
public:
    SharedPicture(const platform::Imaging& imaging, std::span<const std::uint8_t> image)
        : imaging_(imaging), image_(image) {}

    Result<platform::FrameHeader> header();
    // Only for a header that was read and accepted.
    Result<const platform::Picture*> picture(const platform::FrameHeader& header);

    // A pass of the run that would recognise exactly the bitmap an earlier pass recognises
    // (same scaled size, crop, interpolation and pixel clean-up, hence the same labels) would
    // read exactly what that pass reads: the engine is deterministic. On a screenshot taller
    // than the engine limit the colour x2 pass is such a pass (both scale to the limit). It
    // waits for the earlier pass and is a copy of it, its trace included: one reading, not
    // two that agree.
    class Reading;
    // The reading of the bitmap named by `key`; `first` is set when the caller is the pass
    // that makes it, which must then publish its outcome.
    std::shared_ptr<Reading> reading_for(const std::string& key, bool& first);
    static void publish(Reading& reading, const Result<json::Value>& outcome);
    static Result<json::Value> wait(Reading& reading);

private:
    const platform::Imaging& imaging_;
    std::span<const std::uint8_t> image_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Reading>> readings_;
    std::optional<Result<platform::FrameHeader>> header_;
    std::optional<Result<std::unique_ptr<platform::Picture>>> picture_;
};

// What one pass runs on. The pass counter numbers the passes of a process in the order they
// start (a worker runs one job, so its passes count from 0).
struct PassPlatform {
    const platform::Imaging& imaging;
    platform::OcrEngine& engine;
    std::atomic<std::uint64_t>& pass_sequence;
    // Where the recognition pack the observations rank passes by is looked up.
    const recognition_db::PackSource& packs;
    // The run's picture, when the passes share it; none: each pass decodes its own.
    SharedPicture* shared = nullptr;
};

std::atomic<std::uint64_t>& ocr_pass_sequence();  // the process-wide counter

// The `OcrPass` object, the dimension refusal object, or one of the four stage codes.
// Synchronous; any thread may call it (each thread recognises on its own engine instance).
// The picture comes from `platform.shared` when given (the same image bytes), else the pass
// decodes it itself.
Result<json::Value> ocr_recognize_image(const PassPlatform& platform, std::span<const std::uint8_t> image,
                                        std::uint32_t rotation, const OcrPassRequest& request);

// The preprocessing label of a request.
std::string_view preprocessing_label(const OcrPassRequest& request);

// The line objects of the engine's lines, in the engine's order.
json::Array ocr_line_objects(const std::vector<platform::OcrLine>& lines);

}  // namespace vkr::input_ocr
