#pragma once
// The board atlas's manual pack backup as the atlas_pack_backup command calls it: the
// technician layer's saved pack written as one JSON file into the data directory's
// "exports" folder, under a name no other file has, complete on disk before it is named.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr {

struct AtlasExportService {
    std::function<Result<json::Value>(std::string pack_id)> export_manual_pack_backup;
};

// The atlas action entry the backup asks for the pack document.
using AtlasActionEntry = std::function<Result<json::Value>(store::Connection& db, const json::Value& request)>;

struct PackBackupSettings {
    std::uint64_t max_text_bytes = 100'663'296;  // 96 MiB
    AtlasActionEntry atlas_action;               // empty: the atlas's own entry
    // The time in the file's name, in nanoseconds since 1970 (nothing before 1970); tests
    // fix it to name a file ahead of time.
    std::function<std::optional<std::string>()> nanoseconds_now;  // empty: the system clock
};

// Holds the data gate for the whole export. Codes: those of the gate, the data directory,
// the atlas file and the technician layer, then "PACK_NOT_FOUND", "PACK_SIZE_LIMIT",
// "BACKUP_DIRECTORY", "BACKUP_DIRECTORY_SYMLINK", "BACKUP_CLOCK", "BACKUP_CREATE",
// "BACKUP_WRITE", "BACKUP_SYNC", "BACKUP_EXISTS", "BACKUP_COMMIT". A failed export leaves
// no file behind.
Result<json::Value> export_manual_pack_backup(const std::string& pack_id, const PackBackupSettings& settings = {});

AtlasExportService atlas_export_service(PackBackupSettings settings = {});

}  // namespace vkr
