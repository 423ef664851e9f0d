#pragma once
// Consent per scope, the sync server's base address, the status the page polls, and the
// installation identifier.
//
// Nothing leaves the machine without consent, and nothing at all from a build without a
// valid base address: such a build counts as not configured and never starts its worker.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"
#include "text/uuid.h"

namespace vkr::online_sync {

inline constexpr std::string_view kConsentVersion = "2026-12-01";
// The consent scopes, in the one order in which they are always handled.
inline constexpr std::array<std::string_view, 3> kSyncScopes = {"DIAG", "OUTCOME", "PERF"};
inline constexpr std::int64_t kQueueMaxBytes = 52'428'800;
inline constexpr std::int64_t kQueueWarnBytes = 41'943'040;

bool is_sync_scope(std::string_view name);

// The validity rule of a base address, applied to a trimmed text.
bool is_valid_sync_base_url(std::string_view text);

// The configured form of a compiled-in address: trimmed of white space, valid, without its
// trailing "/"s; nothing when the address does not pass.
std::optional<std::string> configured_sync_base_url(std::string_view compiled);

// The consented scopes as stored: a missing, unreadable, foreign-version or ill-typed
// consent is no consent. Only a failing read is an error ("SYNC_STORAGE").
Result<std::vector<std::string>> read_consented_scopes(store::Connection& db);

// The consent update, inside an open store access: checks every name ("SYNC_SCOPE" before
// anything is read or written), stores the record with `now`, deletes the queued events of
// every scope no longer consented and marks the consent for resending when the list changed,
// all in one transaction. Answers the number of queued events deleted.
Result<std::int64_t> set_sync_consent(store::Connection& db, std::span<const std::string> requested,
                                      std::int64_t now);

// The status object, in its own store access. `configured` says whether the build has a
// valid base address.
Result<json::Value> sync_status_report(bool configured);

// A random version-4 UUID text from `fill`; "SYNC_RANDOM" when the source fails.
Result<std::string> new_installation_id(text::RandomFill fill);

}  // namespace vkr::online_sync
