#include "platform/ocr/tesseract_engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "base/file_io.h"

#include "text/utf8.h"

namespace vkr::platform {
namespace {

constexpr std::string_view kUnavailable = "OCR_ENGINE_UNAVAILABLE";
constexpr std::string_view kFailed = "OCR_EXECUTION_FAILED";

std::atomic<std::uint64_t> g_next_engine_id{1};

// This thread's Tesseract instances, by engine. They go with the thread.
thread_local std::map<std::uint64_t, std::unique_ptr<tesseract::TessBaseAPI>> t_instances;

// What a report holds that no word list knows, in Tesseract's pattern syntax (\d a digit,
// \n a letter or digit, \* any number more of the one before): model identifiers and
// hexadecimal addresses.
constexpr std::string_view kReportPatterns =
    "iPhone\\d,\\d\n"
    "iPhone\\d\\d,\\d\n"
    "iPad\\d,\\d\n"
    "iPad\\d\\d,\\d\n"
    "iPad\\d\\d,\\d\\d\n"
    "0x\\n\\*\n";

// Tesseract reads its patterns only from a named file. An anonymous memory file, named
// through /proc, keeps them off the disk; it stays open for the process's life, since each
// new thread's instance reads it again.
const std::string& report_patterns_path() {
    static const std::string path = [] {
        const int fd = ::memfd_create("vkr-ocr-patterns", MFD_CLOEXEC);
        if (fd < 0) return std::string();
        std::string named = "/proc/self/fd/" + std::to_string(fd);
        if (!write_file_bytes(named, kReportPatterns)) return std::string();
        return named;
    }();
    return path;
}

tesseract::PageSegMode page_segmentation(TesseractLayout layout) {
    switch (layout) {
        case TesseractLayout::SingleColumn: return tesseract::PSM_SINGLE_COLUMN;
        case TesseractLayout::SingleBlock: return tesseract::PSM_SINGLE_BLOCK;
        case TesseractLayout::Automatic: break;
    }
    return tesseract::PSM_AUTO;
}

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
    // Word lists are loaded while the instance starts, so they are turned off here.
    std::vector<std::string> names, values;
    if (!options_.word_lists) {
        for (const char* list : {"load_system_dawg", "load_freq_dawg"}) {
            names.emplace_back(list);
            values.emplace_back("0");
        }
    }
    if (options_.report_patterns && !report_patterns_path().empty()) {
        names.emplace_back("user_patterns_file");
        values.push_back(report_patterns_path());
    }
    if (api->Init(data_path, options_.model.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        return fail(std::string(kUnavailable), "no English recognition data");
    }
    api->SetPageSegMode(page_segmentation(options_.layout));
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
