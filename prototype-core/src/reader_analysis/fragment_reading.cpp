#include "reader_analysis/fragment_reading.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "dorer_core/family.h"
#include "dorer_core/legacy_text.h"
#include "dorer_core/parser.h"
#include "dorer_core/wrapped_json_view.h"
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

json::Value metadata_of(const ParsedDorerLog& record) {
    return json::Object{{"bug_type", json::json_value_from_opt_str(record.bug_type)},
                        {"incident_id", json::json_value_from_opt_str(record.incident_id)},
                        {"timestamp", json::json_value_from_opt_str(record.timestamp)}};
}

// The panic text of the text's JSON values: a panic-text member's, as the parser reads it.
bool read_json_panic_text(const std::optional<CutJsonReport>& report, FragmentReading& reading) {
    if (!report) return false;
    ParsedDorerLog record =
        extract_ips_fields(report->header, report->body, DorerLogFormat::Unsupported, DorerTextSearch::members_only);
    if (!has_text(record.dorer_string)) return false;
    reading.dorer_string = std::move(record.dorer_string);
    reading.dorer_string_cut = report->dorer_string_cut;
    reading.dorer_family = json::json_value_from_opt_str(classify_dorer_family(reading.dorer_string));
    reading.json_metadata = metadata_of(record);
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

// A quoted report that is whole once its marks are blanked names its device as the device
// reader reads a report (a bare model line above a text body, for one); the literal
// observation looks only for labelled fields. What the observation did not find of the
// model, iOS version and build is taken from those facts.
void fill_device_facts(json::Value& observation, const json::Value& whole_copy_facts) {
    if (!whole_copy_facts.is_object()) return;
    json::Object* fields = observation.if_object();
    json::Value* observed = fields != nullptr ? fields->find("device_info") : nullptr;
    json::Object* facts = observed != nullptr ? observed->if_object() : nullptr;
    if (facts == nullptr) return;
    const auto missing = [&](std::string_view key) {
        const json::Value* value = facts->find(key);
        return value == nullptr || value->is_null();
    };
    const auto take = [&](std::string_view key) {
        if (const json::Value* value = whole_copy_facts.get(key)) facts->insert(std::string(key), *value);
    };
    const json::Value* model = whole_copy_facts.get("model_identifier");
    if (missing("model_identifier") && model != nullptr && !model->is_null()) {
        for (std::string_view key : {"model_identifier", "commercial_model_name", "catalog_source", "catalog_version"}) {
            take(key);
        }
    }
    for (std::string_view key : {"ios_version", "ios_build"}) {
        if (missing(key)) take(key);
    }
}

// Forums quote a report behind "> " marks and wrap it at about 72 columns, breaking lines at
// spaces, also inside its JSON strings, where a whole report never holds a raw line break.
// Each such break inside a string of the quoted block is joined again: a line that still
// ends in a blank kept its space, otherwise the break took the place of one space. The
// joined string keeps its place in the copy: it is moved to its end, blanks standing before
// its opening quote where JSON allows them, so that no other offset changes.
void join_wrapped_strings(std::string& copy, const std::vector<std::pair<size_t, size_t>>& marks,
                          size_t block_begin, size_t block_end) {
    // The JSON starts on the first line of the block that opens a value.
    size_t at = std::string::npos;
    for (size_t i = block_begin; i < block_end; ++i) {
        const auto [start, length] = marks[i];
        if (start + length < copy.size() && (copy[start + length] == '{' || copy[start + length] == '[')) {
            at = start + length;
            break;
        }
    }
    if (at == std::string::npos) return;
    // Where the next marked line starts, its mark's length.
    const auto next_mark = [&](size_t line_start) -> std::optional<size_t> {
        const auto found = std::lower_bound(marks.begin() + static_cast<std::ptrdiff_t>(block_begin),
                                            marks.begin() + static_cast<std::ptrdiff_t>(block_end),
                                            std::pair<size_t, size_t>{line_start, 0});
        if (found == marks.begin() + static_cast<std::ptrdiff_t>(block_end) || found->first != line_start) {
            return std::nullopt;
        }
        return found->second;
    };
    const size_t last_line = marks[block_end - 1].first;
    const size_t end = std::min(copy.find('\n', last_line), copy.size());
    size_t opening = std::string::npos;  // the opening quote of the string being read
    std::string joined;                  // its content, wraps joined
    bool wrapped = false;
    size_t cut = at;  // the end of what was read of the string so far
    const auto put_back = [&](size_t string_end) {
        if (wrapped) {
            const size_t blanks = string_end - opening - joined.size() - 1;
            copy.replace(opening, string_end - opening, std::string(blanks, ' ') + '"' + joined);
        }
        opening = std::string::npos;
        joined.clear();
        wrapped = false;
    };
    for (size_t i = at; i < end; ++i) {
        const char c = copy[i];
        if (opening == std::string::npos) {
            if (c == '"') opening = i;
            continue;
        }
        if (c == '\\' && i + 1 < end) {
            joined += c;
            joined += copy[++i];
        } else if (c == '"') {
            put_back(i);
            // `put_back` replaced the string up to, not including, its closing quote.
        } else if (c == '\n' || (c == '\r' && i + 1 < end && copy[i + 1] == '\n')) {
            const size_t line_start = c == '\n' ? i + 1 : i + 2;
            const std::optional<size_t> mark = next_mark(line_start);
            // The quote ends inside the string (a cut report): joined up to the cut.
            if (!mark) break;
            if (joined.empty() || (joined.back() != ' ' && joined.back() != '\t')) joined += ' ';
            wrapped = true;
            i = line_start + *mark - 1;
        } else {
            joined += c;
        }
        cut = i + 1;
    }
    if (opening != std::string::npos) put_back(cut);
}


// The copy blanks curled double quotes to a straight quote beside two spaces (the spaces
// outside the string they open or close), a non-breaking space to two spaces and the line
// marks to spaces; it reads quote entities as quotes and joins a quote's wrapped strings.
// Quote marks ("> ") count on every line of a block of two or more marked lines (blank lines
// do not end a block), so that a post's own words may stand around the quoted report; line
// numbers count only when every line that holds anything carries one.
std::optional<std::string> blank_report_copy(std::string_view text) {
    constexpr std::string_view kOpeningQuotes[] = {"\u201C", "\u201E"};
    constexpr std::string_view kClosingQuote = "\u201D";
    constexpr std::string_view kNoBreakSpace = "\u00A0";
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
    std::vector<std::pair<size_t, size_t>> marks;    // where each marked line starts, how long its mark is
    std::vector<std::pair<size_t, size_t>> blocks;   // the quoted blocks, as ranges of `marks`
    // Most texts have no quoted line at all: a look at each ">" tells so before the lines are read.
    const auto two_quote_lines = [&] {
        size_t found = 0;
        for (size_t at = text.find('>'); at != std::string_view::npos; at = text.find('>', at + 1)) {
            size_t line_start = at;
            while (line_start > 0 && (text[line_start - 1] == ' ' || text[line_start - 1] == '\t')) --line_start;
            if ((line_start == 0 || text[line_start - 1] == '\n') && ++found == 2) return true;
        }
        return false;
    };
    for (const bool numbered : {false, true}) {
        marks.clear();
        blocks.clear();
        if (!numbered && !two_quote_lines()) continue;
        bool every_line = true;
        size_t block_begin = 0;
        const auto close_block = [&] {
            if (marks.size() - block_begin >= 2) {
                blocks.emplace_back(block_begin, marks.size());
                block_begin = marks.size();
            } else {
                marks.resize(block_begin);
            }
        };
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            if (!text::trim_white_space(line).empty()) {
                if (const size_t mark = mark_end(line, numbered); mark != 0) {
                    marks.emplace_back(start, mark);
                } else {
                    every_line = false;
                    if (numbered) break;
                    close_block();
                }
            }
            start = end + 1;
        }
        if (!numbered) close_block();
        if (numbered && (!every_line || marks.size() < 2)) {
            marks.clear();
            blocks.clear();
        }
        if (!marks.empty()) break;
    }
    // A report as a phone shows it, read back from a screenshot, has no marks but its
    // strings wrapped: they are joined first, its quotes taken where the JSON stands them.
    std::optional<JoinedJsonView> joined = marks.empty() ? join_wrapped_json_view(text) : std::nullopt;
    if (joined) text = joined->text;
    const bool curled = text.find(kNoBreakSpace) != std::string_view::npos ||
                        text.find(kClosingQuote) != std::string_view::npos ||
                        text.find(kOpeningQuotes[0]) != std::string_view::npos ||
                        text.find(kOpeningQuotes[1]) != std::string_view::npos;
    constexpr std::string_view kQuoteEntity = "&quot;";
    const bool entities = text.find(kQuoteEntity) != std::string_view::npos;
    if (marks.empty() && !curled && !entities) {
        if (!joined) return std::nullopt;
        return std::move(joined->text);
    }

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
    // Copied from a page's source, each quote stands as an entity: it is read as the quote, its
    // blanks outside the string it opens or closes (an escaped one keeps them inside).
    bool opening = true;
    for (size_t at = entities ? blanked.find(kQuoteEntity) : std::string::npos; at != std::string::npos;
         at = blanked.find(kQuoteEntity, at + 1)) {
        const bool escaped = at > 0 && blanked[at - 1] == '\\';
        blanked.replace(at, kQuoteEntity.size(), !escaped && opening ? "     \"" : "\"     ");
        if (!escaped) opening = !opening;
    }
    for (auto [begin, end] : blocks) join_wrapped_strings(blanked, marks, begin, end);
    return blanked;
}

}  // namespace

