#pragma once
// The one way the program reads a file of a research knowledge pack: by a relative name
// that must stay inside the pack's folder once every link is followed, from a regular file
// only, and never more than 2 MiB.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::knowledge {

inline constexpr std::uint64_t kMaxPackFileBytes = 2'097'152;

// The whole content of the file `name` inside the folder `root`. Codes:
//   "UNSAFE_ARTIFACT_PATH"  the name is empty, holds "\" or ":", has a component that is not
//                           a plain name (a root, a leading ".", ".."), or the file it
//                           leads to lies outside the root once links are followed;
//   "SOURCE_UNAVAILABLE"    the root or the file cannot be resolved (missing), or reading
//                           fails;
//   "ARTIFACT_LIMIT"        not a regular file (a folder, FIFO, socket or device, refused
//                           before anything is opened), or more than 2,097,152 bytes.
Result<std::string> read_pack_file(const std::filesystem::path& root, std::string_view name);

}  // namespace vkr::knowledge
