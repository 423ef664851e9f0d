#pragma once
// Small inputs for the input tests: a report in the shape iPhones write it (in either
// wording of the panic), screenshots that are only a signature and a few bytes, OCR results
// like the ones the worker returns, and drafts built from them.
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "json/writer.h"
#include "text/base64.h"

namespace vkr::input::fixtures {

// A two-object report with a model identifier: a full log.
inline constexpr std::string_view kFullReport =
    R"r({"bug_type":"210","timestamp":"2022-11-02 10:05:44.00 +0700","os_version":"iPhone OS 15.7 (19H12)","incident_id":"99887766-5544-4332-8110-FFEEDDCCBBAA"})r"
    "\n"
    R"r({"build":"iPhone OS 15.7 (19H12)","product":"iPhone10,6","incident":"99887766-5544-4332-8110-FFEEDDCCBBAA",)r"
    R"r("panicString":"panic(cpu 1 caller 0xfffffff01e6f7a8b): i2c2::_checkBusStatus Unexpected bus status 0x12\nDebugger message: panic\n"})r"
    "\n";
// The panic line alone: an excerpt.
inline constexpr std::string_view kExcerpt =
    "panic(cpu 1 caller 0xfffffff01e6f7a8b): i2c2::_checkBusStatus Unexpected bus status 0x12\n";

// The same text in the wording our own texts use ("dorer" for "panic", any capitalisation).
inline std::string dorer_wording(std::string_view text) {
    std::string out(text);
    for (auto [from, to] : {std::pair{"panic", "dorer"}, std::pair{"Panic", "Dorer"}, std::pair{"PANIC", "DORER"}}) {
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 5)) {
            out.replace(at, 5, to);
        }
    }
    return out;
}

inline const std::string kPngSignature = "\x89PNG\r\n\x1A\n";
inline const std::string kJpegStart = "\xFF\xD8\xFF";

// A screenshot's bytes: the PNG signature and `tag`, so that two tags are two images.
inline std::string png_bytes(std::string_view tag) { return kPngSignature + std::string(tag); }

inline json::Value artifact(std::string_view name, std::string_view bytes, std::string_view mime = "image/png") {
    return json::Object{{"name", name}, {"mime", mime}, {"base64", text::base64_encode(bytes)}};
}

// What the OCR worker returns for one screenshot, trimmed to what the input side reads.
inline json::Value ocr_result(std::string_view raw_text) {
    json::Object pass{{"engine", "Windows.Media.Ocr"},
                      {"field_recovery_only", false},
                      {"layout_text", raw_text},
                      {"raw_text", raw_text},
                      {"preprocessing", "ORIGINAL_COLOR_DERIVATIVE_ONLY"},
                      {"region", nullptr},
                      {"scale", 1.0}};
    return json::Object{{"raw_text", raw_text},
                        {"layout_text", raw_text},
                        {"passes", json::Array{json::Value(std::move(pass))}},
                        {"selected_pass", 0}};
}

struct DraftSpec {
    std::string method = "PASTE";
    std::string original_text = std::string(kFullReport);
    std::string corrected_text = std::string(kFullReport);
    std::vector<json::Value> artifacts = {};
    std::vector<json::Value> ocr = {};
    bool same_case_confirmed = false;
    bool reviewed = false;
};

inline json::Value draft(const DraftSpec& spec) {
    return json::Object{{"method", spec.method},
                        {"original_text", spec.original_text},
                        {"corrected_text", spec.corrected_text},
                        {"artifacts", json::Array(spec.artifacts)},
                        {"ocr", json::Array(spec.ocr)},
                        {"same_case_confirmed", spec.same_case_confirmed},
                        {"reviewed", spec.reviewed}};
}

// Two screenshots of one report, read and reviewed.
inline DraftSpec image_draft() {
    const std::string text = std::string(kFullReport);
    return {.method = "IMAGE",
            .original_text = text,
            .corrected_text = text,
            .artifacts = {artifact("top.png", png_bytes("top")), artifact("bottom.jpg", kJpegStart + "bottom", "image/jpeg")},
            .ocr = {ocr_result(text), ocr_result("Product: iPhone10,6")},
            .same_case_confirmed = true,
            .reviewed = true};
}

}  // namespace vkr::input::fixtures
