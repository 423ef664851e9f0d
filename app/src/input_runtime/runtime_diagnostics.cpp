/*
 * Builds the diagnostics report from facts handed in as an argument, so a caller can describe a
 * scratch folder in place of the running process. The executable decides whether there is a
 * report: a missing path, a failed digest or an empty parent folder ends it with one code. An
 * unreadable working folder or an invalid pack merely turns a member false.
 */
#include "input_runtime/runtime_diagnostics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/program_paths.h"
#include "recognition_db/pack_in_force.h"
#include "text/sha256.h"

namespace vkr::input {
namespace {

constexpr std::string_view kUnavailable = "INPUT_DIAGNOSTICS_UNAVAILABLE";
constexpr std::string_view kBuildTag = "VKR18-Accuracy-Hardening-20261029";
// The engine the page was written against; the name says which reading the report stands for.
constexpr std::string_view kOcrEngine = "Windows.Media.Ocr";

// A path's components without the empty one a trailing separator leaves, so "/a/b/" and
// "/a/b" compare equal.
std::vector<std::filesystem::path> components_of(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> components;
    for (const std::filesystem::path& component : path) {
        if (!component.empty()) components.push_back(component);
    }
    return components;
}

// An unknown working folder matches nothing. Paths are compared as spelled, with no `..` or link
// resolved.
bool same_folder(const std::optional<std::filesystem::path>& a, const std::filesystem::path& b) {
    return a && components_of(*a) == components_of(b);
}

// Whether the file system can tell anything about the entry (links followed).
bool can_examine(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

RuntimeFacts this_process_facts() {
    // With an error code passed in, a failed lookup of the working folder is reported rather than
    // thrown, and ends up as an empty optional.
    std::error_code unreadable;
    std::filesystem::path working = std::filesystem::current_path(unreadable);
    return {executable_path(), unreadable ? std::nullopt : std::optional(std::move(working))};
}

Result<json::Value> input_runtime_diagnostics(const RuntimeFacts& facts) {
    if (!facts.executable) return fail(std::string(kUnavailable), "executable path");
    const std::filesystem::path& executable = *facts.executable;
    auto digest = text::sha256_file_hex(executable, std::numeric_limits<std::uint64_t>::max());
    if (!digest) return fail(std::string(kUnavailable), digest.error().code);
    const std::filesystem::path folder = executable.parent_path();
    if (folder.empty()) return fail(std::string(kUnavailable), "executable folder");

    // This judges the pack in force, not the adjacent one: with nothing beside the program it can
    // be true while the adjacent member is false.
    const bool pack_valid =
        recognition_db::active_recognition_pack(recognition_db::PackSource::beside_program(folder)).has_value();
    return json::Value(json::Object{
        {"schema", 1},
        {"build", kBuildTag},
        {"exe_sha256", std::move(*digest)},
        {"pid", static_cast<std::int64_t>(::getpid())},
        {"working_directory_matches_exe_directory", same_folder(facts.working_directory, folder)},
        {"adjacent_recognition_pack_exists", can_examine(folder / recognition_db::kPackFolderName)},
        {"recognition_pack_valid", pack_valid},
        {"ocr_engine", kOcrEngine},
        {"ocr_runtime_probe", "NOT_RUN"},
        {"paths", "REDACTED"},
    });
}

}  // namespace vkr::input
