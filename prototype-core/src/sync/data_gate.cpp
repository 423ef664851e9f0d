#include "sync/data_gate.h"

namespace vkr::sync {

void DataGateGuard::set_restart_required(bool required) {
    gate_->restart_required_.store(required, std::memory_order_release);
}

bool DataGateGuard::restart_required() const { return gate_->restart_required(); }

Result<DataGateGuard> DataGate::acquire() {
    // A refusal lets go of the lock before it returns: the guard is released when this
    // function leaves, and it was taken here, so a refusal never marks the gate failed.
    PoisonMutex::Guard lock = lock_.lock();
    if (lock_.is_poisoned()) return fail("DATA_BUSY");
    if (restart_required()) return fail("RESTORE_RESTART_REQUIRED");
    return DataGateGuard(*this, std::move(lock));
}

Result<DataGateGuard> DataGate::acquire_for_backup() {
    PoisonMutex::Guard lock = lock_.lock();
    if (lock_.is_poisoned()) return fail("DATA_BUSY");
    return DataGateGuard(*this, std::move(lock));
}

DataGate& data_gate() {
    static DataGate* const gate = new DataGate();
    return *gate;
}

Result<DataGateGuard> acquire_data_gate() { return data_gate().acquire(); }

Result<DataGateGuard> acquire_data_gate_for_backup() { return data_gate().acquire_for_backup(); }

}  // namespace vkr::sync
