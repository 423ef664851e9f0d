#include "reader_analysis/fragment_reading.h"

#include <optional>
#include <utility>
#include <vector>

#include "dorer_core/family.h"
#include "dorer_core/legacy_text.h"
#include "dorer_core/parser.h"
#include "json/value_ops.h"
#include "text/unicode.h"

namespace vkr::dorer {
namespace {

const json::Value& member_or_null(const json::Value& value, std::string_view first, std::string_view second) {
    static const json::Value kNull;
    const json::Value* outer = value.get(first);
    if (outer == nullptr) return kNull;
    const json::Value* inner = outer->get(second);
    return inner != nullptr ? *inner : kNull;
}

bool has_text(const std::string& text) { return !text::trim_white_space(text).empty(); }

// The panic text of the text's JSON values, read as the parser reads a whole report.
bool read_json_panic_text(const std::optional<CutJsonReport>& report, FragmentReading& reading) {
    if (!report) return false;
    ParsedDorerLog record = extract_ips_fields(report->header, report->body, DorerLogFormat::Unsupported);
    if (!has_text(record.dorer_string)) return false;
    reading.dorer_string = std::move(record.dorer_string);
    reading.dorer_string_cut = report->dorer_string_cut;
    reading.dorer_family = json::json_value_from_opt_str(classify_dorer_family(reading.dorer_string));
    reading.json_metadata = json::Object{{"bug_type", json::json_value_from_opt_str(record.bug_type)},
                                         {"incident_id", json::json_value_from_opt_str(record.incident_id)},
                                         {"timestamp", json::json_value_from_opt_str(record.timestamp)}};
    return true;
}

// The incident a label line states ("Incident Identifier: ...", as the plain-text report
// writes it), when the JSON of the text gave none.
void read_incident_label(std::string_view text, FragmentReading& reading) {
    const json::Value* incident = reading.json_metadata.get("incident_id");
    if (incident != nullptr && !incident->is_null()) return;
    std::optional<std::string> labelled = legacy_header_value(text, "Incident Identifier");
    if (!labelled || labelled->empty()) return;
    if (!reading.json_metadata.is_object()) {
        reading.json_metadata = json::Object{{"bug_type", json::Value()}, {"incident_id", json::Value()},
                                             {"timestamp", json::Value()}};
    }
    reading.json_metadata.as_object().insert("incident_id", json::Value(std::move(*labelled)));
}

FragmentReading read_fragment_of(std::string_view raw_text, const ReaderServices& services, AlreadyRead already_read);

}  // namespace

// The copy blanks curled double quotes to a straight quote beside two spaces (the spaces
// outside the string they open or close), a non-breaking space to two spaces, and the line
// marks to spaces.
std::optional<std::string> blank_chat_marks(std::string_view text) {
    constexpr std::string_view kOpeningQuotes[] = {"\u201C", "\u201E"};
    constexpr std::string_view kClosingQuote = "\u201D";
    constexpr std::string_view kNoBreakSpace = "\u00A0";
    // Line marks count only when every line that holds anything carries one of the same kind.
    const auto mark_end = [](std::string_view line, bool numbered) -> size_t {
        size_t i = 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (!numbered) {
            if (i >= line.size() || line[i] != '>') return 0;
            while (i < line.size() && (line[i] == '>' || line[i] == ' ' || line[i] == '\t')) ++i;
            return i;
        }
        const size_t digits = i;
        while (i < line.size() && i - digits < 6 && line[i] >= '0' && line[i] <= '9') ++i;
        if (i == digits) return 0;
        if (i < line.size() && (line[i] == '|' || line[i] == ':' || line[i] == '.' || line[i] == ')')) ++i;
        if (i < line.size() && line[i] != ' ' && line[i] != '\t') return 0;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        return i;
    };
    std::vector<std::pair<size_t, size_t>> marks;  // where each marked line starts, how long its mark is
    for (const bool numbered : {false, true}) {
        marks.clear();
        bool every_line = true;
        for (size_t start = 0; start < text.size() && every_line;) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            if (!text::trim_white_space(line).empty()) {
                const size_t mark = mark_end(line, numbered);
                if (mark == 0) every_line = false;
                marks.emplace_back(start, mark);
            }
            start = end + 1;
        }
        if (every_line && marks.size() >= 2) break;
        marks.clear();
    }
    const bool curled = text.find(kNoBreakSpace) != std::string_view::npos ||
                        text.find(kClosingQuote) != std::string_view::npos ||
                        text.find(kOpeningQuotes[0]) != std::string_view::npos ||
                        text.find(kOpeningQuotes[1]) != std::string_view::npos;
    if (marks.empty() && !curled) return std::nullopt;

