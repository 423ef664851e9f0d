#pragma once
// Event intake: the back end's half of queueing. Every event of one "enqueue" call is
// checked in a fixed order and either refused with its reason or written to the outbox;
// nothing is sent here.
#include <cstdint>
#include <span>

#include "base/error.h"
#include "json/value.h"

namespace vkr::online_sync {

// Checks and queues `events` in one store access and one transaction, stamping the rows
// with `created_at`. Answers {"duplicate": n, "queued": n, "refused": [{event_id, reason}]};
// a store failure answers its code and keeps nothing of the call.
Result<json::Value> enqueue_sync_event(std::span<const json::Value> events, std::int64_t created_at);

}  // namespace vkr::online_sync
