#pragma once
// The recognition layer on Tesseract 5 with its English data. A Tesseract instance is not
// safe to share between threads and takes a noticeable time to load its data, so each
// thread gets its own the first time it recognises and keeps it for the thread's life:
// the passes of one worker reuse it, and the second thread of a parallel pair has its own.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ocr/ocr_engine.h"

namespace vkr::platform {

// The longest picture side handed to Tesseract; every enlargement of a pass stops there.
// Chosen with the OCR field table over phone screenshots (1170 x 2532 and 1290 x 2796, both
// faces and themes, PNG and JPEG): Tesseract's small English model reads a report's glyphs
// best when they are smaller than a phone draws them, so a phone screenshot is read at about
// half its size (glyphs some 11 pixels high at their x-height). On the 64 sans-serif renders
// 1400 read every model identifier where 1700 read 63, 2000 read 58 and 2600 read 56, and
// every other field as well; a limit that enlarges (3600) read fewer in an earlier
// measurement and took 1.5 to 2 times as long. The colour x2 pass of a phone screenshot
// then has the first pass's bitmap and is its copy: one recognition of three saved.
inline constexpr std::uint32_t kTesseractMaxImageDimension = 1400;

// How Tesseract finds the lines of a picture (its page segmentation modes).
enum class TesseractLayout {
    Automatic,    // full page layout analysis: columns, blocks, then lines
    SingleColumn, // one column of text of varying sizes
    SingleBlock,  // one uniform block of text
};

struct TesseractOptions {
    std::uint32_t max_image_dimension = kTesseractMaxImageDimension;
    // The folder of the language data; none: TESSDATA_PREFIX, else Tesseract's own default.
    std::optional<std::string> data_path;
    // The recognition model, by its data file's name: "eng", or "Latin" (all languages of the
    // Latin script, a larger model).
    std::string model = "eng";
    // A report view is one block of text: the page layout analysis found nothing more in it
    // and read no field better (the OCR field table).
    TesseractLayout layout = TesseractLayout::SingleBlock;
    // Tesseract's English word lists (its dictionaries) steer the reading towards words;
    // a report's identifiers and hexadecimal numbers are no words.
    bool word_lists = false;
    // Our patterns of model identifiers and 0x addresses, offered to the reading: with them
    // the model identifier was read on 52 of 56 renders of the field table, 44 without.
    bool report_patterns = true;
};

class TesseractOcrEngine final : public OcrEngine {
public:
    explicit TesseractOcrEngine(TesseractOptions options = {});
    ~TesseractOcrEngine() override;

    std::uint32_t max_image_dimension() const override { return options_.max_image_dimension; }
    Status prepare_for_this_thread() override;
    Result<std::vector<OcrLine>> recognize(const Bgra8Bitmap& bitmap) override;

private:
    std::uint64_t id_;  // tells this engine's per-thread instances from another engine's
    TesseractOptions options_;
};

}  // namespace vkr::platform
