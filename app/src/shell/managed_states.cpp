/*
 * Hands out a lock's guard unless the lock is poisoned, and builds the states, each heap-allocated
 * and owned by the returned struct.
 */
#include "shell/managed_states.h"

namespace vkr::shell {

Result<sync::PoisonMutex::Guard> lock_sound(sync::PoisonMutex& lock) {
    sync::PoisonMutex::Guard guard = lock.lock();
    // Asked with the lock held, so poison left by the holder just waited for is seen.
    if (lock.is_poisoned()) return fail("DATABASE_BUSY");  // the guard lets go on return
    return guard;
}

ManagedStates register_managed_states() {
    ManagedStates states;
    states.fast = std::make_unique<FastState>();
    states.input = std::make_unique<InputState>();
    states.updater = std::make_unique<Updater>();
    states.prototype = std::make_unique<PrototypeState>();
    states.research = std::make_unique<ResearchState>();
    states.diagnostic = std::make_unique<DiagnosticState>();
    states.workflow = std::make_unique<WorkflowState>();
    return states;
}

}  // namespace vkr::shell
