#include "analysis/service.h"

#include "platform/program_paths.h"
#include "reader_analysis/reader_analysis.h"
#include "recognition_db/pack_in_force.h"

namespace vkr {

AnalysisService reader_analysis_service() {
    return {.reader_analyze = [](std::string_view raw_text, const std::optional<std::string>& source_filename) {
        std::optional<std::string_view> name;
        if (source_filename) name = *source_filename;
        // The recognition pack a technician installs sits beside the program; the core
        // looks only where it is told.
        return dorer::reader_analyze_checked(raw_text, name,
                                             recognition_db::PackSource::beside_program(executable_folder()));
    }};
}

}  // namespace vkr
