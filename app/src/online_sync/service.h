#pragma once
// Online case sync as its command calls it: one dispatch over the actions of sync_action,
// and what that dispatch works with (the base address, the clock, the credential's
// protection, the HTTP client and the worker), passed in so that the tests can run it
// against their own server.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "online_sync/transport.h"
#include "platform/user_protection.h"
#include "text/uuid.h"

namespace vkr {

struct SyncService {
    std::function<Result<json::Value>(std::string action, json::Value data)> sync_action_dispatch;
};

namespace online_sync {

inline constexpr std::size_t kSyncDataMaxBytes = 2'097'152;
inline constexpr std::size_t kEnqueueMaxEvents = 200;

struct SyncSettings {
    // The configured base address (https, no trailing "/"), or nothing: not configured.
    std::optional<std::string> base_url;
    std::function<std::int64_t()> now;  // whole seconds since the epoch, 0 before it
    platform::UserProtection protection;
    std::function<Result<SyncHttpClient>()> make_client;
    text::RandomFill random;
    // Starts the worker with the base address (once per process); wakes it.
    std::function<void(const std::string& base_url)> start_worker;
    std::function<void()> wake_worker;
};

// The address this build was given (empty unless the build setting VKR_SYNC_BASE_URL named
// one), as written.
std::string_view compiled_sync_base_url();

// The program's own: the compiled-in address, the system clock, this user's protection,
// the real client and the process-wide worker.
SyncSettings shipped_sync_settings();

}  // namespace online_sync

SyncService sync_service(online_sync::SyncSettings settings);

}  // namespace vkr
