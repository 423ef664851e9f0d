#pragma once
// The reader analysis as the analysis command calls it: the core's analysis of one report
// text, with the file name it came from if any (it has no failure of its own).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr {

struct AnalysisService {
    std::function<Result<json::Value>(std::string_view raw_text, const std::optional<std::string>& source_filename)>
        reader_analyze;
};

// The core's reader analysis.
AnalysisService reader_analysis_service();

}  // namespace vkr
