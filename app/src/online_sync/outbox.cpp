/*
 * Reads the waiting outbox rows into a JSON array, or deletes them all and reports the count. Each
 * function is a single store access and keeps nothing between calls.
 */
#include "online_sync/outbox.h"

#include "json/reader.h"
#include "online_sync/sync_store.h"

namespace vkr::online_sync {

Result<json::Value> list_sync_outbox() {
    return with_sync_store([](store::Connection& db) -> Result<json::Value> {
        return as_storage_failure([&]() -> Result<json::Value> {
            store::Statement select = VKR_TRY(
                db.prepare("SELECT seq,scope,bytes,created_at,attempts,body FROM os_outbox ORDER BY seq LIMIT ?1"));
            VKR_TRY(select.bind_int64(1, kOutboxListLimit));
            json::Array rows;
            VKR_TRY(select.for_each_row([&](store::Statement& row) -> Status {
                // A body that does not parse leaves `event` empty, and the row is still listed
                // with its other columns. One damaged row therefore does not hide the rest; a
                // failed column read, by contrast, ends the whole listing with an error.
                auto event = json::json_value_from_str(VKR_TRY(row.column_text_view(5)));
                const std::int64_t seq = VKR_TRY(row.column_int64(0));
                std::string scope = VKR_TRY(row.column_text(1));
                const std::int64_t bytes = VKR_TRY(row.column_int64(2));
                const std::int64_t created_at = VKR_TRY(row.column_int64(3));
                const std::int64_t attempts = VKR_TRY(row.column_int64(4));
                rows.emplace_back(json::Object{
                    {"seq", seq},
                    {"scope", std::move(scope)},
                    {"bytes", bytes},
                    {"created_at", created_at},
                    {"attempts", attempts},
                    {"event", event ? std::move(*event) : json::Value()},
                });
                return ok();
            }));
            return json::Value(std::move(rows));
        }());
    });
}

Result<std::int64_t> clear_sync_outbox() {
    return with_sync_store([](store::Connection& db) -> Result<std::int64_t> {
        VKR_TRY(as_storage_failure(db.exec("DELETE FROM os_outbox")));
        // The count belongs to the statement run last on this connection, so it is read directly
        // after the DELETE, within the same store access.
        return db.changes();
    });
}

}  // namespace vkr::online_sync
