#pragma once
// How many reports a text holds, as the reader judges it once for every road a text takes
// (pasted, opened from a file, read from screenshots): a report is known by what identifies
// it, not by how many JSON values or panic lines the text holds. The judgement itself stands
// with the reader (reader_analysis/count_reports.h); this is what it answers.
#include <optional>
#include <string>

namespace vkr::dorer {

struct ReportCount {
    // Two reports or more: none of them is read, and the reply says so.
    bool several = false;
    // The text as it is read when it holds one report: every repeat of the report blanked
    // at its length (lines that overlapping screenshots show twice, a copy pasted again, a
    // quoted first line of its panic, a header line doubled) and a U+FFFD between words a
    // blank; a text copied out of a spreadsheet row is its cells' contents, their quotes no
    // longer doubled, and a JSON document (a ticket's or a chat's export) the report its
    // strings hold, decoded. None when that is the text as it stands.
    std::optional<std::string> one_copy;
};

}  // namespace vkr::dorer
