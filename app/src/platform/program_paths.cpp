/*
 * Finds the running program through its /proc link and derives its folder from that path.
 */
#include "platform/program_paths.h"

#include <system_error>

namespace vkr {

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The error_code overload does not throw on a failed read, so ec must be checked here.
    if (ec || executable.empty()) return fail("KNOWLEDGE_PATH", "executable path");
    return executable;
}

Result<std::filesystem::path> executable_folder() {
    std::filesystem::path folder = VKR_TRY(executable_path()).parent_path();
    if (folder.empty()) return fail("KNOWLEDGE_PATH", "executable folder");
    return folder;
}

}  // namespace vkr
