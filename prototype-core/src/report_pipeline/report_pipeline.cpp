#include "report_pipeline/report_pipeline.h"

#include <algorithm>
#include <utility>

#include "device_info/device_info.h"
#include "dorer_core/parser.h"
#include "recognition_db/recognition_pack.h"
#include "recognition_db/signature_matching.h"
#include "record_lists/dorer_lists.h"
#include "repair_triage/triage_builder.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::dorer {

ReadReport read_report(std::string_view text, std::optional<std::string_view> source_filename, size_t report_begin) {
    // The parser keeps the values the device facts read, so the text is read once.
    ParsedReport parsed = parse_dorer_log_keeping_values(text, source_filename, records::kDeviceInfoValueLimit);
    std::optional<CutJsonReport> cut_json;
    const bool unsupported = parsed.record.format == DorerLogFormat::Unsupported;
    // A report below a note, a heading or a fence is read from where it starts.
    if (unsupported && !cut_json_report_from_parse(text, parsed, cut_json)) {
        // The clamp keeps substr from throwing when `report_begin` lies past the end of the text.
        cut_json = read_cut_json_report(text.substr(std::min(report_begin, text.size())));
    }
    std::optional<PreReadValues> pre_read;
    if (parsed.json_start) pre_read = PreReadValues{parsed.values, *parsed.json_start};
    if (unsupported) {
        // One past the size is a start no position in the text can have, such as 11 for a text of
        // 10 bytes.
        if (!pre_read) pre_read = PreReadValues{{}, text.size() + 1};  // no values to take over
        pre_read->cut = &cut_json;
    }
    // Has to run before the return below, which moves away the record and the `cut_json` that
    // `pre_read` may point to.
    json::Value device_info = resolve_device_info_value(text, parsed.record, pre_read, report_begin);
    return ReadReport{std::move(parsed.record), std::move(device_info), std::move(cut_json)};
}

std::expected<json::Value, std::string> CorePipelineServices::recognize(std::string_view panic_text,
                                                                        std::optional<std::string_view> reset_text,
                                                                        const json::Value& device_info) const {
    // The star reads the pointer and leaves the fetch result to be tested; a pack that was not
    // obtained is answered with its error code.
    if (!*pack_) return std::unexpected(pack_->error().code);
    return recognition_db::recognize_dorer(***pack_, panic_text, reset_text, device_info, std::nullopt);
}

Result<json::Value> CorePipelineServices::build_repair_triage(const json::Value& device_facts,
                                                              const json::Value& recognition,
                                                              const json::Value& watchdog,
                                                              std::string_view source_label) const {
    return repair_triage::build_repair_triage(device_facts, recognition, watchdog, source_label);
}

json::Value recognition_error_record(std::string_view error) {
    return json::Object{{"error", error},
                        {"matches", json::Value::empty_array()},
                        {"primary_family", recognition_db::kFamilyInsufficient}};
}

Result<PanicFindings> recognize_and_triage(const PanicFindingsInput& input, const PipelineServices& services) {
    // Static, so the reference below has a lasting null to bind to when the caller gives no device
    // facts.
    static const json::Value kNoDeviceInfo;
    const json::Value& device_info = input.device_info ? *input.device_info : kNoDeviceInfo;
    PanicFindings found;
    std::expected<json::Value, std::string> recognized =
        services.recognize(input.panic_text, input.reset_text, device_info);
    found.recognition = recognized ? std::move(*recognized) : input.recognition_unavailable(recognized.error());

    if (input.watchdog) {
        found.watchdog = *input.watchdog;
    } else {
        std::optional<std::string_view> model_identifier;
        // A model that is missing or not a string is left out; otherwise the view points into the
        // device facts, which must stay alive through the call below.
        if (const json::Value* model = device_info.get("model_identifier"); model && model->is_string()) {
            model_identifier = model->as_string();
        }
        found.watchdog = extract_watchdog_fields(
            input.panic_text, input.source_label, model_identifier, input.input_text,
            input.watchdog_context != nullptr ? *input.watchdog_context : read_watchdog_text_context(input.input_text),
            input.fragment_reading);
    }
    // Done before the triage, so that the recognition it receives already carries the fields. A
    // recognition that is not an object is left as it is.
    if (json::Object* fields = found.recognition.if_object()) fields->insert("watchdog", found.watchdog);

    const json::Value& triage_facts = input.triage_device_facts ? *input.triage_device_facts : device_info;
    // An error returns from here at once, and the recognition and watchdog fields already made are
    // dropped with it.
    found.triage = VKR_TRY(
        services.build_repair_triage(triage_facts, found.recognition, found.watchdog, input.source_label));
    return found;
}

}  // namespace vkr::dorer
