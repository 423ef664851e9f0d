#pragma once
// atlas_pack_backup: a manual backup of one atlas pack, written on a blocking-task thread.
#include <cstddef>

#include "atlas_export/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command atlas_pack_backup_command(AtlasExportService service);

// Longest `packId`, in bytes of UTF-8.
inline constexpr std::size_t kMaxAtlasPackIdBytes = 256;

}  // namespace vkr
