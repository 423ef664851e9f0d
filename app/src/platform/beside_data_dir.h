#pragma once
// Names of what the program keeps beside a data directory, in the data directory's parent
// folder. Sibling data directories share that folder, so every such name carries the data
// directory's own name and nothing there is shared between them.
#include <string>
#include <string_view>

namespace vkr::platform {

// `prefix`, the folder name and `suffix`; when that would make too long a file name, the
// first 32 hexadecimal digits of the folder name's SHA-256 digest stand for the name.
std::string name_beside_data_dir(std::string_view prefix, std::string_view folder_name, std::string_view suffix);

}  // namespace vkr::platform
