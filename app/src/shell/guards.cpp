/*
 * Turns the updater's installing flag into a status, copying the refusal code.
 */
#include "shell/guards.h"

#include <string>

namespace vkr::shell {

Status update_guard(const Updater& updater, std::string_view code) {
    if (updater.is_installing()) return fail(std::string(code));
    return ok();
}

}  // namespace vkr::shell
