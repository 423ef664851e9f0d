#include "platform/beside_data_dir.h"

#include "text/sha256.h"

namespace vkr::platform {
namespace {

// The longest file name the file systems we run on take.
constexpr std::size_t kMaxNameBytes = 255;

// Backups, the restore journal, stages, retired data and the records all start so.
constexpr std::string_view kBackupAndRestoreNamesStart = "vkr15-";

}  // namespace

std::string name_beside_data_dir(std::string_view prefix, std::string_view folder_name, std::string_view suffix) {
    std::string named = std::string(prefix) + std::string(folder_name) + std::string(suffix);
    if (named.size() <= kMaxNameBytes) return named;
    return std::string(prefix) + text::sha256_hex(folder_name).substr(0, 32) + std::string(suffix);
}

std::string own_place_name(std::string_view folder_name) { return name_beside_data_dir(kOwnPlacePrefix, folder_name, ""); }

bool is_own_place_entry(std::string_view name) {
    return name.starts_with(kBackupAndRestoreNamesStart) || name == kWindowProfileName;
}

}  // namespace vkr::platform
