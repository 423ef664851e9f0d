/*
 * Passes one report text to the core's reader analysis, viewing the optional file name without
 * copying it.
 */
#include "reader_analysis/reader_analysis.h"
#include "shell_context.h"

namespace vkr {

Result<json::Value> analyze_report_text(std::string_view raw_text, const std::optional<std::string>& source_filename) {
    std::optional<std::string_view> name;
    if (source_filename) name = *source_filename;
    return dorer::reader_analyze_checked(raw_text, name);
}

}  // namespace vkr
