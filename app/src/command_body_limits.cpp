#include "command_body_limits.h"

#include <array>

#include "analysis/command.h"
#include "atlas_dpi/service.h"
#include "atlas_export/command.h"
#include "atlas_region/command.h"
#include "data_backup/places.h"
#include "fast_runtime/command.h"
#include "online_sync/service.h"
#include "platform/bridge.h"

namespace vkr {
namespace {

// Room beside the texts for the keys, the action names, the numbers, the brackets and the
// white space a writer may put between them.
constexpr std::size_t kEnvelope = 64 * 1024;

// The owner's admin token is handed to the program in its environment, where one variable
// holds at most 128 KiB; no token changes what a fast action answers, but the page may send one.
constexpr std::size_t kLongestEnvironmentValue = 131'072;

// Where a command's arguments have no bound of their own, or their bound escaped passes
// it, the bridge's general cap is the command's.
constexpr std::size_t kGeneralCap = platform::kInvokeBodyCap;

// A `data` value bounded by the length of its compact JSON text is bounded here like a text
// of that length: each byte of the compact form takes at most six in a body.
constexpr std::array<CommandBodyLimit, 11> kLimits = {{
    // `data` at most 3 MiB as compact text, beside the admin token.
    {"fast_action", escaped_at_most(kMaxFastRequestBytes + kLongestEnvironmentValue) + kEnvelope},
    // `data` at most 2 MiB as compact text, for every action.
    {"sync_action", escaped_at_most(online_sync::kSyncDataMaxBytes) + kEnvelope},
    // `assetId` at most 256 bytes; `x`, `y` and `level` are numbers.
    {"atlas_region", escaped_at_most(kMaxAtlasAssetIdBytes) + kEnvelope},
    // A draft's screenshots (20 MiB decoded, as Base64) beside its two 2 MiB texts, and the
    // photo of an OCR job: escaped as far as JSON allows, they pass the general cap.
    {"input_action", kGeneralCap},
    // `data` is thrown away unread, but nothing bounds what the page may put in it.
    {"updater_action", kGeneralCap},
    // A sample's `data` at most 64 KiB as compact text; the other actions read only a run id.
    {"atlas_dpi_action", escaped_at_most(DpiLimits{}.max_sample_request_bytes) + kEnvelope},
    // `packId` at most 256 bytes.
    {"atlas_pack_backup", escaped_at_most(kMaxAtlasPackIdBytes) + kEnvelope},
    // "ui_state" at most 4 MiB as compact text, a backup id at most 80 bytes, a boolean.
    {"data_backup_action",
     escaped_at_most(static_cast<std::size_t>(data_backup::kJsonFileLimit) + data_backup::kMaxIdBytes) + kEnvelope},
    // The owner's photo imports into the atlas: Base64 of up to 96 MiB.
    {"prototype_dispatch", kGeneralCap},
    // `rawText` at most 2 MiB, `sourceFilename` at most 256 bytes.
    {"analyze_dorer_local", escaped_at_most(kMaxDorerLogBytes + kMaxSourceFilenameBytes) + kEnvelope},
    // A pack marked as exported holds every record of the journal, which has no bound.
    {"repair_feedback_action", kGeneralCap},
}};

}  // namespace

std::span<const CommandBodyLimit> command_body_limits() { return kLimits; }

std::size_t largest_body_of(std::string_view command) {
    for (const CommandBodyLimit& row : kLimits) {
        if (row.command == command) return row.largest_body;
    }
    return kGeneralCap;
}

}  // namespace vkr
