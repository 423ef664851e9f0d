#include "online_sync/sync_events.h"

#include "json/writer.h"
#include "online_sync/sync_store.h"

namespace vkr::online_sync {

std::optional<std::string_view> scope_of_event_type(std::string_view type) {
    for (const EventType& row : kEventTypes) {
        if (row.type == type) return row.scope.empty() ? std::nullopt : std::optional(row.scope);
    }
    return std::nullopt;
}

std::string stored_event_body(const json::Value& event) { return json::compact_json_text(event); }

Result<std::vector<BatchRow>> select_sync_batch(std::span<const std::string> scopes) {
    return with_sync_store([&](store::Connection& db) -> Result<std::vector<BatchRow>> {
        return as_storage_failure([&]() -> Result<std::vector<BatchRow>> {
            // No build of this edition queues panic texts; a row of one never leaves. A body
            // that is not JSON text (the store was altered) would make json_extract fail this
            // statement, and with it every later batch: such a row is neither deleted here
            // nor sent (it would spoil the whole batch body); it waits where the export
            // shows it and the clearing removes it.
            VKR_TRY(db.exec("DELETE FROM os_outbox WHERE CASE WHEN json_valid(body) THEN "
                            "json_extract(body,'$.type') END='DORER_TEXT'"));
            std::string sql = "SELECT event_id,body FROM os_outbox WHERE typeof(body)='text' AND json_valid(body) AND scope IN (";
            for (std::size_t i = 0; i < scopes.size(); ++i) sql += i == 0 ? "?" : ",?";
            sql += ") ORDER BY seq LIMIT " + std::to_string(kBatchMaxEvents);
            store::Statement select = VKR_TRY(db.prepare(sql));
            for (std::size_t i = 0; i < scopes.size(); ++i) {
                VKR_TRY(select.bind_text(static_cast<int>(i) + 1, scopes[i]));
            }
            std::vector<BatchRow> rows;
            std::size_t total = 0;
            for (;;) {
                if (!VKR_TRY(select.step())) break;
                std::string body = VKR_TRY(select.column_text(1));
                if (!rows.empty() && total + body.size() >= kBatchByteBound) break;
                total += body.size() + 1;
                std::string event_id = VKR_TRY(select.column_text(0));
                rows.push_back({std::move(event_id), std::move(body)});
            }
            return rows;
        }());
    });
}

std::string sync_events_body(std::string_view installation_id, std::span<const BatchRow> rows) {
    std::size_t size = 64 + installation_id.size();
    for (const BatchRow& row : rows) size += row.body.size() + 1;
    std::string body;
    body.reserve(size);
    body += R"({"schema":")";
    body += kSyncSchemaName;
    body += R"(","installation_id":")";
    body += installation_id;
    body += R"(","events":[)";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) body += ',';
        body += rows[i].body;
    }
    body += "]}";
    return body;
}

}  // namespace vkr::online_sync
