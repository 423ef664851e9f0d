#pragma once
// Where the running program itself lies.
#include <filesystem>

#include "base/error.h"

namespace vkr {

// The folder holding the running executable (resolved through /proc/self/exe, so a start
// through a symbolic link still finds the files shipped beside the real program).
// "KNOWLEDGE_PATH" when it cannot be had.
Result<std::filesystem::path> executable_folder();

}  // namespace vkr
