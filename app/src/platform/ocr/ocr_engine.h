#pragma once
// Our recognition layer: one engine answers lines of words with their boxes for a BGRA8
// bitmap. The pass asks only for what it reports: the engine's lines in the engine's order,
// each with its text and its words, each word with its text and bounding box in pixels of
// the bitmap it was given. Texts are valid UTF-8 by the time they leave the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/ocr/imaging.h"

namespace vkr::platform {

struct OcrWordBox {
    float x = 0, y = 0, width = 0, height = 0;  // left, top, width, height; y grows downwards
};

struct OcrWord {
    std::string text;
    OcrWordBox box;
};

struct OcrLine {
    std::string text;
    std::vector<OcrWord> words;
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // The longest side, in pixels, of a picture the engine is handed.
    virtual std::uint32_t max_image_dimension() const = 0;
    // Makes the calling thread's recogniser for US English, or reuses the one made before.
    // Fails when no recogniser for that language can be had.
    virtual Status prepare_for_this_thread() = 0;
    // Recognises the bitmap on the calling thread's recogniser.
    virtual Result<std::vector<OcrLine>> recognize(const Bgra8Bitmap& bitmap) = 0;
};

}  // namespace vkr::platform
