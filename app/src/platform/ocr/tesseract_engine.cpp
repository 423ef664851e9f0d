#include "platform/ocr/tesseract_engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <atomic>
#include <map>
#include <memory>

#include "text/utf8.h"

namespace vkr::platform {
namespace {

constexpr std::string_view kUnavailable = "OCR_ENGINE_UNAVAILABLE";
constexpr std::string_view kFailed = "OCR_EXECUTION_FAILED";
constexpr const char* kLanguage = "eng";  // the US English the recognition asks for

std::atomic<std::uint64_t> g_next_engine_id{1};

// This thread's Tesseract instances, by engine. They go with the thread.
thread_local std::map<std::uint64_t, std::unique_ptr<tesseract::TessBaseAPI>> t_instances;

tesseract::TessBaseAPI* instance_of(std::uint64_t engine) {
    const auto found = t_instances.find(engine);
    return found == t_instances.end() ? nullptr : found->second.get();
}

struct PixRelease {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};

// The bitmap as the 32-bit RGB picture Tesseract reads.
std::unique_ptr<PIX, PixRelease> rgb_pix(const Bgra8Bitmap& bitmap) {
    std::unique_ptr<PIX, PixRelease> pix(
        pixCreate(static_cast<l_int32>(bitmap.width), static_cast<l_int32>(bitmap.height), 32));
    if (!pix) return pix;
    const l_int32 words_per_line = pixGetWpl(pix.get());
    l_uint32* data = pixGetData(pix.get());
    const std::uint8_t* in = bitmap.bytes.data();
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_line;
        for (std::uint32_t x = 0; x < bitmap.width; ++x, in += 4) {
            line[x] = (l_uint32{in[2]} << 24) | (l_uint32{in[1]} << 16) | (l_uint32{in[0]} << 8);
        }
    }
    return pix;
}

std::string utf8_text(const char* text) {
    const std::unique_ptr<const char[]> owned(text);
    return owned ? text::decode_utf8_lossy(owned.get()) : std::string();
}

std::vector<OcrLine> read_lines(tesseract::TessBaseAPI& api) {
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    std::vector<OcrLine> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    do {
        if (it->Empty(RIL_TEXTLINE)) continue;
        OcrLine line;
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->Empty(RIL_WORD) && it->BoundingBox(RIL_WORD, &left, &top, &right, &bottom)) {
                line.words.push_back(OcrWord{
                    utf8_text(it->GetUTF8Text(RIL_WORD)),
                    OcrWordBox{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                               static_cast<float>(bottom - top)}});
            }
            if (it->IsAtFinalElement(RIL_TEXTLINE, RIL_WORD)) break;
        } while (it->Next(RIL_WORD));
        // A line's text is its words' texts joined by one space.
        for (const OcrWord& word : line.words) {
            if (&word != &line.words.front()) line.text += ' ';
            line.text += word.text;
        }
        lines.push_back(std::move(line));
    } while (it->Next(RIL_TEXTLINE));
    return lines;
}

}  // namespace

TesseractOcrEngine::TesseractOcrEngine(TesseractOptions options)
    : id_(g_next_engine_id.fetch_add(1)), options_(std::move(options)) {}

TesseractOcrEngine::~TesseractOcrEngine() {
    // Only the destroying thread's instance can be reached here; other threads' instances
    // go when their threads end.
    t_instances.erase(id_);
}

Status TesseractOcrEngine::prepare_for_this_thread() try {
    if (instance_of(id_) != nullptr) return ok();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract reports on standard error; nothing of that reaches our callers.
    api->SetVariable("debug_file", "/dev/null");
    const char* data_path = options_.data_path ? options_.data_path->c_str() : nullptr;
    if (api->Init(data_path, kLanguage, tesseract::OEM_LSTM_ONLY) != 0) {
        return fail(std::string(kUnavailable), "no English recognition data");
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    t_instances.emplace(id_, std::move(api));
    return ok();
} catch (const std::exception& e) {
    // The library may throw (memory above all); the failure leaves here as a value.
    return fail(std::string(kUnavailable), e.what());
}

Result<std::vector<OcrLine>> TesseractOcrEngine::recognize(const Bgra8Bitmap& bitmap) try {
    tesseract::TessBaseAPI* api = instance_of(id_);
    if (api == nullptr) return fail(std::string(kUnavailable), "not prepared on this thread");
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.bytes.size() != std::size_t{bitmap.width} * bitmap.height * 4) {
        return fail(std::string(kFailed), "bitmap size");
    }
    auto pix = rgb_pix(bitmap);
    if (!pix) return fail(std::string(kFailed), "picture");
    api->SetImage(pix.get());
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return fail(std::string(kFailed), "recognition");
    }
    std::vector<OcrLine> lines = read_lines(*api);
    api->Clear();  // the picture and results go; the loaded model stays for the next pass
    return lines;
} catch (const std::exception& e) {
    return fail(std::string(kFailed), e.what());
}

}  // namespace vkr::platform
