#pragma once
// The per-process states that commands share across calls. Start-up registers them once,
// in a fixed order, before any command can arrive; a command names the ones it needs and
// receives them by reference. Each guards its contents with its own lock, which remembers
// a holder that failed while holding it.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "sync/poison_lock.h"
#include "updater.h"

namespace vkr {

namespace fast {
class FastStore;  // the open fast-diagnosis store with its knowledge pack
}
namespace input {
struct InputJob;  // one entry of the input runtime's map
}

// A value behind its own lock. Take `lock` for every read and write of `value`.
template <typename T>
struct Guarded {
    sync::PoisonMutex lock;
    T value{};
};

// The held lock when it is sound. A lock whose earlier holder failed is let go of again
// and answered "DATABASE_BUSY": the state behind it may be half changed.
Result<sync::PoisonMutex::Guard> lock_sound(sync::PoisonMutex& lock);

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

}  // namespace vkr
