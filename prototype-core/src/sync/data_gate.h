#pragma once
// The data gate: the one process-wide lock that orders all work on the stores of the data
// directory, so the store work of different commands never overlaps and a backup or restore
// never sees a store that another command is changing.
//
// It carries two marks:
// - failed: a holder failed while holding it (see PoisonMutex). The stores may be half
//   changed, so from then on every caller is refused with "DATA_BUSY" until the program
//   restarts. Never cleared.
// - restart required: a restore has been staged and only the next start may apply it, so
//   no store may change meanwhile; every caller is refused with "RESTORE_RESTART_REQUIRED"
//   until the staged restore is cancelled or the program restarts.
// A refused caller never holds the lock. Not re-entrant: code that already holds the gate
// must not ask for it again (it would wait for itself). Callers get the gate in the order
// they came.
#include <atomic>
#include <cstddef>

#include "base/error.h"
#include "sync/poison_lock.h"

namespace vkr::sync {

class DataGate;

// Told when a thread begins and ends waiting for the gate. A pool whose threads run the
// page's calls sets one on each of its threads: a thread that waits (as long as a backup
// holds the gate) can then lend its place to another, which runs the calls that need no
// gate meanwhile.
class GateWaitListener {
public:
    virtual void gate_wait_begins() noexcept = 0;
    virtual void gate_wait_ends() noexcept = 0;

protected:
    ~GateWaitListener() = default;
};

// The listener of the calling thread's waits for the gate from now on (nullptr: none).
void listen_to_gate_waits(GateWaitListener* listener);

// The holding of the gate. Keep it for the whole of the store work (open, statements,
// transaction, close); letting go releases the gate, and marks it failed when the holder
// is unwinding from an exception that began while it held the gate.
class DataGateGuard {
public:
    DataGateGuard(DataGateGuard&&) noexcept = default;
    DataGateGuard& operator=(DataGateGuard&&) noexcept = default;

    // Only a holder changes the flag: staging a restore sets it, cancelling one clears it.
    void set_restart_required(bool required);
    bool restart_required() const;

    // For a failure reported as a value that still leaves the stores in doubt: the gate
    // is marked failed when this guard is let go of.
    void mark_failed() { lock_.mark_failed(); }

private:
    friend class DataGate;
    DataGateGuard(DataGate& gate, PoisonMutex::Guard lock) : gate_(&gate), lock_(std::move(lock)) {}

    DataGate* gate_;
    PoisonMutex::Guard lock_;
};

class DataGate {
public:
    DataGate() = default;
    DataGate(const DataGate&) = delete;
    DataGate& operator=(const DataGate&) = delete;

    // Waits for the gate without a time limit, then: "DATA_BUSY" when it is marked
    // failed (checked first), "RESTORE_RESTART_REQUIRED" when a restore is staged, else
    // the held gate.
    Result<DataGateGuard> acquire();

    // The backup command's entry: refused only when the gate is marked failed, because
    // inspecting and cancelling a staged restore must work while it waits for the
    // restart. The caller decides per action what the restart-required flag refuses.
    Result<DataGateGuard> acquire_for_backup();

    // Read without the lock: the "restart" action only asks whether a restore waits.
    bool restart_required() const { return restart_required_.load(std::memory_order_acquire); }

    // Start-up only, once a pending restore has been handled and before any command can
    // run, so no other thread can hold the gate.
    void clear_restart_required_at_startup() {
        restart_required_.store(false, std::memory_order_release);
    }

    bool is_failed() const { return lock_.is_poisoned(); }
    // Whether a holder has the gate right now (for diagnostics).
    bool is_held() const { return lock_.is_held(); }
    // How many callers wait for the gate right now (for diagnostics).
    std::size_t waiting() const { return lock_.waiting(); }

private:
    friend class DataGateGuard;

    // The lock at once when it is free, else in turn, the waiting thread's listener told.
    PoisonMutex::Guard take_in_turn();

    PoisonMutex lock_;
    std::atomic<bool> restart_required_{false};
};

// The process-wide gate. Created on first use and never destroyed, so it outlives every
// thread that may still take it while the process ends.
DataGate& data_gate();

Result<DataGateGuard> acquire_data_gate();
Result<DataGateGuard> acquire_data_gate_for_backup();

}  // namespace vkr::sync
