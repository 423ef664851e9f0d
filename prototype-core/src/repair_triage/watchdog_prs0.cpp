/*
 * Decides whether a watchdog record fits the Prs0 pattern. The checks on the record as a whole
 * come first; then the three fields are walked in text order, and checked_field ties each value to
 * its one evidence item and hands back the byte span and, through an out parameter, the evidence
 * itself. The spans are then compared for order and the service evidence against each event. An
 * ordinary mismatch ends in false or an empty span, while a fault of the family pattern travels up
 * as an error.
 */
#include "repair_triage/watchdog_prs0.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "dorer_core/dorer_log.h"
#include "repair_triage/triage_lists.h"
#include "repair_triage/triage_values.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::repair_triage {
namespace {

using json::Value;

using dorer::kItemWarnOcrLiteral;
using dorer::kSourceOcr;
using dorer::kUserspaceWatchdogFamily;
using dorer::kWarnOcrUnreviewed;
constexpr std::string_view kSensor = "Prs0";

// Reports write "panicString" where our texts write "dorerString".
const text::FixedRegex kFamilyLiteral{R"((?i)^userspace\s+watchdog\s+(?:["']?dorerString["']?\s+)?timeout$)",
                                      {.report_wording = true}};

// The warnings list exists and holds nothing but the allowed OCR notice (none for raw text).
bool warnings_allowed(const Value* warnings, bool ocr, std::string_view notice) {
    // A missing or non-list `warnings` refuses. An empty list passes for every source, as all_of
    // holds on no items, and for OCR a repeated notice passes too.
    const json::Array* list = as_list(warnings);
    if (!list) return false;
    if (!ocr) return list->empty();
    return std::all_of(list->begin(), list->end(), [&](const Value& item) { return is_text(&item, notice); });
}

bool is_thermal_monitor(const Value* service) {
    return is_text(service, "com.apple.thermalmonitord") || is_text(service, "thermalmonitord");
}

// Absent members count as null on either side.
bool json_equal(const Value* a, const Value* b) {
    static const Value null;
    return json::json_value_eq(a ? *a : null, b ? *b : null);
}

// Half-open byte range of a literal: `end` is the first byte after it, so `end - start` is its
// length.
struct Span {
    std::uint64_t start;
    std::uint64_t end;
};

// This is the order the literals must have in the text; the caller also relies on index 1 being
// the service.
constexpr std::array<std::string_view, 3> kFieldOrder{"dorer_family", "watchdog_service", "missing_sensors"};

Result<bool> raw_text_holds(std::string_view field, std::string_view raw, const Value& watchdog) {
    if (field == "dorer_family") {
        // Unescaping serves the pattern alone; the span length was already checked on the raw
        // bytes. A family literal with a backslash and an n between its first two words is 27
        // bytes raw and 26 once unescaped.
        std::string unescaped = str_replace_triage(raw, "\\n");
        unescaped = str_replace_triage(unescaped, "\\r");
        unescaped = str_replace_triage(unescaped, "\\t");
        // A text that cannot become a regex subject counts as a mismatch, not as an error.
        const Result<text::Subject> subject = text::Subject::from(unescaped);
        if (!subject) return false;
        const text::Regex* pattern = VKR_TRY(kFamilyLiteral.get());
        return VKR_TRY(pattern->is_match(*subject));
    }
    if (field == "watchdog_service") return is_text(watchdog.get("watchdog_service"), raw);
    return raw == kSensor;
}

