#pragma once
// The report pipeline: a text is parsed and its device facts resolved, then the panic
// text is recognised under the pack in force, its watchdog fields are read and the repair
// triage is built from all three. The reader analysis runs it on a pasted or opened
// report, the text observation on the literal header it read from OCR text, and the pass
// decisions again on the device facts they decided; each wires only what differs.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "dorer_core/cut_report.h"
#include "dorer_core/dorer_log.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::dorer {

// The parsed record of a report text and its device facts (the `device_info` object).
struct ReadReport {
    ParsedDorerLog record;
    json::Value device_info;
    // For an unsupported record: what its JSON holds as a cut report, read once here for
    // every later reader of the same text.
    std::optional<CutJsonReport> cut_json;
};

// `text` must be valid UTF-8, up to where its report ends; `source_filename` is kept in the
// record unchanged. `report_begin`: where the report starts in it (what stands above is the
// document's, and names no phone).
ReadReport read_report(std::string_view text, std::optional<std::string_view> source_filename,
                       size_t report_begin = 0);

// How the pipeline reaches recognition and the triage: the reader analysis hands in the
// services its caller chose (tests script them), the OCR observations the core's own.
class PipelineServices {
public:
    virtual ~PipelineServices() = default;
    // The recognition result, or the upper-case code of the check that refused the pack.
    [[nodiscard]] virtual std::expected<json::Value, std::string> recognize(std::string_view panic_text,
                                                              std::optional<std::string_view> reset_text,
                                                              const json::Value& device_info) const = 0;
    // The triage object; fails only on a fault of the triage's own fixed patterns.
    virtual Result<json::Value> build_repair_triage(const json::Value& device_facts, const json::Value& recognition,
                                                    const json::Value& watchdog,
                                                    std::string_view source_label) const = 0;
};

// The core's recognition under a pack the caller fetched (the caller may use the same pack
// for more), and the core's triage.
class CorePipelineServices final : public PipelineServices {
public:
    // `pack` must outlive the services.
    explicit CorePipelineServices(const Result<recognition_db::RecognitionPackHandle>& pack) : pack_(&pack) {}

    [[nodiscard]] std::expected<json::Value, std::string> recognize(std::string_view panic_text,
                                                      std::optional<std::string_view> reset_text,
                                                      const json::Value& device_info) const override;
    Result<json::Value> build_repair_triage(const json::Value& device_facts, const json::Value& recognition,
                                            const json::Value& watchdog, std::string_view source_label) const override;

private:
    const Result<recognition_db::RecognitionPackHandle>* pack_;
};

// The record that stands in for a recognition the pack in force refused:
// {"error", "matches": [], "primary_family": "INSUFFICIENT"}.
json::Value recognition_error_record(std::string_view error);

struct PanicFindingsInput {
    std::string_view panic_text;
    // Handed to recognition for a report whose panic text is a reset record.
    std::optional<std::string_view> reset_text;
    // The whole text that was analysed; watchdog offsets count in it.
    std::string_view input_text;
    // Read by recognition, and its string `model_identifier` by the watchdog fields.
    const json::Value* device_info = nullptr;
    std::string_view source_label;
    // The device facts the triage is told, when they differ from `device_info`.
    const json::Value* triage_device_facts = nullptr;
    // Watchdog fields already read (and since amended): used as they are, not read again.
    const json::Value* watchdog = nullptr;
    // What the watchdog fields need of `input_text`, when the caller read it already.
    const WatchdogTextContext* watchdog_context = nullptr;
    // The panic text is a text fragment's reading under another source label (see
    // extract_watchdog_fields).
    bool fragment_reading = false;
    // What stands in for a refused recognition, given the refusal code.
    json::Value (*recognition_unavailable)(std::string_view error) = recognition_error_record;
};

struct PanicFindings {
    json::Value recognition;  // holds a copy of `watchdog` under "watchdog" when it is an object
    json::Value watchdog;
    json::Value triage;
};

// Recognition, watchdog fields and triage of one panic text, in that order. Fails only
// when the triage does.
Result<PanicFindings> recognize_and_triage(const PanicFindingsInput& input, const PipelineServices& services);

}  // namespace vkr::dorer