    std::string blanked(text);
    for (auto [start, length] : marks) blanked.replace(start, length, length, ' ');
    for (size_t at = curled ? blanked.find_first_of("\xC2\xE2") : std::string::npos; at != std::string::npos;
         at = blanked.find_first_of("\xC2\xE2", at + 1)) {
        const std::string_view here = std::string_view(blanked).substr(at);
        if (here.starts_with(kNoBreakSpace)) {
            blanked.replace(at, kNoBreakSpace.size(), "  ");
        } else if (here.starts_with(kClosingQuote)) {
            blanked.replace(at, kClosingQuote.size(), "\"  ");
        } else if (here.starts_with(kOpeningQuotes[0]) || here.starts_with(kOpeningQuotes[1])) {
            blanked.replace(at, kClosingQuote.size(), "  \"");
        }
    }
    return blanked;
}

FragmentReading read_text_fragment(std::string_view raw_text, const ReaderServices& services, AlreadyRead already_read) {
    // What was read of the text itself does not hold for its blanked copy.
    if (const std::optional<std::string> blanked = blank_chat_marks(raw_text)) {
        return read_fragment_of(*blanked, services, {});
    }
    return read_fragment_of(raw_text, services, already_read);
}

ReportText read_report_text(std::string_view text, std::optional<std::string_view> source_filename) {
    ReportText read{.report = read_report(text, source_filename)};
    if (read.report.record.format != DorerLogFormat::Unsupported) return read;
    read.blanked = blank_chat_marks(text);
    if (read.blanked) {
        ReadReport copy = read_report(*read.blanked, source_filename);
        if (copy.record.format == DorerLogFormat::Unsupported) {
            read.report = std::move(copy);
            read.report_of_blanked = true;
        }
    }
    return read;
}

FragmentReading read_report_fragment(std::string_view text, const ReportText& read, const ReaderServices& services,
                                     const json::Value* literal_metadata, const WatchdogTextContext* watchdog_context) {
    if (read.blanked) {
        const AlreadyRead of_copy{.cut_json = read.report_of_blanked ? &read.report.cut_json : nullptr};
        return read_fragment_of(*read.blanked, services, of_copy);
    }
    return read_fragment_of(text, services,
                            {.cut_json = &read.report.cut_json,
                             .literal_metadata = literal_metadata,
                             .watchdog_context = watchdog_context});
}

namespace {

FragmentReading read_fragment_of(std::string_view raw_text, const ReaderServices& services, AlreadyRead already_read) {
    FragmentReading reading;
    // The observation's watchdog fields and the count of panic headers below read the same
    // context of the text.
    const WatchdogTextContext context = already_read.watchdog_context != nullptr
                                            ? *already_read.watchdog_context
                                            : read_watchdog_text_context(raw_text);
    json::Value observation = services.ocr_dorer_observation(raw_text, already_read.literal_metadata, context);
    const json::Value identity = services.ocr_incident_identity(raw_text, observation);
    const json::Value* incident_ids = identity.get("incident_ids");
    const bool several_incidents = incident_ids != nullptr && incident_ids->is_array() &&
                                   incident_ids->as_array().size() >= 2;
    // One panic header per report; a second one means several reports pasted together.
    if (several_incidents || context.dorer_headers >= 2) {
        reading.several = true;
        return reading;
    }
    // A fragment is shown through its observation; without the observation service there
    // is no literal reading at all.
    if (!observation.is_object()) return reading;
    reading.observation = std::move(observation);
    if (already_read.cut_json != nullptr ? read_json_panic_text(*already_read.cut_json, reading)
                            : read_json_panic_text(read_cut_json_report(raw_text), reading)) {
        read_incident_label(raw_text, reading);
        return reading;
    }

    const json::Value& excerpt = member_or_null(reading.observation, "parsed", "dorer_string");
    if (excerpt.is_string() && !excerpt.as_string().empty()) {
        reading.dorer_string = excerpt.as_string();
        reading.dorer_family = member_or_null(reading.observation, "parsed", "dorer_family");
        read_incident_label(raw_text, reading);
        return reading;
    }
    if (std::optional<std::string> watchdog = watchdog_text_by_line(raw_text)) {
        reading.dorer_string = std::move(*watchdog);
        reading.dorer_family = json::json_value_from_opt_str(classify_dorer_family(reading.dorer_string));
        read_incident_label(raw_text, reading);
    }
    return reading;
}

}  // namespace

}  // namespace vkr::dorer
