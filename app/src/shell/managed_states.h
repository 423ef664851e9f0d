#pragma once
// The per-process states that commands share across calls. Start-up registers them once,
// in a fixed order, before any command can arrive; a command names the ones it needs and
// receives them by reference. Each guards its contents with its own lock, which remembers
// a holder that failed while holding it; the contents are reached only through `with`.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "base/error.h"
#include "json/value.h"
#include "sync/poison_lock.h"

namespace vkr {
namespace fast {
class FastStore;  // the open fast-diagnosis store with its knowledge pack
}
namespace input {
struct InputJob;  // one entry of the input runtime's map
}
}  // namespace vkr

namespace vkr::shell {

// The held lock when it is sound. A lock whose earlier holder failed is let go of again
// and answered "DATABASE_BUSY": the state behind it may be half changed.
Result<sync::PoisonMutex::Guard> lock_sound(sync::PoisonMutex& lock);

namespace detail {
// What `with` gives back for work returning R: a Result as it is, nothing as a Status, any
// other value inside a Result.
template <typename R>
struct AsResult {
    using type = Result<R>;
};
template <>
struct AsResult<void> {
    using type = Status;
};
template <typename T>
struct AsResult<Result<T>> {
    using type = Result<T>;
};
}  // namespace detail

// A value and its lock, which travel together: the value is reached only through `with`,
// which holds the lock for exactly the work given.
template <typename T>
class Guarded {
public:
    // Runs `work` on the value with the lock held and gives back what it returns. A lock an
    // earlier holder failed under is answered "DATABASE_BUSY" without running the work;
    // work that throws leaves the lock marked so (the throw goes on to the caller).
    // Not re-entrant: work must not ask for the same state again.
    template <typename Work>
    typename detail::AsResult<std::invoke_result_t<Work&, T&>>::type with(Work&& work) {
        [[maybe_unused]] sync::PoisonMutex::Guard held = VKR_TRY(lock_sound(lock_));
        if constexpr (std::is_void_v<std::invoke_result_t<Work&, T&>>) {
            work(value_);
            return ok();
        } else {
            return work(value_);
        }
    }

private:
    sync::PoisonMutex lock_;
    T value_{};
};

// Filled by the first fast_action that opens the store; it then stays open for the life
// of the process.
struct FastState : Guarded<std::shared_ptr<fast::FastStore>> {};
// Belongs to the input runtime; nothing in the shell reads or writes it.
struct InputState : Guarded<std::map<std::string, std::shared_ptr<input::InputJob>>> {};
// Asked for by prototype_dispatch and never filled.
struct PrototypeState : Guarded<std::optional<json::Value>> {};
struct ResearchState : Guarded<std::optional<json::Value>> {};
struct DiagnosticState : Guarded<std::optional<json::Value>> {};
struct WorkflowState : Guarded<std::optional<json::Value>> {};

// The updater's own record. The disabled updater neither reads nor writes it; it keeps the
// shape an installer will need (channel, phase, and its own working parts).
struct UpdaterRecord {
    std::string channel = "stable";  // the page offers "stable" and "beta"
    std::string phase = "idle";
    std::string detail;
    std::optional<std::string> available_version;
    std::optional<std::string> download_path;
    std::optional<std::string> signature;
    std::optional<std::string> notes;
    std::uint32_t progress_percent = 0xFFFFFFFFu;  // all bits set: nothing measured
    std::uint64_t downloaded_bytes = 0;
};

// The updater's state. It lives here rather than with the updater because every guarded
// command reads its installing flag (the update guard), so that an installer added later
// has one place to raise it.
class Updater {
public:
    // Read without the record's lock so that no command is ever held up by the updater
    // just to learn whether an installation is running.
    bool is_installing() const noexcept { return installing.load(std::memory_order_acquire); }

    Guarded<UpdaterRecord> record;             // initially: stable channel, idle phase
    std::atomic<bool> restart_pending{false};  // read by nothing while updates are disabled
    std::atomic<bool> installing{false};       // never set while updates are disabled
};

// The registry the dispatcher hands states out of. A slot that is empty was never
// registered; asking for it is refused with the "state not managed" text.
struct ManagedStates {
    std::unique_ptr<FastState> fast;
    std::unique_ptr<InputState> input;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<PrototypeState> prototype;
    std::unique_ptr<ResearchState> research;
    std::unique_ptr<DiagnosticState> diagnostic;
    std::unique_ptr<WorkflowState> workflow;
};

// All seven, created in registration order with their initial (empty) values.
ManagedStates register_managed_states();

}  // namespace vkr::shell
