#include "input_runtime/classification.h"

#include "device_info/device_info.h"
#include "dorer_core/parsed_log_json.h"
#include "dorer_core/parser.h"
#include "input_runtime/members.h"
#include "ocr_observation/text_observation.h"
#include "text/unicode.h"

namespace vkr::input {
namespace {

constexpr std::string_view kUnverified = "UNVERIFIED";
constexpr std::string_view kRawDorerLog = "RAW_DORER_LOG";
constexpr std::string_view kUserInterpretation = "USER_INTERPRETATION";

Result<json::Value> classify_image_text(std::string_view text, const recognition_db::PackSource& packs) {
    json::Value observation = VKR_TRY(ocr::ocr_dorer_observation(text, packs));
    json::Value parsed = member_or_null(observation, "parsed");
    json::Value device_info = member_or_null(observation, "device_info");
    // Not trimmed: OCR text is judged by whether the reader found a panic string at all.
    const json::Value* panic = parsed.get("dorer_string");
    const bool found = panic && panic->is_string() && !panic->as_string().empty();
    return json::Value(json::Object{{"classification", found ? "OCR_REQUIRES_REVIEW" : "NO_DORER"},
                                    {"source_type", kUserInterpretation},
                                    {"parsed", std::move(parsed)},
                                    {"device_info", std::move(device_info)},
                                    {"ocr_observation", std::move(observation)},
                                    {"repair_verification", kUnverified}});
}

json::Value classify_report_text(std::string_view text) {
    dorer::ParsedReport report = dorer::parse_dorer_log_keeping_values(text, std::nullopt, 3);
    std::optional<dorer::PreReadValues> pre_read;
    if (report.json_start) pre_read = dorer::PreReadValues{report.values, *report.json_start};
    json::Value device_info = dorer::resolve_device_info_value(text, report.record, pre_read);

    std::string_view classification = "NO_DORER";
    if (!text::trim_white_space(report.record.dorer_string).empty()) {
        const json::Value* model = device_info.get("model_identifier");
        classification = model && !model->is_null() ? "FULL_LOG" : "EXCERPT";
    }
    const std::string_view source_type = classification == "FULL_LOG" ? kRawDorerLog : kUserInterpretation;
    return json::Object{{"classification", classification},
                        {"source_type", source_type},
                        {"parsed", dorer::parsed_dorer_log_to_json_value(report.record)},
                        {"device_info", std::move(device_info)},
                        {"unknown_fields", json::Array{json::Value("board_revision")}},
                        {"repair_verification", kUnverified}};
}

}  // namespace

Result<json::Value> classify_log_input(std::string_view text, std::string_view method,
                                       const recognition_db::PackSource& packs) {
    if (method == kMethodImage) return classify_image_text(text, packs);
    return classify_report_text(text);
}

}  // namespace vkr::input
