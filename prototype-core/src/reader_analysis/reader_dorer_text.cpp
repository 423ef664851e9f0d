/*
 * Takes a report's panic text from the strict parser, and reads the text as one fragment only when
 * that parser finds its format unsupported. Counting is passed on to the free function of the same
 * name.
 */
#include "reader_analysis/reader_dorer_text.h"

#include <utility>

#include "reader_analysis/core_reader_services.h"
#include "reader_analysis/count_reports.h"
#include "reader_analysis/fragment_reading.h"
#include "text/unicode.h"

namespace vkr::dorer {

Result<std::optional<ReaderDorerText::Reading>> ReaderDorerText::dorer_text(std::string_view text) const {
    ReportText read = read_report_text(text, std::nullopt);
    Reading reading;
    if (read.report.record.format != DorerLogFormat::Unsupported) {
        reading.dorer_string = std::move(read.report.record.dorer_string);
    } else {
        std::optional<Error> fault;
        // The services write to `fault` through this pointer while the fragment is read, so it is
        // checked before the fragment's result is used.
        const CoreReaderServices services(*packs_, &fault);
        FragmentReading fragment = read_report_fragment(text, read, services);
        if (fault) return std::unexpected(std::move(*fault));
        if (fragment.is_fragment()) reading = {std::move(fragment.dorer_string), true};
    }
    // Serves both branches: a text that is no fragment leaves the reading empty and ends here as
    // none, not as an error.
    if (text::trim_white_space(reading.dorer_string).empty()) return std::nullopt;
    return reading;
}

Result<ReportCount> ReaderDorerText::count_reports(std::string_view text) const { return dorer::count_reports(text); }

}  // namespace vkr::dorer
