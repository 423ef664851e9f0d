#include "platform/beside_data_dir.h"

#include <filesystem>

#include "text/sha256.h"

namespace vkr::platform {
namespace {

// The longest file name the file systems we run on take.
constexpr std::size_t kMaxNameBytes = 255;

// Every name the program gives to what it keeps beside a data directory starts with one
// of these (backups, restores and their records "vkr15-", the window's profile and the lock
// "vkr-"); nothing the program or the user keeps in a data directory does.
constexpr std::string_view kOwnNameStarts[] = {"vkr15-", "vkr-"};

}  // namespace

std::string name_beside_data_dir(std::string_view prefix, std::string_view folder_name, std::string_view suffix) {
    std::string named = std::string(prefix) + std::string(folder_name) + std::string(suffix);
    if (named.size() <= kMaxNameBytes) return named;
    return std::string(prefix) + text::sha256_hex(folder_name).substr(0, 32) + std::string(suffix);
}

std::string own_place_name(std::string_view data_dir) {
    while (data_dir.size() > 1 && data_dir.back() == '/') data_dir.remove_suffix(1);
    return name_beside_data_dir(kOwnPlacePrefix, std::filesystem::path(data_dir).filename().string(), "");
}

bool is_own_place_entry(std::string_view name) {
    for (const std::string_view start : kOwnNameStarts) {
        if (name.starts_with(start)) return true;
    }
    return false;
}

}  // namespace vkr::platform