std::optional<std::string> blank_chat_marks(std::string_view text) { return blank_report_copy(text); }

json::Value cut_json_metadata(const std::optional<CutJsonReport>& report) {
    if (!report) return json::Value();
    return metadata_of(extract_ips_fields(report->header, report->body, DorerLogFormat::Unsupported));
}

FragmentReading read_text_fragment(std::string_view raw_text, const ReaderServices& services, AlreadyRead already_read) {
    // What was read of the text itself does not hold for its blanked copy.
    if (const std::optional<std::string> blanked = blank_report_copy(raw_text)) {
        FragmentReading reading = read_fragment_of(*blanked, services, {.report_begin = already_read.report_begin});
        const json::Value* facts = reading.observation.get("device_info");
        const json::Value* model = facts != nullptr ? facts->get("model_identifier") : nullptr;
        if (reading.is_fragment() && (model == nullptr || model->is_null())) {
            ReadReport copy = read_report(*blanked, std::nullopt, already_read.report_begin);
            if (copy.record.format != DorerLogFormat::Unsupported) fill_device_facts(reading.observation, copy.device_info);
        }
        return reading;
    }
    return read_fragment_of(raw_text, services, already_read);
}

ReportText read_report_text(std::string_view text, std::optional<std::string_view> source_filename,
                            size_t report_begin) {
    ReportText read{.report = read_report(text, source_filename, report_begin), .report_begin = report_begin};
    if (read.report.record.format != DorerLogFormat::Unsupported) return read;
    read.blanked = blank_report_copy(text);
    if (read.blanked) {
        ReadReport copy = read_report(*read.blanked, source_filename, report_begin);
        if (copy.record.format == DorerLogFormat::Unsupported) {
            read.report = std::move(copy);
            read.report_of_blanked = true;
        } else {
            read.whole_copy_device_info = std::move(copy.device_info);
        }
    }
    return read;
}

