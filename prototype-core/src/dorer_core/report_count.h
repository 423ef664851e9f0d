#pragma once
// How many reports a text holds, as the reader judges it once for every road a text takes
// (pasted, opened from a file, read from screenshots): a report is known by what identifies
// it, not by how many JSON values or panic lines the text holds. The judgement itself stands
// with the reader (reader_analysis/count_reports.h); this is what it answers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vkr::dorer {

// Where a report stands in a text: the bytes [begin, end).
struct ReportExtent {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const ReportExtent&, const ReportExtent&) = default;
};

struct ReportCount {
    // Two reports or more: none of them is read, and the reply says so.
    bool several = false;
    // The text as it is read when it holds one report: every repeat of the report blanked
    // at its length (lines that overlapping screenshots show twice, a copy pasted again, a
    // quoted first line of its panic, a header line doubled), a JSON object beside it that is
    // the document's blanked likewise, and a U+FFFD between words a blank; a text copied out
    // of a spreadsheet row is its cells' contents, their quotes no longer doubled, and a JSON
    // document (a ticket's or a chat's export) the report its strings hold, decoded. None when
    // that is the text as it stands.
    std::optional<std::string> one_copy;
    // Where the one report stands in the text it is read as (the one copy, or the text
    // itself): what stands before it and after it is the document's (a note, a heading or a
    // fence above it; a model, an iOS version or a build a person typed below it, the cells
    // after its cell), and no reader takes the phone, a conflict or what identifies a report
    // from there. None where the report takes the whole text, blanks aside.
    std::optional<ReportExtent> extent;

    // The text the report is read from: the one copy (or `text`), up to the report's end.
    std::string_view report_text(std::string_view text) const {
        const std::string_view read = one_copy ? std::string_view(*one_copy) : text;
        return extent ? read.substr(0, extent->end) : read;
    }
    // Where the report starts in that text: the lines above it are the document's.
    std::size_t report_begin() const { return extent ? extent->begin : 0; }
};

}  // namespace vkr::dorer
