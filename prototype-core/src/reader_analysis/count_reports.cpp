#include "reader_analysis/count_reports.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader_analysis/fragment_reading.h"
#include "reader_analysis/read_text_match.h"
#include "reader_analysis/repeated_lines.h"
#include "reader_analysis/report_signs.h"

namespace vkr::dorer {
namespace {

struct Report {
    size_t begin = 0;   // where its first sign stands
    size_t end = 0;     // where the next report's starts
    bool header = false;
    std::optional<std::string> incident;
    std::optional<std::string> time;
    std::optional<std::string> dorer_text;
    std::optional<std::string> quoted_line;  // its panic text's first line, when words alone follow it
    std::optional<std::string> sensors;
    size_t dorer_text_end = 0;  // where its panic text's reading ends, for the sensor lines in it
    bool last_was_identity = false;  // its last sign an identifier or its header
    size_t signs = 0;
    bool merged_away = false;
};

// The same incident read twice in one report: equal, or (its header's identifier and its
// body's, read from one screenshot) at most two glyphs apart.
bool same_incident(const std::string& a, const std::string& b, bool side_by_side) {
    constexpr size_t kMisreadGlyphs = 2;
    if (a == b) return true;
    if (!side_by_side || a.size() != b.size()) return false;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    return differing <= kMisreadGlyphs;
}

// The signs, taken in order, as the reports they belong to: a header object after a
// report's panic text or sensor line starts the next report, as another identifier, a
// second panic text or a second sensor line (outside its panic text) do.
std::vector<Report> reports_of(std::string_view text, const std::vector<Sign>& signs) {
    std::vector<Report> reports;
    const auto start = [&](const Sign& sign) -> Report& {
        if (!reports.empty()) reports.back().end = sign.begin;
        reports.push_back({.begin = sign.begin});
        return reports.back();
    };
    for (const Sign& sign : signs) {
        Report* current = reports.empty() ? nullptr : &reports.back();
        switch (sign.kind) {
        case SignKind::header:
            if (current == nullptr || current->header || current->dorer_text || current->sensors) current = &start(sign);
            current->header = true;
            if (!sign.key.empty()) current->time = sign.key;
            current->last_was_identity = true;
            break;
        case SignKind::incident:
            if (current == nullptr ||
                (current->incident && !same_incident(*current->incident, sign.key, current->last_was_identity))) {
                current = &start(sign);
            }
            if (!current->incident) current->incident = sign.key;
            current->last_was_identity = true;
            break;
        case SignKind::panic:
            if (current == nullptr || current->dorer_text) current = &start(sign);
            current->dorer_text = sign.key;
            if (!sign.line_key.empty()) current->quoted_line = sign.line_key;
            current->dorer_text_end = sign.value_end != 0 ? sign.value_end : text.size();
            current->last_was_identity = false;
            break;
        case SignKind::sensor: {
            const bool in_dorer_text = current != nullptr && current->dorer_text && sign.begin < current->dorer_text_end;
            if (current == nullptr || (current->sensors && !in_dorer_text)) current = &start(sign);
            if (!current->sensors) current->sensors = sign.key;
            current->last_was_identity = false;
            break;
        }
        }
        ++current->signs;
    }
    if (!reports.empty()) reports.back().end = text.size();
    return reports;
}

// Whether a later report is the earlier one seen again: nothing that identifies both
// differs where both show it. Two header objects are one only when they show one incident,
// or one full time: a header cut at a screen's bottom is the top of another report.
bool same_report(const Report& a, const Report& b) {
    const auto agree = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
        return !x || !y || keys_agree_where_both_stand(*x, *y);
    };
    if (a.incident && b.incident && *a.incident != *b.incident) return false;
    if (a.header && b.header) {
        const bool one_incident = a.incident && b.incident;
        const bool one_time = a.time && b.time && a.time->find(':') != std::string::npos &&
                              b.time->find(':') != std::string::npos && *a.time == *b.time;
        if (!one_incident && !one_time) return false;
    }
    // A post that quotes a panic's first line, then says something of its own, shows nothing
    // else of a report: that line is the panic text it quotes.
    const auto quotes = [](const Report& quote, const Report& report) {
        return quote.signs == 1 && quote.quoted_line && report.dorer_text &&
               keys_agree_where_both_stand(*quote.quoted_line, *report.dorer_text);
    };
    const bool one_dorer_text = agree(a.dorer_text, b.dorer_text) || quotes(a, b) || quotes(b, a);
    return agree(a.time, b.time) && one_dorer_text && agree(a.sensors, b.sensors);
}

// How much of a report a reading shows, to keep the fuller of two.
std::pair<size_t, size_t> fullness(const Report& report) {
    return {report.signs, report.dorer_text ? report.dorer_text->size() : 0};
}

void take_what_is_missing(Report& into, const Report& from) {
    into.header = into.header || from.header;
    for (auto member : {&Report::incident, &Report::time, &Report::dorer_text, &Report::sensors}) {
        if (!(into.*member) || ((from.*member) && (from.*member)->size() > (into.*member)->size())) {
            into.*member = from.*member;
        }
    }
}

// A character lost to a legacy code page between two words reads as the blank it mostly
// was: a thin space, of the same three bytes, which every reading takes for white space.
bool blank_lost_characters(std::string& text) {
    constexpr std::string_view kLost = "\uFFFD";
    constexpr std::string_view kThinSpace = "\u2009";
    bool any = false;
    for (size_t at = text.find(kLost); at != std::string::npos; at = text.find(kLost, at + kLost.size())) {
        const auto word_glyph = [&](size_t i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            return c > ' ' && c < 0x7F;
        };
        if (at > 0 && at + kLost.size() < text.size() && word_glyph(at - 1) && word_glyph(at + kLost.size())) {
            text.replace(at, kLost.size(), kThinSpace);
            any = true;
        }
    }
    return any;
}

}  // namespace

