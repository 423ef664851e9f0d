#pragma once
// The page's own state in backups: eight local-storage keys and the page's draft, reduced
// to one fixed shape whatever the page (or a file edited on disk) sends:
//   {"draft": {text fields of the draft}, "localStorage": {text values of the keys}, "schema": 1}
// A backup stores it as "ui-state.json"; after a restore the page asks for it back once.
#include <array>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::data_backup {

inline constexpr std::array<std::string_view, 8> kBackedUpStorageKeys = {
    "vkr.dorer.feedback", "vkr.dorer.bridge", "vkr.dorer.workflow.session", "vkr14.session",
    "vkr14.atlas.model",  "vkr15.case",       "vkr.dorer.language",        "vkr.dorer.theme",
};

inline constexpr std::array<std::string_view, 7> kDraftFields = {
    "raw", "filename", "reference", "details", "outcome", "signal", "bridgeNote",
};

// The snapshot of any value; "BACKUP_UI_LIMIT" when the value's compact text is longer
// than 4 MiB, members that are then dropped included.
Result<json::Value> build_ui_state(const json::Value& value);

// The "restore_ui" answer for the data directory: null when its data did not come from a
// restore; else {"generation": the restore's identifier, "state": the snapshot}.
Result<json::Value> restore_ui(const std::filesystem::path& data_dir);

}  // namespace vkr::data_backup
