#pragma once
// The sync credential: the installation id and the bearer token the server handed out at
// enrolment, kept in "access/sync-credential.dpapi" of the data directory, sealed for this
// user (platform/user_protection.h). The token is never written anywhere else: not to the
// store, a reply or the page, which learns only whether a non-empty token is stored.
//
// The file is read and written without the data gate; a write replaces it atomically, so a
// reader sees the old credential or the new one. Loading never fails: a missing, foreign,
// altered, malformed, linked or special file is simply no credential.
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/user_protection.h"

namespace vkr::online_sync {

// Far more than a sealed {"id":...,"token":...} with the longest token the server may give.
inline constexpr std::uint64_t kCredentialFileMaxBytes = 4'096;

struct SyncCredential {
    std::string id;
    std::string token;  // empty once the server withdrew it or the id was replaced
    friend bool operator==(const SyncCredential&, const SyncCredential&) = default;
};

std::optional<SyncCredential> load_sync_credential(const platform::UserProtection& protection);
// "SYNC_CREDENTIAL" when the folder, the sealing or the write fails.
Status save_sync_credential(const platform::UserProtection& protection, const SyncCredential& credential);
// Removes the file; a missing file is success. "SYNC_CREDENTIAL" when it cannot be removed.
Status delete_sync_credential();

}  // namespace vkr::online_sync
