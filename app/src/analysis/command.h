#pragma once
// analyze_dorer_local: the analysis of one pasted or opened report, answered inline.
#include <cstddef>
#include <optional>
#include <string>

#include "analysis/service.h"
#include "base/error.h"
#include "json/value.h"
#include "shell/command.h"

namespace vkr {

shell::Command analyze_dorer_local_command(AnalysisService service);

// The update guard, then the bounds of the text (1 byte to 2 MiB) and of the file name (at
// most 256 bytes), then the reader analysis. Its refusals are plain English, as the analyse
// view shows them.
inline constexpr std::size_t kMaxDorerLogBytes = 2'097'152;
inline constexpr std::size_t kMaxSourceFilenameBytes = 256;
Result<json::Value> analyze_dorer_local_handler(const AnalysisService& service, std::string raw_text,
                                                std::optional<std::string> source_filename,
                                                const shell::Updater& updater);

}  // namespace vkr
