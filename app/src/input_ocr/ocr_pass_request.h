#pragma once
// What differs between the recognition passes over one screenshot, and how a run asks for
// one.
#include <cstdint>
#include <functional>
#include <optional>

#include "base/error.h"
#include "json/value.h"

namespace vkr::input_ocr {

// An area to read, as fractions (0 to 1) of the upright view: left, top, width, height.
struct OcrRegion {
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
};

struct OcrPassRequest {
    std::uint32_t scale = 1;        // the enlargement asked for: 1, 2, 3 or 4
    bool grayscale_otsu = false;    // gray, then black and white at the Otsu threshold
    bool field_recovery = false;    // a fixed header band (unless a region is given), stretched gray
    bool metadata_strip = false;    // with field_recovery: another band, colours kept
    std::optional<OcrRegion> region;
    // Called on the pass's thread once its picture is decoded and its engine is ready, just
    // before it recognises: past this point only the recognition itself can fail, so the
    // runner starts the passes that a failed first pass would have spared.
    std::function<void()> before_recognition;
};

// Runs one pass over the screenshot of the run with these parameters: the pass object (or
// the dimension refusal object), or the pass's failure code. May be called from several
// threads at once.
using PassRecognizer = std::function<Result<json::Value>(const OcrPassRequest&)>;

}  // namespace vkr::input_ocr
