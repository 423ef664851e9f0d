#pragma once
// Where the running program itself lies.
#include <filesystem>

#include "base/error.h"

namespace vkr {

// The running executable, resolved through /proc/self/exe (so a start through a symbolic
// link names the real program). "KNOWLEDGE_PATH" when it cannot be had.
Result<std::filesystem::path> executable_path();

// The folder holding the running executable, so that the files shipped beside the real
// program are found. "KNOWLEDGE_PATH" when it cannot be had.
Result<std::filesystem::path> executable_folder();

}  // namespace vkr