// The single evidence record of one field, checked; its span on success.
Result<std::optional<Span>> checked_field(const Value& watchdog, std::string_view field, std::string_view source,
                                          std::string_view status, const Value*& evidence_out) {
    const bool ocr = source == kSourceOcr;
    const Value* record = member(watchdog.get("fields"), field);
    // The nested member calls carry null through, so a missing `fields` object or entry is refused
    // here and not dereferenced.
    if (!is_text(member(record, "source"), source) || !is_text(member(record, "status"), status)) return std::nullopt;
    if (!json_equal(member(record, "normalized_value"), watchdog.get(field))) return std::nullopt;
    if (!warnings_allowed(member(record, "warnings"), ocr, kWarnOcrUnreviewed)) return std::nullopt;
    const json::Array* evidence_list = as_list(member(record, "evidence"));
    if (!evidence_list || evidence_list->size() != 1) return std::nullopt;
    const Value& evidence = evidence_list->front();

    const std::optional<std::string_view> raw = as_text(evidence.get("raw_value"));
    const auto start = whole_number(evidence.get("start_byte"));
    const auto end = whole_number(evidence.get("end_byte"));
    // The start must lie before the end, which rules out an empty literal and keeps the unsigned
    // subtraction from wrapping. A literal of 15 bytes that starts at 26 must end at 41.
    if (!raw || !start || !end || *start >= *end || *end - *start != raw->size()) return std::nullopt;
    if (!is_text(evidence.get("relative_to"), dorer::kRelativeToDorerString) || !is_text(evidence.get("source"), source) ||
        !is_text(evidence.get("status"), status)) {
        return std::nullopt;
    }
    if (!warnings_allowed(evidence.get("warnings"), ocr, kItemWarnOcrLiteral)) return std::nullopt;
    // The record and the field entry hold the sensors as a list with one name, while the evidence
    // holds the bare name, so the sensor field needs its own expected value.
    const Value sensor(kSensor);
    const Value* expected = field == "missing_sensors" ? &sensor : watchdog.get(field);
    if (!json_equal(evidence.get("normalized_value"), expected)) return std::nullopt;
    if (!VKR_TRY(raw_text_holds(field, *raw, watchdog))) return std::nullopt;
    // Set only after every check has passed. It points into `watchdog` and is good only as long as
    // that record is.
    evidence_out = &evidence;
    return Span{*start, *end};
}

}  // namespace

const text::FixedRegex& watchdog_family_pattern() { return kFamilyLiteral; }

Result<bool> triage_watchdog_prs0_literal(const Value& watchdog, std::string_view source) {
    if (source != dorer::kSourceRawText && source != dorer::kSourceRawIps && source != kSourceOcr) return false;
    const bool ocr = source == kSourceOcr;
    const std::string_view status = ocr ? dorer::kStatusUncertain : dorer::kStatusDerived;
    if (!is_text(watchdog.get("source"), source)) return false;
    // Only a JSON true refuses; a record without this member goes on.
    if (is_true(watchdog.get("sensor_pass_disagreement"))) return false;
    if (!warnings_allowed(watchdog.get("warnings"), ocr, kWarnOcrUnreviewed)) return false;
    if (!is_text(watchdog.get("dorer_family"), kUserspaceWatchdogFamily)) return false;
    if (!is_thermal_monitor(watchdog.get("watchdog_service"))) return false;
    const Value only_prs0(json::Array{Value(kSensor)});
    if (!json_equal(watchdog.get("missing_sensors"), &only_prs0)) return false;

    std::array<Span, 3> spans{};
    const Value* service_evidence = nullptr;
    for (std::size_t i = 0; i < kFieldOrder.size(); ++i) {
        const Value* evidence = nullptr;
        const std::optional<Span> span = VKR_TRY(checked_field(watchdog, kFieldOrder[i], source, status, evidence));
        if (!span) return false;
        spans[i] = *span;
        if (i == 1) service_evidence = evidence;
    }
    // Touching spans pass: 0 to 26, 26 to 41 and 41 to 45 are in order, while a service starting
    // at 25 would overlap. Family against sensor needs no test of its own, because each start lies
    // before its end.
    if (spans[0].end > spans[1].start || spans[1].end > spans[2].start) return false;

    // The record lists its watchdog statements (the events) under `evidence`, each with the
    // service evidence it was read from.
    const json::Array* events = as_list(watchdog.get("evidence"));
    // all_of would hold on an empty list, so a record without statements has to be refused first.
    if (!events || events->empty()) return false;
    return std::all_of(events->begin(), events->end(),
                       [&](const Value& event) { return json_equal(event.get("watchdog_service"), service_evidence); });
}

}  // namespace vkr::repair_triage
