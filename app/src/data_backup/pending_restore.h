#pragma once
// The restore an earlier run staged, as start-up meets it.
#include <filesystem>

#include "base/error.h"

namespace vkr {

// Applies or sets aside a restore that an earlier run staged beside `data_dir`. Success
// means the data directory is final and no journal remains. Until the backup subsystem is
// built it does its first steps only: a data directory with no parent folder is refused
// ("BACKUP_PARENT"), no journal means nothing is pending, and a journal it cannot apply is
// answered "SERVICE_UNAVAILABLE".
Status complete_pending_restore(const std::filesystem::path& data_dir);

}  // namespace vkr
