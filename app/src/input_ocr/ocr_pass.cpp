/*
 * Runs one recognition pass from encoded bytes to a JSON object, and lets the passes of a run
 * share one decoded picture and repeated readings. A pass moves in a fixed order: header, size
 * check, decode, geometry, render, pixel clean-up, engine, texts, result object. With a
 * SharedPicture, the header and the decoded picture are kept under its mutex, and once the
 * geometry is planned a key built from it tells whether an earlier pass already has this bitmap.
 * The first pass with a key must publish an outcome, because later ones with that key block until
 * it does.
 */
#include "input_ocr/ocr_pass.h"

#include <cstdio>
#include <optional>
#include <string>

#include "input_ocr/ocr_clock.h"
#include "input_ocr/pass_geometry.h"
#include "input_ocr/pass_preprocessing.h"
#include "input_ocr/reading_order.h"

namespace vkr::input_ocr {
namespace {

// The code a failure of the layers below answers: the stage the pass is in.
class Stage {
public:
    // Keeps a view, not a copy, so the code must outlive the Stage; the constants passed in do.
    void enter(std::string_view code) { code_ = code; }
    // The cause's own code is replaced by the current stage's, so enter() has to come before the
    // step that can fail.
    std::unexpected<Error> failed(const Error& cause) const { return fail(std::string(code_), cause.detail); }

private:
    std::string_view code_ = kImageDecodeFailed;
};

std::optional<PixelCleanup> cleanup_of(const OcrPassRequest& request) {
    if (request.grayscale_otsu) return PixelCleanup::OtsuBlackWhite;
    if (request.field_recovery && !request.metadata_strip) return PixelCleanup::ContrastStretch;
    return std::nullopt;
}

json::Value word_object(const platform::OcrWord& word) {
    // The engine's 32-bit box values, widened exactly.
    return json::Object{
        {"text", word.text},
        {"rect", json::Object{{"x", double{word.box.x}},
                              {"y", double{word.box.y}},
                              {"width", double{word.box.width}},
                              {"height", double{word.box.height}}}},
    };
}

struct StageTimes {
    double decode_ms = 0;
    double prepared_ms = 0;  // the end of preparation, from the start of the pass
    double ocr_ms = 0;
    double total_ms = 0;
};

// Derives the stages that are not measured directly. With decode 12, prepared 20, ocr 100 and
// total 123, preprocessing is 20 - 12 = 8 and collecting is 123 - 12 - 8 - 100 = 3. The clamp at 0
// keeps floating-point rounding from reporting a tiny negative time.
json::Value timing_object(std::uint64_t trace_sequence, const StageTimes& times) {
    const double preprocess_ms = times.prepared_ms - times.decode_ms;
    return json::Object{
        {"trace_sequence", trace_sequence},
        {"decode_ms", times.decode_ms},
        {"preprocess_ms", preprocess_ms},
        {"ocr_ms", times.ocr_ms},
        {"collect_layout_ms", std::max(0.0, times.total_ms - times.decode_ms - preprocess_ms - times.ocr_ms)},
        {"pass_total_ms", times.total_ms},
    };
}

// Everything the recognised bitmap and the pass's labels depend on, beyond the picture itself.
std::string bitmap_key(const PassGeometry& geometry, std::uint32_t rotation, const OcrPassRequest& request) {
    char factor[40];
    // Hexadecimal floating point loses no bits, so two factors that differ in the last place give
    // different keys; 0.75 is written such as 0x1.8p-1.
    std::snprintf(factor, sizeof factor, "%a ", geometry.factor);  // exact: the pass reports it
    // Whatever changes the pixels or a reported field has to be in the key, since a pass with an
    // equal key returns the other's object unchanged. A new request option that affects either
    // must be added here too.
    std::string key = factor + std::to_string(geometry.scaled_frame.width) + "x" + std::to_string(geometry.scaled_frame.height) +
                      " r" + std::to_string(rotation) + (request.scale >= 3 ? " smooth" : " default") + " " +
                      std::string(preprocessing_label(request)) + (request.field_recovery ? " recovery" : "");
    if (geometry.crop) {
        const auto& crop = geometry.crop->pixels;
        key += " crop " + std::to_string(crop.x) + "," + std::to_string(crop.y) + "," + std::to_string(crop.width) +
               "," + std::to_string(crop.height);
    }
    return key;
}

}  // namespace

// The first result is kept, a failure included, so an unreadable header is not read again and
// later callers get the same error.
Result<platform::FrameHeader> SharedPicture::header() {
    const std::lock_guard lock(mutex_);
    if (!header_) header_ = imaging_.read_header(image_);
    return *header_;
}

// The lock is held while decoding, so passes that ask meanwhile wait instead of decoding a second
// copy. The header counts for the first call alone; later calls get the kept result. The returned
// pointer stays owned by this object and is valid as long as it lives.
Result<const platform::Picture*> SharedPicture::picture(const platform::FrameHeader& header) {
    const std::lock_guard lock(mutex_);
    if (!picture_) picture_ = imaging_.decode(image_, header);
    if (!*picture_) return std::unexpected(picture_->error());
    return picture_->value().get();
}

// One bitmap's result slot: empty until the pass that makes it publishes, then unchanged. Its own
// mutex lets passes wait here without holding up the picture or other keys.
class SharedPicture::Reading {
public:
    std::mutex mutex;
    std::condition_variable published;
    std::optional<Result<json::Value>> outcome;
};

// Insertion and the `first` flag are decided under one lock, so of several passes arriving
// together with a new key exactly one is told to do the work.
std::shared_ptr<SharedPicture::Reading> SharedPicture::reading_for(const std::string& key, bool& first) {
    const std::lock_guard lock(mutex_);
    auto [at, inserted] = readings_.try_emplace(key);
    if (inserted) at->second = std::make_shared<Reading>();
    first = inserted;
    return at->second;
}

// The first outcome stands and a later call changes nothing. The lock is released before
// notifying, so woken waiters need not queue behind the publisher.
void SharedPicture::publish(Reading& reading, const Result<json::Value>& outcome) {
    {
        const std::lock_guard lock(reading.mutex);
        if (reading.outcome) return;
        reading.outcome = outcome;
    }
    reading.published.notify_all();
}

Result<json::Value> SharedPicture::wait(Reading& reading) {
    std::unique_lock lock(reading.mutex);
    // The predicate covers an outcome published before the wait began as well as spurious
    // wake-ups. There is no timeout, so this relies on the first pass publishing however it ends.
    reading.published.wait(lock, [&] { return reading.outcome.has_value(); });
    return *reading.outcome;
}

std::atomic<std::uint64_t>& ocr_pass_sequence() {
    static std::atomic<std::uint64_t> sequence{0};
    return sequence;
}

// The order of the tests matters: metadata_strip goes together with field_recovery, so it must be
// checked first or the strip would get the header band's label.
std::string_view preprocessing_label(const OcrPassRequest& request) {
    if (request.metadata_strip) return "ORIGINAL_COLOR_METADATA_STRIP_ONLY";
    if (request.field_recovery) return "GRAYSCALE_AUTOCONTRAST_HEADER_DERIVATIVE_ONLY";
    if (request.grayscale_otsu) return "GRAYSCALE_OTSU_DERIVATIVE_ONLY";
    return "ORIGINAL_COLOR_DERIVATIVE_ONLY";
}

json::Array ocr_line_objects(const std::vector<platform::OcrLine>& lines) {
    json::Array objects;
    objects.reserve(lines.size());
    for (const platform::OcrLine& line : lines) {
        json::Array words;
        words.reserve(line.words.size());
        for (const platform::OcrWord& word : line.words) words.push_back(word_object(word));
        objects.push_back(json::Object{
            {"text", line.text},
            {"words", std::move(words)},
            {"confidence", kUnknownLabel},
            {"review_required", true},
        });
    }
    return objects;
}

Result<json::Value> ocr_recognize_image(const PassPlatform& platform, std::span<const std::uint8_t> image,
                                        std::uint32_t rotation, const OcrPassRequest& request) {
    const auto t0 = OcrClock::now();
    // The number is taken before anything can fail, so refused and failed passes use one up, and
    // so does a pass that ends as a copy and reports the other's number.
    const std::uint64_t trace_sequence = platform.pass_sequence.fetch_add(1);
    Stage stage;
    StageTimes times;

    // Decoding. The frame size comes from the header, and a refused size stops the pass
    // before a pixel is decoded: a small file can declare billions of pixels.
    stage.enter(kImageDecodeFailed);
    const auto header = platform.shared ? platform.shared->header() : platform.imaging.read_header(image);
    if (!header) return stage.failed(header.error());
    const platform::PixelSize frame = header->frame;
    // Widening to 64 bits before multiplying matters: 100,000 x 100,000 would wrap in 32 bits and
    // could slip under the limit. 6000 x 4000 is exactly 24,000,000 and still accepted. The
    // refusal is returned as a value, not as an error.
    if (frame.width == 0 || frame.height == 0 ||
        std::uint64_t{frame.width} * frame.height > kMaxFramePixels) {
        return json::Value(json::Object{{"error", kImageDimensionLimit}});
    }
    // A pass of its own holds its decoded picture only until it has its bitmap.
    std::unique_ptr<platform::Picture> own_picture;
    const platform::Picture* picture = nullptr;
    if (platform.shared) {
        const auto shared = platform.shared->picture(*header);
        if (!shared) return stage.failed(shared.error());
        picture = *shared;
    } else {
        auto decoded = platform.imaging.decode(image, *header);
        if (!decoded) return stage.failed(decoded.error());
        own_picture = std::move(*decoded);
        picture = own_picture.get();
    }
    // With a shared picture this includes any wait for another pass's decoding, and is close to 0
    // when the picture was already there.
    times.decode_ms = milliseconds_since(t0);

    stage.enter(kOcrEngineUnavailable);
    const std::uint32_t max_dimension = platform.engine.max_image_dimension();

    stage.enter(kImageTransformFailed);
    // The size after the Exif turn alone; the quarter turns asked for are handed to the geometry
    // separately.
    const platform::PixelSize oriented =
        platform::view_size(platform::exif_view_transform(header->exif_orientation), frame);
    const PassGeometry geometry = plan_pass_geometry(frame, oriented, rotation, max_dimension, request);

    // The same bitmap recognised earlier in the run: this pass is a copy of that one.
    std::shared_ptr<SharedPicture::Reading> reading;
    if (platform.shared) {
        bool first = false;
        reading = platform.shared->reading_for(bitmap_key(geometry, rotation, request), first);
        // A copy leaves here, before Publish exists, so it neither publishes nor calls
        // before_recognition, and its own times are discarded.
        if (!first) return SharedPicture::wait(*reading);
    }
    // Whatever way this pass ends (a thrown failure too), a copy waiting for it gets its
    // outcome.
    struct Publish {
        // Null when the pass shares nothing. `reading` is declared before this guard and therefore
        // destroyed after it, so the slot is still alive when the destructor publishes.
        SharedPicture::Reading* reading;
        // What waiting passes receive if an exception leaves the pass before finished() has set a
        // real outcome.
        Result<json::Value> outcome = fail(std::string(kOcrExecutionFailed));
        ~Publish() {
            if (reading) SharedPicture::publish(*reading, outcome);
        }
    } publish{reading.get()};
    // Every return below goes through this; a plain return would leave waiting copies with the
    // default failure. The publishing itself happens in the guard's destructor.
    auto finished = [&](Result<json::Value> outcome) {
        publish.outcome = outcome;
        return outcome;
    };

    // Interpolation follows the scale asked for, not the factor used, so scale 3 stays smooth even
    // when the engine's limit shrinks the picture. bitmap_key tests the same condition, and the
    // two must change together.
    platform::RenderRequest render{geometry.scaled_frame, rotation, std::nullopt,
                                   request.scale >= 3 ? platform::Interpolation::Smooth
                                                      : platform::Interpolation::Default};
    if (geometry.crop) render.crop = geometry.crop->pixels;
    auto bitmap = picture->render(render);
    // From here `picture` dangles for a pass that decoded its own; a shared picture is not
    // affected.
    own_picture.reset();  // the decoded whole picture is not needed past this point
    if (!bitmap) return finished(stage.failed(bitmap.error()));
    std::optional<std::uint8_t> threshold;
    // Works on the bitmap's bytes in place, so it has to run before recognition.
    if (const auto cleanup = cleanup_of(request)) threshold = clean_up_pixels(bitmap->bytes, *cleanup);
    times.prepared_ms = milliseconds_since(t0);

    stage.enter(kOcrEngineUnavailable);
    // The clock starts before the engine is prepared, so ocr_ms also covers that preparation and
    // the before_recognition call.
    const auto t1 = OcrClock::now();
    if (Status prepared = platform.engine.prepare_for_this_thread(); !prepared) return finished(stage.failed(prepared.error()));
    stage.enter(kOcrExecutionFailed);
    if (request.before_recognition) request.before_recognition();
    const auto lines = platform.engine.recognize(*bitmap);
    if (!lines) return finished(stage.failed(lines.error()));
    times.ocr_ms = milliseconds_since(t1);
    bitmap->bytes = {};

    json::Array line_objects = ocr_line_objects(*lines);
    // Reads the line objects, so it must run before they are moved into the result below.
    OcrLayoutTexts texts = build_ocr_layout_text(line_objects);
    times.total_ms = milliseconds_since(t0);

    json::Value threshold_value;
    // The threshold is reported for an Otsu request alone; otherwise the default value is written
    // as null.
    if (request.grayscale_otsu && threshold) threshold_value = json::Value(*threshold);
    json::Value region;
    if (geometry.crop) region = region_object(*geometry.crop);
    // width and height are the frame's as stored, before any turn, while view_width and
    // view_height come from the geometry. scale is the factor really used: scale 2 on a
    // 40-pixel-wide picture with an engine limit of 20 reports 0.5.
    return finished(json::Value(json::Object{
        {"confidence", kUnknownLabel},
        {"engine", kEngineLabel},
        {"field_recovery_only", request.field_recovery},
        {"height", frame.height},
        {"language", kLanguageLabel},
        {"layout_normalization", kReadingOrderNormalization},
        {"layout_text", std::move(texts.layout_text)},
        {"lines", std::move(line_objects)},
        {"preprocessing", preprocessing_label(request)},
        {"preprocessing_threshold", std::move(threshold_value)},
        {"raw_text", std::move(texts.raw_text)},
        {"region", std::move(region)},
        {"review_required", true},
        {"rotation", rotation},
        {"scale", geometry.factor},
        {"source_level", kUnknownLabel},
        {"timing", timing_object(trace_sequence, times)},
        {"unreadable_regions", kUnreadableRegions},
        {"verified_repair", false},
        {"view_height", geometry.view_height},
        {"view_width", geometry.view_width},
        {"width", frame.width},
    }));
}

}  // namespace vkr::input_ocr
