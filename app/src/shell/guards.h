#pragma once
// The guards a command applies in front of its service: the update guard (no store work
// while an update installs) and the data gate held around the store work.
#include <string_view>

#include "base/error.h"
#include "shell/managed_states.h"
#include "sync/data_gate.h"

namespace vkr::shell {

inline constexpr std::string_view kUpdateInstalling = "UPDATE_INSTALLING";

// Refuses with `code` while an update is installing. It reads only the installing flag,
// so it never waits on the updater.
Status update_guard(const Updater& updater, std::string_view code = kUpdateInstalling);

// Runs `work` holding the data gate, and lets go of the gate once the work has returned (or
// thrown: the gate is then marked failed). A refused gate answers its own code and the
// work does not run. Not re-entrant: `work` must not take the gate again.
template <typename Work>
auto with_data_gate(Work&& work) -> decltype(work()) {
    [[maybe_unused]] sync::DataGateGuard gate = VKR_TRY(sync::acquire_data_gate());
    return work();
}

}  // namespace vkr::shell
