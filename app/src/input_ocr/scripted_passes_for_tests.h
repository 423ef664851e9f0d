#pragma once
// Scripted recognition passes for the run and recovery tests. A script says what each kind
// of pass reads; the recogniser builds pass objects of the real shape from that text (one
// engine line per text line, words split at spaces, placed on a grid so that the searches
// can find them) and records every request it gets.
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "input_ocr/ocr_pass_request.h"
#include "json/value.h"

namespace vkr::input_ocr::testing {

// The short name of a request: "x2", "x2 otsu", "x4 region", "x3 field", "x4 strip region"...
inline std::string describe(const OcrPassRequest& request) {
    std::string name = "x" + std::to_string(request.scale);
    if (request.grayscale_otsu) name += " otsu";
    if (request.metadata_strip) {
        name += " strip";
    } else if (request.field_recovery) {
        name += " field";
    }
    if (request.region) name += " region";
    return name;
}

// Where the scripted words stand, in view units: line i at y = 40 i, 30 high; word j at
// x = 100 j. The pass's rects are these times its scale.
inline constexpr double kLinePitch = 40, kLineHeight = 30, kWordPitch = 100;

struct PictureSize {
    std::uint64_t width = 1170;
    std::uint64_t height = 2532;
};

inline json::Array scripted_lines(const std::string& text, double scale) {
    json::Array lines;
    std::istringstream rows(text);
    std::string row;
    for (int i = 0; std::getline(rows, row); ++i) {
        json::Array words;
        std::istringstream split(row);
        std::string word;
        for (int j = 0; split >> word; ++j) {
            words.push_back(json::Object{{"text", word},
                                         {"rect", json::Object{{"x", j * kWordPitch * scale},
                                                               {"y", i * kLinePitch * scale},
                                                               {"width", 90 * scale},
                                                               {"height", kLineHeight * scale}}}});
        }
        lines.push_back(json::Object{{"text", row}, {"words", std::move(words)}});
    }
    return lines;
}

// A pass object as the real pass builds it, reading `text` (and `raw` in engine order).
inline json::Value scripted_pass(const OcrPassRequest& request, const std::string& text, PictureSize picture,
                                 std::uint64_t trace, std::optional<std::string> raw = std::nullopt) {
    const double scale = request.scale;
    json::Value region;
    if (request.region || request.field_recovery) region = json::Object{{"coordinate_space", "ORIENTED_ROTATED_SOURCE"}};
    return json::Object{
        {"layout_text", text},
        {"raw_text", raw.value_or(text)},
        {"lines", scripted_lines(text, scale)},
        {"width", picture.width},
        {"height", picture.height},
        {"view_width", picture.width},
        {"view_height", picture.height},
        {"scale", scale},
        {"region", std::move(region)},
        {"timing", json::Object{{"trace_sequence", trace}, {"pass_total_ms", 10.0}}},
    };
}

// What each kind of pass reads, by its short name; kinds not named read `otherwise`, and a
// kind that reads std::nullopt fails with "OCR_EXECUTION_FAILED".
struct PassScript {
    std::map<std::string, std::optional<std::string>> readings;
    std::optional<std::string> otherwise;
    std::map<std::string, std::string> raw_readings;  // engine-order texts, where they differ
    PictureSize picture;
};

class ScriptedRecognizer {
public:
    explicit ScriptedRecognizer(PassScript script) : script_(std::move(script)) {}

    PassRecognizer recognizer() {
        return [this](const OcrPassRequest& request) -> Result<json::Value> {
            const std::string name = describe(request);
            std::uint64_t trace = 0;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                asked_.push_back(name);
                requests_.push_back(request);
                trace = next_trace_++;
            }
            const auto found = script_.readings.find(name);
            const std::optional<std::string> text = found != script_.readings.end() ? found->second : script_.otherwise;
            if (!text) return fail("OCR_EXECUTION_FAILED");
            const auto raw = script_.raw_readings.find(name);
            return scripted_pass(request, *text, script_.picture, trace,
                                 raw == script_.raw_readings.end() ? std::nullopt : std::optional(raw->second));
        };
    }

    std::vector<std::string> asked() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }
    std::vector<OcrPassRequest> requests() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    PassScript script_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
    std::vector<OcrPassRequest> requests_;
    std::uint64_t next_trace_ = 0;
};

// Texts whose observations read what their names say.
inline const std::string kModel142 = "Hardware Model: iPhone14,2";
inline const std::string kModel145 = "Hardware Model: iPhone14,5";
inline const std::string kVersionOnly = "OS Version: iPhone OS 17.4.1";
inline const std::string kVersionAndBuild = "OS Version: iPhone OS 17.4.1 (21E236)";
inline const std::string kWatchdogPanic = "panic(cpu 0 caller 0x1): userspace watchdog timeout: no successful checkins from wifid";
inline const std::string kUnknownPanic = "panic(cpu 0 caller 0x1): something odd";
inline const std::string kEverything = kModel142 + "\n" + kVersionAndBuild + "\n" + kWatchdogPanic;

}  // namespace vkr::input_ocr::testing