Result<ReportCount> count_reports(std::string_view text) {
    std::string copy(text);
    bool changed = blank_lost_characters(copy);
    std::vector<Sign> signs = VKR_TRY(read_report_signs(copy));
    const bool repeated = blank_repeated_lines(copy, signs);
    changed = changed || repeated;

    // The signs are read where the reader reads: chat marks blanked, a phone's wraps joined.
    const std::optional<std::string> blanked = blank_chat_marks(copy);
    const std::string_view read = blanked ? std::string_view(*blanked) : std::string_view(copy);
    if (blanked || repeated) signs = VKR_TRY(read_report_signs(read));
    std::vector<Report> reports = reports_of(read, signs);

    size_t distinct = 0;
    for (size_t later = 0; later < reports.size(); ++later) {
        Report* earlier = nullptr;
        for (size_t i = 0; i < later && earlier == nullptr; ++i) {
            if (!reports[i].merged_away && same_report(reports[i], reports[later])) earlier = &reports[i];
        }
        if (earlier == nullptr) {
            ++distinct;
            continue;
        }
        // The one seen again: its fuller reading stays, the other is blanked where it stands
        // in the text as it is (a sign inside a joined string has no place of its own there).
        Report& kept = fullness(*earlier) >= fullness(reports[later]) ? *earlier : reports[later];
        Report& gone = &kept == earlier ? reports[later] : *earlier;
        const auto in_place = [&](size_t at) {
            constexpr size_t kCompared = 16;
            return at >= copy.size() || read.substr(at, kCompared) == std::string_view(copy).substr(at, kCompared);
        };
        if (in_place(gone.begin) && in_place(gone.end)) {
            for (size_t at = gone.begin; at < gone.end; ++at) {
                if (copy[at] != '\n' && copy[at] != '\r') copy[at] = ' ';
            }
            changed = true;
        }
        take_what_is_missing(kept, gone);
        if (&kept != earlier) std::swap(*earlier, kept);
        reports[later].merged_away = true;
    }
    ReportCount count{.several = distinct >= 2};
    if (!count.several && changed) count.one_copy = std::move(copy);
    return count;
}

ReportCount count_reports(std::string_view text, const ReaderServices& services) {
    Result<ReportCount> count = count_reports(text);
    if (count) return std::move(*count);
    services.keep_fault(std::move(count).error());
    return {};
}

Result<bool> text_holds_several_reports(std::string_view text) {
    return VKR_TRY(count_reports(text)).several;
}

}  // namespace vkr::dorer
