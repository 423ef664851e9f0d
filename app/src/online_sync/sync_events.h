#pragma once
// The sync event as the outbox keeps it and the server receives it: its stored body, the
// scope of each event type, the selection of one upload batch and the batch body's text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace vkr::online_sync {

inline constexpr std::size_t kMaxStoredBodyBytes = 32'768;
inline constexpr std::size_t kBatchMaxEvents = 50;
// The bodies of one batch with their separating commas stay under this many bytes.
inline constexpr std::size_t kBatchByteBound = 245'760;
inline constexpr std::string_view kSyncSchemaName = "vkr-sync-v1";
inline constexpr std::string_view kSyncClientVersion = "1.0.2";

struct EventType {
    std::string_view type;
    std::string_view scope;  // empty: the type is never queued
};

// The types the page can build, with the consent scope each one needs.
inline constexpr EventType kEventTypes[] = {
    {"CASE", "DIAG"}, {"ACTION", "DIAG"}, {"ERROR", "PERF"}, {"OUTCOME", "OUTCOME"}, {"DORER_TEXT", ""},
};

// The scope of a type that may be queued; nothing for DORER_TEXT and unknown types.
std::optional<std::string_view> scope_of_event_type(std::string_view type);

// The event written again as compact JSON with every object's members in ascending byte
// order: the text the outbox stores, counts and sends.
std::string stored_event_body(const json::Value& event);

struct BatchRow {
    std::string event_id;
    std::string body;
};

// The next batch for `scopes`, in its own store access: rows of DORER_TEXT are deleted
// first; then at most 50 rows of the given scopes, oldest first, cut where the next body
// would bring the running total (each taken body plus one for its comma) to the bound.
// The first row is always taken.
Result<std::vector<BatchRow>> select_sync_batch(std::span<const std::string> scopes);

// {"schema":"vkr-sync-v1","installation_id":"I","events":[B1,...]}, put together from the
// stored bodies as they are.
std::string sync_events_body(std::string_view installation_id, std::span<const BatchRow> rows);

}  // namespace vkr::online_sync
