/*
 * Turns the text of one report into an ArtifactRecord. legacy_analyze_log checks the limits,
 * repairs the encoding, reads the JSON value the text opens with as its header and then hands over
 * to one of two routines, one for reset reports and one for panic reports. Both fill the record
 * they are given by reference, and both must have set its timestamp before the last step turns
 * that into seconds. The digest covers the bytes as given, while everything else is read from the
 * repaired text.
 */
#include "knowledge/log_analysis.h"

#include <array>
#include <algorithm>
#include <cctype>
#include <charconv>

#include "device_info/device_info.h"
#include "device_info/several_reports.h"
#include "dorer_core/match_text.h"
#include "dorer_core/parser.h"
#include "dorer_core/rule_matcher.h"
#include "json/reader.h"
#include "knowledge/knowledge_summary.h"
#include "reader_analysis/count_reports.h"
#include "text/sha256.h"
#include "text/take_chars.h"
#include "text/time.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::knowledge {
namespace {

using recognition_db::ArtifactRecord;

// What to look for and what to report for one clue: `search_text` is only searched for, while
// `kind` and `term` are copied into the clue.
struct FamilyRow {
    std::string_view kind;
    std::string_view search_text;  // lower case: searched in the lower-cased headline
    std::string_view term;
};
// Row order is the order of the clues in the record, and of the search terms taken from them. Rows
// do not exclude each other: a headline with both "smc panic" and "i2c" gives two clues, but a row
// gives one at most however often its words occur.
constexpr std::array<FamilyRow, 6> kFamilyTable = {{
    {"watchdog", "watchdog timeout", "watchdog"},
    {"smc", "smc panic", "SMC"},
    {"sensor", "missing sensor(s):", "sensor"},
    {"i2c", "i2c", "I2C"},
    {"sep", "sep panic", "SEP"},
    {"storage", "iomediabsdclient", "IOMediaBSDClient"},
}};
constexpr std::size_t kClueEvidenceChars = 180;
// Counts at or above 2^53 would not survive a double on the page side.
constexpr std::uint64_t kFirstUnsafeCount = 9'007'199'254'740'992ULL;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads just the first JSON value and ignores what follows it, so a header line with a report body
// under it is fine. Text that does not open with JSON gives a default value, which header_text
// treats as having no fields.
json::Value read_header(std::string_view raw_text) {
    while (raw_text.starts_with(kByteOrderMark)) raw_text.remove_prefix(kByteOrderMark.size());
    json::TextReader reader(raw_text);
    json::Value header;
    // A fresh value is returned, not `header`, so that nothing stored before the failure gets out.
    if (!reader.read_value(header)) return json::Value();
    return header;
}

// An absent key, a value that is not a string and an empty string all read as none, which lets
// callers fall back to a labelled line with one test. A bug_type written as the number 115 is
// therefore not the text "115".
std::optional<std::string> header_text(const json::Value& header, std::string_view key) {
    if (!header.is_object()) return std::nullopt;
    const json::Value* value = header.get(key);
    if (value == nullptr || !value->is_string() || value->as_string().empty()) return std::nullopt;
    return value->as_string();
}

// The rest of the first line that starts with "LABEL:", trimmed; the first such line
// decides even when its rest is empty.
std::optional<std::string> labelled_value(std::string_view raw_text, std::string_view label) {
    std::string_view rest = raw_text;
    for (;;) {
        const std::size_t end = rest.find('\n');
        // On the last line `end` is npos and substr takes all that is left, so a text without a
        // final newline loses nothing.
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim_white_space(line);
        // The colon must follow the label directly, and case counts: "Reset count: 3" matches,
        // "Reset count : 3" and "reset count: 3" do not. Indentation has been trimmed off by now.
        if (line.starts_with(label) && line.substr(label.size()).starts_with(':')) {
            const std::string_view value = text::trim_white_space(line.substr(label.size() + 1));
            if (value.empty()) return std::nullopt;
            return std::string(value);
        }
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

// The whole value must be a number below the limit: "3" and "+3" give 3, while "-3", "3 times" and
// "9007199254740992" give none.
std::optional<std::uint64_t> labelled_count(std::string_view raw_text, std::string_view label) {
    const auto value = labelled_value(raw_text, label);
    if (!value) return std::nullopt;
    std::string_view digits = *value;
    // from_chars takes no leading plus, so one is dropped here; a second one fails the digit check
    // below.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // The error test catches numbers too large for 64 bits, the last test those that fit but reach
    // 2^53. The largest count accepted is 9007199254740991.
    if (error != std::errc() || end != digits.data() + digits.size() || count >= kFirstUnsafeCount) {
        return std::nullopt;
    }
    return count;
}

// An absent count becomes a default JSON value, so its key still stands in the reset object.
json::Value optional_count(std::optional<std::uint64_t> count) {
    return count ? json::Value(*count) : json::Value();
}

json::Value optional_text(std::optional<std::string> value) {
    return value ? json::Value(std::move(*value)) : json::Value();
}

// Equal keys give equal digests, so records of one key can be grouped without holding the key. An
// absent key stays absent; hashing an empty text instead would put all reports without a key in
// one group.
std::optional<std::string> digest_of(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    return text::sha256_hex(*key);
}

void analyse_reset_report(std::string_view raw_text, const json::Value& header, ArtifactRecord& record) {
    const auto reset_count = labelled_count(raw_text, "Reset count");
    const auto boot_failure_count = labelled_count(raw_text, "Boot failure count");
    // All four must hold. The counts are tested for presence, not value, so "Boot failure count:
    // 0" still confirms.
    const bool confirmed = header_text(header, "name") == "Reset count" && header_text(header, "bug_type") == "115" &&
                           reset_count && boot_failure_count;
    record.kind = confirmed ? "reset_counter" : "unsupported_reset";
    record.warnings = {"RESET_NOT_PART_DIAGNOSIS", "RESET_COUNTER_IS_NOT_EVENT_FREQUENCY"};
    if (!confirmed) record.warnings.push_back("RESET_SCHEMA_UNSUPPORTED");
    const dorer::ParsedDorerLog parsed = dorer::parse_dorer_log(raw_text);
    record.device_info = dorer::resolve_device_info_value(raw_text, parsed);
    record.incident_id = header_text(header, "incident_id");
    // The header comes first and the labelled line is only a fallback. The same goes for the
    // timestamp below, where a header text that later proves unreadable as a date still keeps the
    // "Date" line from being used.
    if (!record.incident_id) record.incident_id = labelled_value(raw_text, "Incident Identifier");
    record.timestamp = header_text(header, "timestamp");
    if (!record.timestamp) record.timestamp = labelled_value(raw_text, "Date");
    record.device_identifier = labelled_value(raw_text, "Hardware Model");
    record.device_group_key = digest_of(labelled_value(raw_text, "CrashReporter Key"));
    record.os_version = header_text(header, "os_version");
    json::Object reset;
    reset.insert("reset_count", optional_count(reset_count));
    reset.insert("boot_failure_count", optional_count(boot_failure_count));
    // The boot fields stay text even when they look like numbers: "Boot stage: 7" is stored as the
    // string "7".
    reset.insert("boot_faults", optional_text(labelled_value(raw_text, "Boot faults")));
    reset.insert("boot_stage", optional_text(labelled_value(raw_text, "Boot stage")));
    reset.insert("schema", json::Value("observed_legacy_reset_v1"));
    reset.insert("schema_verified_on_iphone", json::Value(false));
    record.reset = json::Value(std::move(reset));
    record.diagnosis_status = "insufficient_evidence";
}

// `raw_text` ends where its report ends; `report_begin` is where the report starts in it.
void analyse_panic_report(std::string_view filename, std::string_view raw_text, size_t report_begin,
                          bool several_reports, ArtifactRecord& record) {
    dorer::ParsedDorerLog parsed = dorer::parse_dorer_log(raw_text, filename);
    // A text of several reports is none of them: no panic of one is read, nor its phone.
    if (several_reports) dorer::read_as_none_of_several(parsed);
    // Only A-Z change, so offsets in the lower-cased headline are offsets in the panic text.
    const std::string lowered = text::ascii_lower(parsed.dorer_string);
    // `at` below is used to index the panic text, so this relies on the headline starting where
    // `lowered` starts. `lowered` must also outlive the loop that searches it.
    const std::string_view headline = dorer::dorer_headline(lowered);
    for (const FamilyRow& row : kFamilyTable) {
        const std::size_t at = headline.find(row.search_text);
        if (at == std::string_view::npos) continue;
        json::Object clue;
        clue.insert("kind", json::Value(std::string(row.kind)));
        clue.insert("term", json::Value(std::string(row.term)));
        clue.insert("field", json::Value("dorer_preamble"));
        // Cut from the panic text itself, so capitals are kept and the evidence may run on past
        // the end of the headline.
        clue.insert("evidence",
                    json::Value(text::take_chars(std::string_view(parsed.dorer_string).substr(at), kClueEvidenceChars)));
        clue.insert("verification", json::Value("DIRECT_LOG_TEXT_ONLY"));
        record.clues.emplace_back(std::move(clue));
    }
    // No curated rows exist yet; the matcher still decides the summaries, so that rows added
    // later change nothing here.
    const dorer::RuleMatchResult matched = dorer::match_dorer_rules(parsed, {});
    record.diagnosis_status = dorer::diagnosis_status_from_groups(matched.matches);
    record.recommended_parts =
        dorer::recommended_parts_from_matches(matched.matches, dorer::localize_from_groups(matched.matches));
    if (parsed.device_identifier) record.search_terms.push_back(*parsed.device_identifier);
    // collect_terms reads the clues, so it has to come after the loop that adds them. The device
    // identifier, when there is one, stays the first search term.
    for (std::string& term : collect_terms(record.clues)) record.search_terms.push_back(std::move(term));
    // Must be decided before the panic text is moved into the record further down, after which
    // testing it for emptiness would tell nothing.
    record.kind = parsed.dorer_string.empty() || parsed.format == dorer::DorerLogFormat::Unsupported
                      ? "unsupported"
                      : "dorer_full";
    record.device_info = several_reports ? dorer::no_device_facts()
                                         : dorer::resolve_device_info_value(raw_text, parsed, std::nullopt, report_begin);
    record.incident_id = parsed.incident_id;
    record.timestamp = parsed.timestamp;
    record.device_identifier = parsed.device_identifier;
    record.device_group_key = digest_of(parsed.crash_reporter_key);
    record.os_version = parsed.os_version;
    record.family = parsed.dorer_family;
    // The move comes after the last read of the panic text; clues, matching, device facts and kind
    // all need it in place.
    record.dorer_string = std::move(parsed.dorer_string);
    record.warnings = {"NO_CURATED_RULES", "NO_PART_DIAGNOSIS"};
}

// Two digits at `text[at]`, or none.
std::optional<int> two_digits(std::string_view text, std::size_t at) {
    // The length test comes first so that neither index can pass the end. The casts matter because
    // isdigit is undefined for negative values, which bytes above 127 are where char is signed.
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1]))) {
        return std::nullopt;
    }
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// "YYYY-MM-DD HH:MM:SS[.fraction] +hhmm", the form older reports write their dates in.
std::optional<std::int64_t> parse_offset_datetime(std::string_view text) {
    // 25 is the length without a fraction: 10 for the date, a space, 8 for the time, a space and 5
    // for the offset. Once it holds, the fixed positions used below are all inside the text.
    if (text.size() < 25 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    int year = 0;
    const auto [year_end, year_error] = std::from_chars(text.data(), text.data() + 4, year);
    // The end test refuses a year with fewer than four usable characters, such as "20a4", where
    // from_chars stops early without an error.
    if (year_error != std::errc() || year_end != text.data() + 4) return std::nullopt;
    const auto month = two_digits(text, 5), day = two_digits(text, 8), hour = two_digits(text, 11),
               minute = two_digits(text, 14), second = two_digits(text, 17);
    if (!month || !day || !hour || !minute || !second) return std::nullopt;
    // Just past the seconds. A fraction is stepped over and does not affect the result, but a dot
    // with no digit after it is refused.
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t digits_start = ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        if (at == digits_start) return std::nullopt;
    }
    // An exact length, so even a trailing blank is refused. In "2024-05-01 10:00:00.00 +0700" `at`
    // is 22 here and the size 28.
    if (text.size() != at + 6 || text[at] != ' ' || (text[at + 1] != '+' && text[at + 1] != '-')) return std::nullopt;
    const auto offset_hours = two_digits(text, at + 2), offset_minutes = two_digits(text, at + 4);
    if (!offset_hours || !offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked before it indexes the table. The table allows 29 days in February, and
    // the leap test then refuses the 29th in other years.
    if (*month < 1 || *month > 12 || *day < 1 || *day > kDaysInMonth[*month - 1] ||
        (*month == 2 && *day == 29 && !leap) || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const std::int64_t offset = (*offset_hours * 3600 + *offset_minutes * 60) * (text[at + 1] == '-' ? -1 : 1);
    // A leap second reads as the last second of its minute, as in the RFC 3339 reader.
    const std::int64_t seconds = text::days_from_civil(year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
                                     86'400 +
                                 *hour * 3600 + *minute * 60 + std::min(*second, 59);
    // The offset is how far local time is ahead of UTC, hence the subtraction: 10:00:00 +0700 is
    // 36000 - 25200 = 10800 seconds into the day, 03:00 UTC.
    return seconds - offset;
}

}  // namespace

std::optional<std::int64_t> parse_report_datetime(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    if (auto seconds = text::parse_rfc3339(*text)) return seconds;
    return parse_offset_datetime(*text);
}

Result<ArtifactRecord> legacy_analyze_log(const LogInput& input) { return legacy_analyze_log(input.filename, input.raw_text); }

Result<ArtifactRecord> legacy_analyze_log(std::string_view filename, std::string_view given_text) {
    // Tested before the limits, so an empty text with an overlong name gives "EMPTY_LOG". Sizes
    // are those of the bytes given, before any repair.
    if (given_text.empty()) return fail("EMPTY_LOG");
    if (given_text.size() > kMaxLogBytes || filename.size() > kMaxLogFilenameBytes) return fail("INPUT_LIMIT");
    // Inputs read from JSON are valid UTF-8 already; other callers' bytes are read the
    // same way the panic reader reads them, and the digest still covers the bytes given.
    std::string repaired;
    // A view of either the caller's text or `repaired`, which is declared outside the block below
    // so that it lives as long as the view does.
    std::string_view raw_text = given_text;
    if (!text::is_valid_utf8(raw_text)) {
        repaired = text::decode_utf8_lossy(raw_text);
        raw_text = repaired;
    }
    ArtifactRecord record;
    record.sha256 = text::sha256_hex(given_text);
    record.filename = std::string(filename);
    record.verification = "LOG_OBSERVATION_ONLY";
    const json::Value header = read_header(raw_text);
    // Any one sign is enough here, while "reset_counter" needs them all. A report with only some
    // of them is thus recorded as "unsupported_reset" and is not read as a panic.
    const bool is_reset_report = header_text(header, "name") == "Reset count" ||
                                 header_text(header, "bug_type") == "115" ||
                                 labelled_value(raw_text, "Reset count").has_value();
    if (is_reset_report) {
        analyse_reset_report(raw_text, header, record);
    } else {
        // What stands outside the report (a line typed under it) is the artifact's, not the
        // phone's. The count's extent is its one copy's where it made one: the artifact is
        // then read as it stands.
        const dorer::ReportCount count = VKR_TRY(dorer::count_reports(raw_text));
        const bool as_counted = !count.one_copy;
        analyse_panic_report(filename, as_counted ? count.report_text(raw_text) : raw_text,
                             as_counted ? count.report_begin() : 0, count.several, record);
    }
    // Both branches have set the timestamp by now. A date in neither form leaves the seconds
    // empty, and its text stays in the record.
    record.timestamp_epoch = parse_report_datetime(record.timestamp);
    return record;
}

}  // namespace vkr::knowledge
