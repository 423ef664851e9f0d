// The older plain-text report: "Label: value" header lines and the panic text either after
// a "Panic String:" label or from the line that starts with "panic(".
#include "dorer_core/legacy_text.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <initializer_list>
#include <span>
#include <utility>

#include "dorer_core/parse_warnings.h"
#include "record_lists/dorer_lists.h"
#include "text/report_wording.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

using records::DorerTextLines;
using records::trim_trailing_carriage_returns;
using text::LetterCase;

// Lines that open the panic text by label, compared on the trimmed line with ASCII letters
// folded. Reports spell the label both with and without the space.
constexpr std::array<std::string_view, 2> kDorerLabelPrefixes{"dorer string", "panicstring"};

// A header line that follows the panic text ends it.
constexpr std::array<std::string_view, 6> kStopLinePrefixes{
    "incident identifier", "crashreporter key", "hardware model", "date/time", "dorer string",
    "panicstring"};

constexpr std::string_view kDorerCallStart = "dorer(";

// Lines that open a watchdog message copied without its panic line, compared on the line
// stripped of leading blanks with ASCII letters folded.
constexpr std::array<std::string_view, 3> kWatchdogLineStarts{"debugger message: wdt timeout",
                                                              "userspace watchdog timeout", "watchdog timeout"};

// What a quoted watchdog message holds on its own lines, compared with ASCII letters folded:
// a check-in message anywhere in a line, a missing-sensor list at its start. Between them the
// message names the failing service and the services that still check in, on lines of their
// own ("service: thermalmonitord (2 induced crashes)", "locationd checkin ok").
constexpr std::string_view kCheckinMessage = "no successful checkins from";
constexpr std::string_view kMissingSensorLineStart = "missing sensor(s):";
constexpr std::string_view kServiceLineStart = "service:";
constexpr std::array<std::string_view, 2> kCheckinOk{"checkin ok", "checkins ok"};

struct HeaderLabel {
    std::string_view label;
    std::optional<std::string> ParsedDorerLog::*field;
};

// Read in this order; a present hardware model is also the device identifier.
constexpr std::array<HeaderLabel, 4> kHeaderLabels{{
    {"Incident Identifier", &ParsedDorerLog::incident_id},
    {"OS Version", &ParsedDorerLog::os_version},
    {"Hardware Model", &ParsedDorerLog::device_model},
    {"Date/Time", &ParsedDorerLog::timestamp},
}};

// The first two letters, ASCII letters folded, that prefixes start with in either wording of
// the panic: a line that starts with none of them starts with none of the prefixes (most lines
// of a report do not: its kexts, its backtrace), and is passed at once.
class FirstLetters {
public:
    explicit FirstLetters(std::initializer_list<std::span<const std::string_view>> lists) {
        for (const std::span<const std::string_view> list : lists) {
            for (const std::string_view prefix : list) {
                add(prefix);
                add(text::panic_wording(prefix));
            }
        }
    }
    bool may_start(std::string_view line) const { return line.size() >= 2 && pairs_.test(pair(line)); }

private:
    static std::size_t pair(std::string_view text) {
        return static_cast<unsigned char>(text::ascii_lower(text[0])) * 256u +
               static_cast<unsigned char>(text::ascii_lower(text[1]));
    }
    void add(std::string_view prefix) { pairs_.set(pair(prefix)); }
    std::bitset<256 * 256> pairs_;
};

bool starts_with_any(std::string_view trimmed_line, std::span<const std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
        if (text::starts_with_report_literal(trimmed_line, prefix, LetterCase::ascii_folded)) return true;
    }
    return false;
}

bool opens_watchdog_message(std::string_view stripped_line) {
    for (std::string_view start : kWatchdogLineStarts) {
        if (text::starts_with_ascii_ci(stripped_line, start)) return true;
    }
    return false;
}

// The trimmed value after the first colon of a trimmed line, or none without a colon.
std::optional<std::string_view> value_after_colon(std::string_view trimmed_line) {
    const size_t colon = trimmed_line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return text::trim_white_space(trimmed_line.substr(colon + 1));
}

// A JSON member whose key lost its opening quote on the way (`panicString" : "panic(...`): the
// label runs into a closing quote before its colon. Its value is a JSON string, not a label's.
bool is_member_of_cut_json(std::string_view trimmed_line) {
    for (std::string_view prefix : kDorerLabelPrefixes) {
        if (!text::starts_with_report_literal(trimmed_line, prefix, LetterCase::ascii_folded)) continue;
        const std::string_view rest = trimmed_line.substr(prefix.size());
        if (rest.starts_with('"') && text::trim_start_white_space(rest.substr(1)).starts_with(':')) return true;
    }
    return false;
}

std::optional<std::string> dorer_text_by_label(std::string_view text) {
    DorerTextLines lines(text);
    while (auto line = lines.next()) {
        const std::string_view trimmed = text::trim_white_space(*line);
        if (!starts_with_any(trimmed, kDorerLabelPrefixes) || is_member_of_cut_json(trimmed)) continue;
        const auto start_value = value_after_colon(trimmed);
        if (!start_value || start_value->empty()) continue;

        std::string panic_text(*start_value);
        while (auto following = lines.next()) {
            if (stops_dorer_text(text::trim_white_space(*following))) break;
            panic_text += '\n';
            panic_text += trim_trailing_carriage_returns(*following);
        }
        panic_text.resize(text::trim_end_white_space(panic_text).size());
        return panic_text;
    }
    return std::nullopt;
}