FragmentReading read_report_fragment(std::string_view text, const ReportText& read, const ReaderServices& services,
                                     const json::Value* literal_metadata, const WatchdogTextContext* watchdog_context) {
    if (read.blanked) {
        const AlreadyRead of_copy{.cut_json = read.report_of_blanked ? &read.report.cut_json : nullptr,
                                  .report_begin = read.report_begin};
        FragmentReading reading = read_fragment_of(*read.blanked, services, of_copy);
        fill_device_facts(reading.observation, read.whole_copy_device_info);
        return reading;
    }
    return read_fragment_of(text, services,
                            {.cut_json = &read.report.cut_json,
                             .literal_metadata = literal_metadata,
                             .watchdog_context = watchdog_context,
                             .report_begin = read.report_begin});
}

namespace {

FragmentReading read_fragment_of(std::string_view raw_text, const ReaderServices& services, AlreadyRead already_read) {
    FragmentReading reading;
    const WatchdogTextContext context = already_read.watchdog_context != nullptr
                                            ? *already_read.watchdog_context
                                            : read_watchdog_text_context(raw_text);
    json::Value observation =
        services.ocr_dorer_observation(raw_text, already_read.literal_metadata, context, already_read.report_begin);
    // A fragment is shown through its observation; without the observation service there
    // is no literal reading at all.
    if (!observation.is_object()) return reading;
    reading.observation = std::move(observation);
    // The report is read from where it starts: above it stands the document's (a note, a fence).
    const std::string_view report = raw_text.substr(std::min(already_read.report_begin, raw_text.size()));
    if (already_read.cut_json != nullptr ? read_json_panic_text(*already_read.cut_json, reading)
                                         : read_json_panic_text(read_cut_json_report(report), reading)) {
        read_incident_label(report, reading);
        return reading;
    }

    const json::Value& excerpt = member_or_null(reading.observation, "parsed", "dorer_string");
    if (excerpt.is_string() && !excerpt.as_string().empty()) {
        reading.dorer_string = excerpt.as_string();
        reading.dorer_family = member_or_null(reading.observation, "parsed", "dorer_family");
        read_incident_label(report, reading);
        return reading;
    }
    std::optional<std::string> watchdog = watchdog_text_by_line(raw_text);
    if (!watchdog) watchdog = watchdog_message_lines(raw_text);
    if (watchdog) {
        reading.dorer_string = std::move(*watchdog);
        reading.dorer_family = json::json_value_from_opt_str(classify_dorer_family(reading.dorer_string));
        read_incident_label(report, reading);
    }
    return reading;
}

}  // namespace

}  // namespace vkr::dorer
