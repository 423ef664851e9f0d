#pragma once
// What start-up refuses about the data directory before it listens. A data directory the
// program cannot work in would otherwise start without a word and then fail command by
// command; each refusal names the path and the cause instead.
#include <string_view>

#include "base/error.h"

namespace vkr {

// The setting itself, before anything is done with it (the lock beside the data directory
// would otherwise be taken relative to wherever the program was started): an empty or a
// relative path is refused. Fails with "DATA_DIR_UNUSABLE"; the detail is the message.
Status check_data_dir_setting(std::string_view data_dir);

// The place, once the lock beside it is held: an existing entry must be a folder this
// process can write in; a missing one must be one it can create in its parent folder
// (start-up does not create it: the first command that needs it does). Fails with
// "DATA_DIR_UNUSABLE"; the detail is the message.
Status check_data_dir_usable(std::string_view data_dir);

}  // namespace vkr
