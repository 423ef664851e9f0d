#pragma once
// fast_action: fast diagnosis, with the input references its actions link.
#include <cstddef>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "fast_runtime/service.h"
#include "input_runtime/service.h"
#include "shell/command.h"

namespace vkr {

// The folder the "knowledge-pack" folder is looked up in (the executable's own folder).
using KnowledgePackHome = std::function<Result<std::filesystem::path>()>;

shell::Command fast_action_command(FastService fast, SessionInputLinks links, KnowledgePackHome pack_home);

// The largest `data` of a fast action, as compact JSON text.
inline constexpr std::size_t kMaxFastRequestBytes = 3'145'728;

}  // namespace vkr
