#pragma once
// The page's own state in backups: eight local-storage keys and the page's draft, reduced
// to one fixed shape whatever the page (or a file edited on disk) sends:
//   {"draft": {text fields of the draft}, "localStorage": {text values of the keys}, "schema": 1}
// A backup stores it as "ui-state.json"; after a restore the page asks for it back once.
#include <array>
#include <cstdint>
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

// The page's state is taken up to this length as compact JSON text, members that are then
// dropped included.
inline constexpr std::uint64_t kUiStateLimit = 4'194'304;

// How much longer the saved file can be than the compact text of the state it was made
// from. Every text the file keeps (names and values) is written alike in both; only the
// frame around them differs. The file's frame outgrows the compact one most when every
// name is kept from a state that holds nothing else, which is what is counted here.
constexpr std::uint64_t saved_state_growth() {
    auto quoted = [](std::string_view name) -> std::uint64_t { return name.size() + 2; };
    const std::uint64_t drafts = kDraftFields.size();
    const std::uint64_t keys = kBackedUpStorageKeys.size();
    // The file, "\n" a line break:
    //   {\n
    //     "draft": {\n      "bridgeNote": "...",\n ... \n  },\n
    //     "localStorage": {\n ... \n  },\n
    //     "schema": 1\n
    //   }
    // A kept member there costs a line break, four blanks, ": ", and a comma after all but
    // the last; an object, its line "  NAME: {" and its closing "\n  },\n".
    auto file_members = [](std::uint64_t n) { return n * (1 + 4 + 2) + (n - 1); };
    auto file_object = [&](std::string_view name, std::uint64_t n) {
        return 2 + quoted(name) + 3 + file_members(n) + 6;
    };
    const std::uint64_t file =
        2 + file_object("draft", drafts) + file_object("localStorage", keys) + 2 + quoted("schema") + 3 + 2;
    // The smallest state holding them all, {"draft":{...},"localStorage":{...}}: a member
    // costs ":" and a comma after all but the last.
    auto compact_members = [](std::uint64_t n) { return n + (n - 1); };
    const std::uint64_t compact =
        1 + quoted("draft") + 2 + compact_members(drafts) + 2 + quoted("localStorage") + 2 + compact_members(keys) + 2;
    return file - compact;
}

// What a restore reads of a saved "ui-state.json": the longest file a backup writes, so
// that whatever state a backup took, its restore gives back.
inline constexpr std::uint64_t kUiStateFileLimit = kUiStateLimit + saved_state_growth();
static_assert(!kDraftFields.empty() && !kBackedUpStorageKeys.empty(), "the frame above counts kept members");

// The snapshot of any value; "BACKUP_UI_LIMIT" when the value's compact text is longer
// than kUiStateLimit.
Result<json::Value> build_ui_state(const json::Value& value);

// The "restore_ui" answer for the data directory: null when its data did not come from a
// restore; else {"generation": the restore's identifier, "state": the snapshot}.
Result<json::Value> restore_ui(const std::filesystem::path& data_dir);

}  // namespace vkr::data_backup
