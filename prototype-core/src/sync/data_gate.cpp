#include "sync/data_gate.h"

#include <optional>
#include <utility>

namespace vkr::sync {
namespace {

thread_local GateWaitListener* wait_listener = nullptr;

// Tells the thread's listener that it waits, for as long as this lives.
class ListenedWait {
public:
    explicit ListenedWait(GateWaitListener* listener) : listener_(listener) {
        if (listener_ != nullptr) listener_->gate_wait_begins();
    }
    ~ListenedWait() {
        if (listener_ != nullptr) listener_->gate_wait_ends();
    }
    ListenedWait(const ListenedWait&) = delete;
    ListenedWait& operator=(const ListenedWait&) = delete;

private:
    GateWaitListener* listener_;
};

}  // namespace

void listen_to_gate_waits(GateWaitListener* listener) { wait_listener = listener; }

void DataGateGuard::set_restart_required(bool required) {
    gate_->restart_required_.store(required, std::memory_order_release);
}

bool DataGateGuard::restart_required() const { return gate_->restart_required(); }

PoisonMutex::Guard DataGate::take_in_turn() {
    if (std::optional<PoisonMutex::Guard> free = lock_.try_lock()) return std::move(*free);
    ListenedWait wait(wait_listener);
    return lock_.lock();
}

Result<DataGateGuard> DataGate::acquire() {
    // A refusal lets go of the lock before it returns: the guard is released when this
    // function leaves, and it was taken here, so a refusal never marks the gate failed.
    PoisonMutex::Guard lock = take_in_turn();
    if (lock_.is_poisoned()) return fail("DATA_BUSY");
    if (restart_required()) return fail("RESTORE_RESTART_REQUIRED");
    return DataGateGuard(*this, std::move(lock));
}

Result<DataGateGuard> DataGate::acquire_for_backup() {
    PoisonMutex::Guard lock = take_in_turn();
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
