/*
 * Keeps the sync credential as a small JSON record, sealed by the given `UserProtection` in one
 * file. Saving builds the text, seals it and then writes it; loading reverses these steps and
 * gives up with no value at the first one that fails. All three functions ask for the path anew on
 * each call and hold no state between calls.
 */
#include "online_sync/credential.h"

#include <cerrno>
#include <unistd.h>

#include "base/file_io.h"
#include "data_path/data_path.h"
#include "json/reader.h"
#include "json/writer.h"
#include "online_sync/sync_store.h"
#include "text/uuid.h"

namespace vkr::online_sync {

std::optional<SyncCredential> load_sync_credential(const platform::UserProtection& protection) {
    auto path = sync_credential_path();
    if (!path) return std::nullopt;
    auto sealed = read_regular_file_limited(*path, kCredentialFileMaxBytes);
    if (!sealed) return std::nullopt;
    auto plain = protection.unprotect(*sealed);
    if (!plain) return std::nullopt;
    auto record = json::json_value_from_str(*plain);
    if (!record) return std::nullopt;
    const json::Value* id = record->get("id");
    if (id == nullptr || !id->is_string() || !text::is_uuid_text(id->as_string())) return std::nullopt;
    const json::Value* token = record->get("token");
    // Only the id is essential: a missing token, or one that is no string, loads as an empty
    // token.
    return SyncCredential{id->as_string(), token != nullptr && token->is_string() ? token->as_string() : ""};
}

Status save_sync_credential(const platform::UserProtection& protection, const SyncCredential& credential) {
    const std::filesystem::path path = VKR_TRY(sync_credential_path());
    // Members in this order, as the file has always held them.
    std::string text = "{\"id\":";
    json::json_write_string(text, credential.id);
    text += ",\"token\":";
    json::json_write_string(text, credential.token);
    text += '}';
    auto sealed = protection.protect(text);
    // Leaves before the write, so a failed sealing does not touch a credential saved earlier.
    if (!sealed) return fail("SYNC_CREDENTIAL", sealed.error().code);
    if (Status written = write_file_atomic(path, *sealed); !written) {
        return fail("SYNC_CREDENTIAL", written.error().detail);
    }
    return ok();
}

Status delete_sync_credential() {
    const std::filesystem::path path = VKR_TRY(sync_credential_path());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("SYNC_CREDENTIAL", "remove");
    return ok();
}

}  // namespace vkr::online_sync
