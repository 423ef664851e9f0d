#pragma once
// Staging a restore for the next start, and cancelling it. Staging proves the chosen backup
// sound, backs up the current data first (the rollback backup), copies the backup's files
// into "vkr15-restore-stage-X" in the data directory's own place, proves the copies, stamps the
// stage with X and writes the journal last; only then is the restart-required flag set, so
// a failed staging never leaves a staged restore behind. The live data is not touched:
// the next start swaps the stage in (pending_restore.h).
//
// Both run inside the backup command with the data gate held; `gate` is that holding.
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "sync/data_gate.h"

namespace vkr::data_backup {

// {"restart_required": true, "rollback_backup", "transaction"}, or the first failure's code
// ("BACKUP_ID", a validation code, "BACKUP_PARENT", "RESTORE_ALREADY_PENDING", a backup
// creation code, "BACKUP_IO", "BACKUP_CHECKSUM", the path codes, "UPDATE_FILE").
Result<json::Value> stage_restore(const std::filesystem::path& data_dir, std::string_view backup_id,
                                  const json::Value& ui_state, sync::DataGateGuard& gate);

// Moves the journal aside as "vkr15-cancelled-restore-X.json" and clears the flag;
// {"cancelled": true} also when nothing was staged.
Result<json::Value> cancel_restore(const std::filesystem::path& data_dir, sync::DataGateGuard& gate);

}  // namespace vkr::data_backup