// The text from the first line that `opens` accepts (stripped of leading blanks) to the
// end: each line without its trailing carriage returns, joined by line feeds and trimmed.
template <typename Opens>
std::optional<std::string> text_from_first_line(std::string_view text, Opens opens) {
    DorerTextLines lines(text);
    for (size_t line_start = lines.position(); auto line = lines.next(); line_start = lines.position()) {
        if (!opens(text::trim_start_white_space(*line))) continue;

        std::string panic_text;
        panic_text.reserve(text.size() - line_start);
        panic_text += trim_trailing_carriage_returns(*line);
        while (auto following = lines.next()) {
            panic_text += '\n';
            panic_text += trim_trailing_carriage_returns(*following);
        }
        // Trimmed in place: the text may be most of a 2 MiB report.
        const std::string_view trimmed = text::trim_white_space(panic_text);
        const size_t leading = static_cast<size_t>(trimmed.data() - panic_text.data());
        panic_text.resize(leading + trimmed.size());
        panic_text.erase(0, leading);
        return panic_text;
    }
    return std::nullopt;
}

std::optional<std::string> dorer_text_by_call(std::string_view text) {
    return text_from_first_line(text, [](std::string_view stripped) {
        return text::starts_with_report_literal(stripped, kDorerCallStart, LetterCase::ascii_folded);
    });
}

}  // namespace

std::optional<std::string> legacy_header_value(std::string_view text, std::string_view label) {
    DorerTextLines lines(text);
    while (auto line = lines.next()) {
        const std::string_view trimmed = text::trim_white_space(*line);
        if (!text::starts_with_ascii_ci(trimmed, label)) continue;
        if (auto value = value_after_colon(trimmed)) return std::string(*value);
    }
    return std::nullopt;
}

std::optional<std::string> watchdog_text_by_line(std::string_view text) {
    return text_from_first_line(text, opens_watchdog_message);
}

std::optional<std::string> watchdog_message_lines(std::string_view text) {
    std::string panic_text;
    // The service and check-in lines belong to the message only where they follow it: right
    // after a line that holds it or after another of its lines. The same words elsewhere in
    // the text are the sender's own. Blank lines leave the message as it is.
    bool after_message = false;
    // A phone wraps a long line at a blank: a check-in message that ends its line with
    // "from" has its service at the start of the next one.
    bool service_wrapped = false;
    DorerTextLines lines(text);
    while (auto line = lines.next()) {
        const std::string_view trimmed = text::trim_white_space(*line);
        if (trimmed.empty()) continue;
        const bool continued = std::exchange(service_wrapped, false);
        const bool checkin_line = text::find_ascii_ci(trimmed, kCheckinMessage) != std::string_view::npos;
        const bool message_line = checkin_line || text::starts_with_ascii_ci(trimmed, kMissingSensorLineStart);
        const bool named_services =
            text::starts_with_ascii_ci(trimmed, kServiceLineStart) ||
            std::ranges::any_of(kCheckinOk, [&](std::string_view ok) {
                return text::find_ascii_ci(trimmed, ok) != std::string_view::npos;
            });
        service_wrapped = checkin_line && text::ends_with_ascii_ci(trimmed, kCheckinMessage);
        after_message = message_line || continued || (named_services && after_message);
        if (!after_message) continue;
        if (!panic_text.empty()) panic_text += '\n';
        panic_text += trimmed;
    }
    if (panic_text.empty()) return std::nullopt;
    return panic_text;
}

bool stops_dorer_text(std::string_view trimmed_line) {
    static const FirstLetters kStopLetters{kStopLinePrefixes};
    return kStopLetters.may_start(trimmed_line) && starts_with_any(trimmed_line, kStopLinePrefixes);
}

bool opens_dorer_text(std::string_view stripped_line) {
    static const FirstLetters kOpeningLetters{kDorerLabelPrefixes, std::span(&kDorerCallStart, 1), kWatchdogLineStarts};
    if (!kOpeningLetters.may_start(stripped_line)) return false;
    return starts_with_any(stripped_line, kDorerLabelPrefixes) ||
           text::starts_with_report_literal(stripped_line, kDorerCallStart, LetterCase::ascii_folded) ||
           opens_watchdog_message(stripped_line);
}

ParsedDorerLog read_legacy_text(std::string_view text) {
    ParsedDorerLog record;
    std::optional<std::string> panic_text = dorer_text_by_label(text);
    if (!panic_text) {
        panic_text = dorer_text_by_call(text);
        if (panic_text) record.parse_warnings.emplace_back(kWarnNoDorerStringLine);
    }
    if (!panic_text) {
        record.format = DorerLogFormat::Unsupported;
        record.parse_warnings.emplace_back(kWarnUnrecognisedFormat);
        return record;
    }
    record.format = DorerLogFormat::LegacyText;
    record.dorer_string = std::move(*panic_text);
    for (const HeaderLabel& header : kHeaderLabels) {
        record.*(header.field) = legacy_header_value(text, header.label);
    }
    record.device_identifier = record.device_model;
    if (!record.device_identifier) record.parse_warnings.emplace_back(kWarnNoModel);
    return record;
}

}  // namespace vkr::dorer
