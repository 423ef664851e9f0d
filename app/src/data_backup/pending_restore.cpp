#include "data_backup/pending_restore.h"

#include <system_error>

#include "data_path/data_path.h"
#include "shell/service_unavailable.h"

namespace vkr {

Status complete_pending_restore(const std::filesystem::path& data_dir) {
    const auto parent = data_parent_folder(data_dir);
    if (!parent) return fail("BACKUP_PARENT");
    std::error_code ec;
    (void)std::filesystem::symlink_status(*parent / "vkr15-restore-pending.json", ec);
    if (ec) return ok();  // no journal: nothing pending
    // A journal this build cannot apply (staged by another build) must not be passed over:
    // start-up stops and leaves it, with the data, for a build that can.
    return shell::service_unavailable("complete_pending_restore");
}

}  // namespace vkr
