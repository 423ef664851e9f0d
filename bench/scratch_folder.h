#pragma once
// A fresh folder under the system's temporary directory for a benchmark's files; falls back
// to /tmp itself when one cannot be made, so a run still goes ahead.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vkr::bench {

inline std::filesystem::path make_scratch_folder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    return std::filesystem::path(::mkdtemp(pattern.data()) ? pattern : "/tmp");
}

}  // namespace vkr::bench
