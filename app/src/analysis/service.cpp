#include "analysis/service.h"

#include "reader_analysis/reader_analysis.h"

namespace vkr {

AnalysisService reader_analysis_service() {
    return {.reader_analyze = [](std::string_view raw_text, const std::optional<std::string>& source_filename) {
        std::optional<std::string_view> name;
        if (source_filename) name = *source_filename;
        return dorer::reader_analyze_checked(raw_text, name);
    }};
}

}  // namespace vkr
