#include "platform/beside_data_dir.h"

#include "text/sha256.h"

namespace vkr::platform {
namespace {

// The longest file name the file systems we run on take.
constexpr std::size_t kMaxNameBytes = 255;

}  // namespace

std::string name_beside_data_dir(std::string_view prefix, std::string_view folder_name, std::string_view suffix) {
    std::string named = std::string(prefix) + std::string(folder_name) + std::string(suffix);
    if (named.size() <= kMaxNameBytes) return named;
    return std::string(prefix) + text::sha256_hex(folder_name).substr(0, 32) + std::string(suffix);
}

}  // namespace vkr::platform
