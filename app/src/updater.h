#pragma once
// The updater: disabled. It checks, downloads and installs nothing; its command answers the
// page's update panel with fixed replies saying so. It still carries the installing flag
// that the update guard reads before store work, so that an installer added later has one
// place to raise it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "sync/poison_lock.h"

namespace vkr {

// The disabled updater neither reads nor writes this record; it keeps the shape an
// installer will need (channel, phase, and its own working parts).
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

class Updater {
public:
    // The installing flag, read without the record's lock so that no command is ever held
    // up by the updater just to learn whether an installation is running.
    bool is_installing() const noexcept { return installing.load(std::memory_order_acquire); }

    sync::PoisonMutex record_lock;
    UpdaterRecord record;
    std::atomic<bool> restart_pending{false};  // read by nothing while updates are disabled
    std::atomic<bool> installing{false};       // never set while updates are disabled
};

// The initial updater: stable channel, idle phase, both flags false.
std::unique_ptr<Updater> new_updater_state();

// "guard" and "ready": {"disabled":true}; "status": {"busy":false,"disabled":true,
// "phase":"disabled","version":<application version>}; any other action, compared whole
// and with case: "UPDATE_DISABLED". `data` is never looked at.
Result<json::Value> updater_dispatch(const Updater& updater, std::string_view action,
                                     const json::Value& data);

}  // namespace vkr
