#pragma once
// What waits to be sent, shown and thrown away on the technician's word. Neither action
// sends anything, changes consent or wakes the worker.
#include <cstdint>

#include "base/error.h"
#include "json/value.h"

namespace vkr::online_sync {

inline constexpr std::int64_t kOutboxListLimit = 2'000;

// The oldest 2,000 outbox rows as [{attempts, bytes, created_at, event, scope, seq}], each
// `event` the stored body read back (null when it does not parse).
Result<json::Value> list_sync_outbox();

// Deletes every outbox row; answers how many went.
Result<std::int64_t> clear_sync_outbox();

}  // namespace vkr::online_sync
