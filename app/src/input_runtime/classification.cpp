#include "input_runtime/classification.h"

#include "device_info/device_info.h"
#include "device_info/several_reports.h"
#include "dorer_core/parsed_log_json.h"
#include "dorer_core/parser.h"
#include "input_runtime/members.h"
#include "ocr_observation/text_observation.h"
#include "reader_analysis/core_reader_services.h"
#include "reader_analysis/count_reports.h"
#include "reader_analysis/fragment_reading.h"
#include "reader_analysis/reader_dorer_text.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::input {
namespace {

constexpr std::string_view kUnverified = "UNVERIFIED";
constexpr std::string_view kRawDorerLog = "RAW_DORER_LOG";
constexpr std::string_view kUserInterpretation = "USER_INTERPRETATION";

Result<json::Value> classify_image_text(std::string_view text, const recognition_db::PackSource& packs) {
    // A screenshot's text holds a panic wherever the same text pasted does.
    const dorer::ReaderDorerText reader(packs);
    json::Value observation = VKR_TRY(ocr::ocr_dorer_observation(text, packs, &reader));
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

bool names_model(const json::Value& device_info) {
    const json::Value* model = device_info.get("model_identifier");
    return model && !model->is_null();
}

// A report the strict parser gave up on is classified as the reader reads it: a text
// fragment with a panic text is an excerpt (a full log when it names its model), so that
// the input line never says "no panic" beside the reader's result. `text` is one report's,
// as the count has it read, the report starting at `report_begin`.
Result<std::string_view> classify_fragment(std::string_view text, size_t report_begin,
                                           const recognition_db::PackSource& packs) {
    std::optional<Error> fault;
    const dorer::CoreReaderServices services(packs, &fault);
    const dorer::FragmentReading fragment =
        dorer::read_text_fragment(text, services, {.report_begin = report_begin});
    if (fault) return std::unexpected(std::move(*fault));
    if (!fragment.is_fragment()) return std::string_view("NO_DORER");
    const json::Value* device_info = fragment.observation.get("device_info");
    return device_info && names_model(*device_info) ? std::string_view("FULL_LOG") : std::string_view("EXCERPT");
}

Result<json::Value> classify_report_text(std::string_view text, const recognition_db::PackSource& packs) {
    // How many reports the text holds is judged once, as the reader judges it (a text that
    // is not UTF-8 read with U+FFFD for each bad sequence); one report seen more than once is
    // classified in its one copy.
    std::string decoded;
    std::string_view readable = text;
    if (!text::is_valid_utf8(text)) {
        decoded = text::decode_utf8_lossy(text);
        readable = decoded;
    }
    const dorer::ReportCount count = VKR_TRY(dorer::count_reports(readable));
    // What stands outside the report (a model typed in the cell after the report's) is the
    // document's: the report alone says whether it names its phone.
    if (count.one_copy || count.extent) text = readable = count.report_text(readable);
    dorer::ParsedReport report = dorer::parse_dorer_log_keeping_values(text, std::nullopt, 3);
    json::Value device_info;
    if (count.several) {
        // A text of several reports is none of them.
        dorer::read_as_none_of_several(report.record);
        device_info = dorer::no_device_facts();
    } else {
        std::optional<dorer::PreReadValues> pre_read;
        if (report.json_start) pre_read = dorer::PreReadValues{report.values, *report.json_start};
        device_info = dorer::resolve_device_info_value(text, report.record, pre_read, count.report_begin());
    }

    std::string_view classification = "NO_DORER";
    if (!text::trim_white_space(report.record.dorer_string).empty()) {
        classification = names_model(device_info) ? "FULL_LOG" : "EXCERPT";
    } else if (report.record.format == dorer::DorerLogFormat::Unsupported && !count.several) {
        classification = VKR_TRY(classify_fragment(readable, count.report_begin(), packs));
    }
    const std::string_view source_type = classification == "FULL_LOG" ? kRawDorerLog : kUserInterpretation;
    return json::Value(json::Object{{"classification", classification},
                        {"source_type", source_type},
                        {"parsed", dorer::parsed_dorer_log_to_json_value(report.record)},
                        {"device_info", std::move(device_info)},
                        {"unknown_fields", json::Array{json::Value("board_revision")}},
                        {"repair_verification", kUnverified}});
}

}  // namespace

Result<json::Value> classify_log_input(std::string_view text, std::string_view method,
                                       const recognition_db::PackSource& packs) {
    if (method == kMethodImage) return classify_image_text(text, packs);
    return classify_report_text(text, packs);
}

}  // namespace vkr::input
